// Test helper: a program that links only the platform layer, as the exits do. It sets up
// the window-system connection, shows one stop box (owner from argument 1, if any), tears
// the connection down and prints "RESULT QT": the box's result, and 1 when a Qt library
// or the backend module is mapped into the process by then, else 0.
#include "gui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int QtLoaded() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return -1;
    }
    char line[4096];
    int found = 0;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        if (std::strstr(line, "libQt6") != nullptr || std::strstr(line, "tovix-gui") != nullptr) {
            found = 1;
        }
    }
    std::fclose(maps);
    return found;
}

int main(int argc, char** argv) {
    GuiHandle owner = argc > 1 ? static_cast<GuiHandle>(std::strtoul(argv[1], nullptr, 0)) : 0;
    std::uintptr_t anchor = GuiInitialize(0);
    std::uintptr_t queue = GuiCreateQueue(anchor, 0);
    std::uint32_t result =
        GuiMessageBox(kGuiDesktop, owner, "Probe text", "Probe", 0, kBoxOk | kBoxIconStop);
    GuiDestroyQueue(queue);
    GuiTerminate(anchor);
    std::printf("%u %d\n", result, QtLoaded());
    return 0;
}
