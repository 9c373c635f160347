#include "windows.h"

#include <unordered_map>

namespace {

std::unordered_map<GuiHandle, WindowEntry>& Windows() {
    static std::unordered_map<GuiHandle, WindowEntry> windows;
    return windows;
}

} // namespace

std::uint32_t NewHandle() {
    static std::uint32_t next = 0x40000000;
    return ++next;
}

WindowEntry& AddWindow(GuiHandle window) {
    return Windows()[window];
}

void RemoveWindow(GuiHandle window) {
    Windows().erase(window);
}

WindowEntry* WindowOf(GuiHandle window) {
    auto found = Windows().find(window);
    return found != Windows().end() ? &found->second : nullptr;
}

QWidget* OurWidget(GuiHandle window) {
    WindowEntry* entry = WindowOf(window);
    return entry != nullptr ? entry->widget.data() : nullptr;
}
