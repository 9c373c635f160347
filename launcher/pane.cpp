// Nothing is cached between paints: each one loads the bitmap afresh on a memory surface and
// releases it, and draws the whole picture whatever part needs repainting; the paint's
// clipping keeps the drawing inside that part. No result is examined: a pane that cannot
// draw shows what was there.
#include "pane.h"

#include "resourceids.h"

namespace {

// One row per pane: the control, its bitmap, and the control's own window procedure.
struct PaneRow {
    std::uint32_t controlId;
    std::uint16_t bitmapId;
    GuiWindowProc savedProc;
};

PaneRow aPanes[1] = {
    {kIdPicturePane, kBitmapProduct, nullptr},
};

// The fixed rectangles of the picture: the target in dialog units (the pane's size in the
// template) and the source in pixels (the whole bitmap).
constexpr GuiPoint kTargetUnits = {69, 104};
constexpr GuiPoint kSourcePixels = {134, 263};

} // namespace

void AttachPane(GuiHandle dialog, std::uint16_t controlId) {
    for (PaneRow& row : aPanes) {
        if (row.controlId == controlId) {
            row.savedProc = GuiSetWindowProc(GuiWindowFromId(dialog, controlId), PaneWndProc);
            return;
        }
    }
}

GuiWindowProc FindPaneProc(std::uint32_t controlId) {
    for (const PaneRow& row : aPanes) {
        if (row.controlId == controlId && row.savedProc != nullptr) {
            return row.savedProc;
        }
    }
    return nullptr;
}

void ForgetPanes() {
    for (PaneRow& row : aPanes) {
        row.savedProc = nullptr;
    }
}

void DrawPaneBitmap(GuiHandle pane, GuiSurface surface, std::uint16_t bitmapId) {
    GuiQueryAnchor(pane);
    const GuiContext context = GuiOpenMemoryContext();
    const GuiSurface memory = GuiCreateSurface(context);
    const GuiBitmap bitmap = GuiLoadBitmap(memory, bitmapId);
    GuiSelectBitmap(memory, bitmap);
    GuiPoint points[4] = {{0, 0}, kTargetUnits, {0, 0}, kSourcePixels};
    GuiMapDialogPoints(pane, points, 2);
    GuiStretchCopy(surface, memory, points, kGuiRopCopy, kGuiStretchDrop);
    GuiSelectBitmap(memory, 0);
    GuiDestroySurface(memory);
    GuiCloseMemoryContext(context);
    GuiDeleteBitmap(bitmap);
}

std::uintptr_t PaneWndProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                           std::uintptr_t mp2) {
    if (message == kGuiMsgPaint) {
        const GuiSurface surface = GuiBeginPaint(window, nullptr);
        const std::uint16_t id = GuiQueryWindowId(window);
        for (const PaneRow& row : aPanes) {
            if (row.controlId == id) {
                DrawPaneBitmap(window, surface, row.bitmapId);
            }
        }
        GuiEndPaint(surface);
        return 0;
    }
    if (const GuiWindowProc own = FindPaneProc(GuiQueryWindowId(window)); own != nullptr) {
        return own(window, message, mp1, mp2);
    }
    return 0;
}
