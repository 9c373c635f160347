// Drawing: the surfaces of windows being painted, memory contexts, bitmaps and the
// stretched copy.
#pragma once

#include "guidialog.h"

#include <cstddef>
#include <cstdint>

// Presentation spaces (GuiSurface) are where drawing goes: a window's while it is
// being painted, or one on a memory context with a bitmap selected into it.

using GuiSurface = std::uint32_t;
using GuiContext = std::uint32_t;
using GuiBitmap = std::uint32_t;

struct GuiRect {
    std::int32_t xLeft, yBottom, xRight, yTop;
};

// Starts painting `window` from within its kGuiMsgPaint: gives the window's surface,
// clipped to the area to be repainted, which `update` (if given) receives. Outside a paint
// of that window it gives 0 and asks for a paint instead.
GuiSurface GuiBeginPaint(GuiHandle window, GuiRect* update);
// Ends the painting begun with `surface`: the window counts as repainted. 1 done, 0 if
// `surface` is no painting surface. A paint left open is ended when the message returns.
int GuiEndPaint(GuiSurface surface);
// Asks for `window` to be painted again, the whole of it (`rect` null) or `rect`. 1 or 0.
int GuiInvalidateRect(GuiHandle window, const GuiRect* rect);

// A memory context compatible with the screen, and a surface on it in pixels. Each gives 0
// when the toolkit is not there. Close and destroy give 1, or 0 for a wrong handle; a
// context closes only when no surface is left on it.
GuiContext GuiOpenMemoryContext();
int GuiCloseMemoryContext(GuiContext context);
GuiSurface GuiCreateSurface(GuiContext context);
int GuiDestroySurface(GuiSurface surface);

// Loads the bitmap resource `id` at its natural size for use with `surface`; 0 when there
// is no such resource or it is no BMP the loader reads. Read are BMP files with the 40-byte
// information header (or a longer one, or the old 12-byte one) at 1, 4, 8, 16, 24 or 32
// bits a pixel, bottom-up or top-down, uncompressed or run-length coded (4 and 8 bits); a
// file cut short before the last row of an uncompressed image is refused.
GuiBitmap GuiLoadBitmap(GuiSurface surface, std::uint32_t id);
// A new cx by cy bitmap filled with the colour `rgb` (0xRRGGBB); 0 for a size outside 1 to
// 4096.
GuiBitmap GuiCreateBitmap(std::int32_t cx, std::int32_t cy, std::uint32_t rgb);
// Selects `bitmap` (0: none) into the memory surface; gives the bitmap selected before
// (0: none), or kGuiBitmapError when the surface is no memory surface or the bitmap is
// unknown or selected into another surface.
inline constexpr GuiBitmap kGuiBitmapError = 0xFFFFFFFF;
GuiBitmap GuiSelectBitmap(GuiSurface surface, GuiBitmap bitmap);
// Deletes a bitmap that no surface holds: 1, else 0.
int GuiDeleteBitmap(GuiBitmap bitmap);
// A pixel of the bitmap selected into a memory surface, as 0xRRGGBB; kGuiNoPixel outside
// it or without one.
inline constexpr std::uint32_t kGuiNoPixel = 0xFFFFFFFF;
std::uint32_t GuiQueryPixel(GuiSurface surface, std::int32_t x, std::int32_t y);

// Stretched copy. points[0], points[1]: the target rectangle's lower-left and upper-right
// on `target`; points[2], points[3]: the source rectangle's on `source`, a memory surface
// with a bitmap. Target pixel (i, j) from the target's lower-left takes source pixel
// (sx0 + (2i+1)*sw / (2*tw), sy0 + (2j+1)*sh / (2*th)) (integer division): rows and columns
// are repeated or dropped, never blended. Source pixels outside the bitmap leave the target
// as it is; the target's edges and a paint's clipping cut the copy. Only `rop` kGuiRopCopy
// is known; `options` kGuiStretchDrop is what is done whatever is given. 1 done, 0 for a
// wrong surface or rop.
inline constexpr std::uint32_t kGuiRopCopy = 0xCC;
inline constexpr std::uint32_t kGuiStretchDrop = 2;
int GuiStretchCopy(GuiSurface target, GuiSurface source, const GuiPoint points[4],
                   std::uint32_t rop, std::uint32_t options);
