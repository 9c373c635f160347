// Drawing on Qt: the surface of a window being painted, memory contexts and surfaces,
// bitmaps (BMP files read with QImage's reader) and the stretched copy.
#pragma once

#include "../guibackend.h"

// The drawing entries of the backend table (each does what its entry promises).
GuiBackendFunction<&GuiBackend::beginPaint> QtBeginPaint;
GuiBackendFunction<&GuiBackend::endPaint> QtEndPaint;
GuiBackendFunction<&GuiBackend::invalidateRect> QtInvalidateRect;
GuiBackendFunction<&GuiBackend::openMemoryContext> QtOpenMemoryContext;
GuiBackendFunction<&GuiBackend::closeMemoryContext> QtCloseMemoryContext;
GuiBackendFunction<&GuiBackend::createSurface> QtCreateSurface;
GuiBackendFunction<&GuiBackend::destroySurface> QtDestroySurface;
GuiBackendFunction<&GuiBackend::loadBitmap> QtLoadBitmap;
GuiBackendFunction<&GuiBackend::createBitmap> QtCreateBitmap;
GuiBackendFunction<&GuiBackend::selectBitmap> QtSelectBitmap;
GuiBackendFunction<&GuiBackend::deleteBitmap> QtDeleteBitmap;
GuiBackendFunction<&GuiBackend::queryPixel> QtQueryPixel;
GuiBackendFunction<&GuiBackend::stretchCopy> QtStretchCopy;
