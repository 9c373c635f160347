// Messages to window procedures, and notifications to a control's dialog.
#include "dispatch.h"

#include "drawing.h"
#include "windows.h"

// Each half keeps only its low 16 bits, so Pack(3, 5) is 0x00050003 and a low of -1 becomes
// 0xFFFF.
std::uintptr_t Pack(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) |
           ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16);
}

std::uintptr_t Dispatch(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                        std::uintptr_t mp2, QEvent* event) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->procedure == nullptr) {
        return 0;
    }
    // The event of an outer dispatch is kept and put back afterwards, so a message sent from
    // inside a procedure does not leave the outer procedure pointing at the wrong event.
    QEvent* outer = entry->current;
    entry->current = event;
    std::uintptr_t result = entry->procedure(window, message, mp1, mp2);
    // The entry is looked up again because the procedure may have removed the window from the
    // table.
    entry = WindowOf(window);
    if (entry != nullptr) {
        entry->current = outer;
        if (event != nullptr && event->type() == QEvent::Paint && entry->painting != 0) {
            QtEndPaint(entry->painting);
        }
    }
    return result;
}

void Notify(GuiHandle control, std::uint16_t code) {
    WindowEntry* entry = WindowOf(control);
    if (entry != nullptr) {
        Dispatch(entry->dialog, kGuiMsgControl, Pack(entry->id, code), control, nullptr);
    }
}

std::uintptr_t QtSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                             std::uintptr_t mp2) {
    return Dispatch(window, message, mp1, mp2, nullptr);
}
