// Drawing on Qt: the surface of a window being painted, memory contexts and surfaces,
// bitmaps (BMP files read with QImage's reader) and the stretched copy.
#pragma once

#include "../guidraw.h"

#include <cstddef>
#include <cstdint>

GuiSurface QtBeginPaint(GuiHandle window, GuiRect* update);
int QtEndPaint(GuiSurface surface);
int QtInvalidateRect(GuiHandle window, const GuiRect* rect);
GuiContext QtOpenMemoryContext();
int QtCloseMemoryContext(GuiContext context);
GuiSurface QtCreateSurface(GuiContext context);
int QtDestroySurface(GuiSurface surface);
GuiBitmap QtLoadBitmap(const unsigned char* bytes, std::size_t size);
GuiBitmap QtCreateBitmap(std::int32_t cx, std::int32_t cy, std::uint32_t rgb);
GuiBitmap QtSelectBitmap(GuiSurface surface, GuiBitmap bitmap);
int QtDeleteBitmap(GuiBitmap bitmap);
std::uint32_t QtQueryPixel(GuiSurface surface, std::int32_t x, std::int32_t y);
int QtStretchCopy(GuiSurface target, GuiSurface source, const GuiPoint points[4], std::uint32_t rop,
                  std::uint32_t options);
