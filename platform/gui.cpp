// The window system's front: the thread's connection, and the loader of the backend.
//
// Nothing here pays for a toolkit: the connection is bookkeeping only, and the backend
// module is opened by the first box that can appear. When no display is named, or the
// module cannot be opened, the null backend answers (no box, at once, nothing printed).
#include "gui.h"

#include "gui-qt/backend.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// What the process has loaded: the backend's table once opened, or the fact that opening
// it failed (it is not tried again; a module that fails once fails every time).
struct Loader {
    const GuiBackend* backend = nullptr;
    bool failed = false;
};

Loader& State() {
    static Loader loader;
    return loader;
}

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// A display can be reached only if one is named: an X11 or Wayland display, or a platform
// the user picked for the toolkit. Without any, the toolkit is not even loaded.
bool DisplayNamed() {
    return Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM");
}

// The module beside the running program, or the one TOVIX_GUI_BACKEND names (for tests;
// ignored in a process running with raised privileges, as any library path should be).
std::string ModulePath() {
    if (const char* chosen = secure_getenv("TOVIX_GUI_BACKEND");
        chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(self, static_cast<std::size_t>(length));
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return path.substr(0, slash + 1) + kGuiBackendFile;
}

// The loaded backend, loading it on the first call that needs it; null for the null backend.
// The module is never closed: the toolkit keeps threads and handlers that outlive any box.
const GuiBackend* Backend() {
    Loader& loader = State();
    if (loader.backend != nullptr || loader.failed || !DisplayNamed()) {
        return loader.backend;
    }
    loader.failed = true;
    std::string path = ModulePath();
    if (path.empty()) {
        return nullptr;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        dlerror(); // the reason is dropped on purpose: the programs print nothing
        return nullptr;
    }
    auto entry = reinterpret_cast<GuiBackendEntry>(dlsym(module, kGuiBackendEntryName));
    const GuiBackend* table = entry != nullptr ? entry(kGuiBackendVersion) : nullptr;
    if (table == nullptr || table->version != kGuiBackendVersion || table->messageBox == nullptr ||
        table->end == nullptr) {
        dlerror();
        return nullptr;
    }
    loader.failed = false;
    loader.backend = table;
    return table;
}

} // namespace

std::uintptr_t GuiInitialize(std::uint32_t) {
    return 1;
}

std::uintptr_t GuiCreateQueue(std::uintptr_t, std::int32_t) {
    return 1;
}

int GuiDestroyQueue(std::uintptr_t) {
    return 1;
}

// Ends the toolkit's display connection if a box made one; loads nothing.
int GuiTerminate(std::uintptr_t) {
    if (const GuiBackend* backend = State().backend) {
        backend->end();
    }
    return 1;
}

// The parent is always the desktop and the window identifier only names the box, so
// neither changes what is shown. The desktop as owner means no owner.
std::uint32_t GuiMessageBox(GuiHandle, GuiHandle owner, const char* text, const char* caption,
                            std::uint16_t, std::uint32_t style) {
    const GuiBackend* backend = Backend();
    if (backend == nullptr) {
        return kBoxNoWindow;
    }
    if (owner == kGuiDesktop) {
        owner = kGuiNone;
    }
    return backend->messageBox(owner, text != nullptr ? text : "",
                               caption != nullptr ? caption : "", style);
}
