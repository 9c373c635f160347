// The window system's front: the thread's connection, and the loader of the backend.
//
// Nothing here pays for a toolkit: the connection is bookkeeping only, and the backend
// module is opened by the first box that can appear. When no display answers, or the
// module cannot be opened, the null backend answers (no box, at once, nothing printed).
#include "gui.h"

#include "displayprobe.h"
#include "environment.h"
#include "guibackend.h"
#include "guistart.h"
#include "guitext.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// A window can appear only on a named display that answered within the probe's time
// limit, or on a platform the user picked for the toolkit. Without one, the toolkit is not
// even loaded: it would wait on a silent display for ever. A process that runs again after
// its toolkit stalled has none, whatever its environment says.
bool DisplayAnswers() {
    return !GuiStartStalledBefore() && !DisplayPlatforms().empty();
}

// The module beside the running program, or the one TOVIX_GUI_BACKEND names (for tests;
// ignored in a process running with raised privileges, as any library path should be).
std::string ModulePath() {
    if (const char* chosen = EnvironmentSecureLookup("TOVIX_GUI_BACKEND");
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

// Without a session bus named, the toolkit's bus library would start one of its own
// ("autolaunch": a bus daemon and its launcher, left running after the program, found
// through the X display in DISPLAY even when another display was chosen), for the
// accessibility bridge. A screen reader always runs in a session that names its bus, so
// none is used: the toolkit is told there is none. The programs this one starts get the
// environment as it was.
void KeepToTheSessionBusNamed() {
    const char* bus = EnvironmentLookup("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0') {
        EnvironmentSetForSelf("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
}

// The module's table when it opens and gives a complete table of this version, else null.
// The module is never closed: the toolkit keeps threads and handlers that outlive any box.
// The toolkit's start is watched from before it is loaded until its first window is up (or
// a box call answered without one): a start that stalls runs the program again as with no
// display.
const GuiBackend* OpenModule() {
    std::string path = ModulePath();
    if (path.empty() || !GuiStartWatchArm(kGuiStartLimit)) {
        return nullptr;
    }
    KeepToTheSessionBusNamed();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        dlerror(); // the reason is dropped on purpose: the programs print nothing
        GuiStartWatchDisarm();
        return nullptr;
    }
    auto entry = reinterpret_cast<GuiBackendEntry>(dlsym(module, kGuiBackendEntryName));
    const GuiBackend* table = entry != nullptr ? entry(kGuiBackendVersion) : nullptr;
    dlerror();
    if (table == nullptr || !GuiBackendComplete(*table)) {
        GuiStartWatchDisarm();
        return nullptr;
    }
    // Before anything can show: the first window ends the watch, and the toolkit comes up
    // only on the platforms that answered.
    table->setShownHook(GuiStartWatchDisarm);
    table->setPlatforms(DisplayPlatforms().c_str());
    return table;
}

// The loaded backend, loading it on the first call that needs it; the null backend when no
// display answers or the module cannot be loaded.
const GuiBackend& Backend() {
    Loader& loader = State();
    if (loader.backend == nullptr && !loader.failed && DisplayAnswers()) {
        loader.backend = OpenModule();
        loader.failed = loader.backend == nullptr;
    }
    return loader.backend != nullptr ? *loader.backend : NullGuiBackend();
}

// The backend if one is loaded already, never loading it: calls on handles need no loading,
// since a handle exists only once the backend made it.
const GuiBackend& Loaded() {
    const GuiBackend* backend = State().backend;
    return backend != nullptr ? *backend : NullGuiBackend();
}

const GuiResources* registered = nullptr;

const GuiDialogTemplate* FindDialog(std::uint32_t id) {
    if (registered == nullptr || registered->dialogs == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < registered->dialogCount; ++i) {
        if (registered->dialogs[i].id == id) {
            return &registered->dialogs[i];
        }
    }
    return nullptr;
}

const GuiBitmapResource* FindBitmap(std::uint32_t id) {
    if (registered == nullptr || registered->bitmaps == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < registered->bitmapCount; ++i) {
        if (registered->bitmaps[i].id == id) {
            return &registered->bitmaps[i];
        }
    }
    return nullptr;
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
    Loaded().end();
    return 1;
}

// The parent is always the desktop and the window identifier only names the box, so
// neither changes what is shown. The desktop as owner means no owner.
// A box that returned either was on the screen or will not come: the start is over.
std::uint32_t GuiMessageBox(GuiHandle, GuiHandle owner, const char* text, const char* caption,
                            std::uint16_t, std::uint32_t style) {
    const std::uint32_t pressed =
        Backend().messageBox(owner == kGuiDesktop ? kGuiNone : owner, text != nullptr ? text : "",
                             caption != nullptr ? caption : "", style);
    GuiStartWatchDisarm();
    return pressed;
}

std::uintptr_t GuiQueryAnchor(GuiHandle) {
    return GuiInitialize(0);
}

void GuiRegisterResources(const GuiResources* resources) {
    registered = resources;
}

std::int32_t GuiLoadString(std::uint32_t id, std::int32_t size, char* buffer) {
    if (registered != nullptr && registered->strings != nullptr) {
        for (std::size_t i = 0; i < registered->stringCount; ++i) {
            if (registered->strings[i].id == id) {
                const char* text = registered->strings[i].text;
                return CopyText(text != nullptr ? text : "", size, buffer);
            }
        }
    }
    CopyText("", size, buffer);
    return 0;
}

// With windows available, the first one is still to come and the start stays watched.
int GuiWindowsAvailable() {
    const int available = Backend().windowsAvailable();
    if (available == 0) {
        GuiStartWatchDisarm();
    }
    return available;
}

// A missing template or procedure is refused before anything is loaded.
std::uintptr_t GuiRunDialog(GuiHandle, GuiHandle owner, GuiWindowProc procedure,
                            std::uint32_t dialogId, void* createParam) {
    const GuiDialogTemplate* dialog = FindDialog(dialogId);
    if (dialog == nullptr || procedure == nullptr) {
        return kGuiDialogError;
    }
    const std::uintptr_t result = Backend().runDialog(owner == kGuiDesktop ? kGuiNone : owner,
                                                      procedure, dialog, createParam);
    GuiStartWatchDisarm();
    return result;
}

int GuiDismissDialog(GuiHandle dialog, std::uintptr_t result) {
    return Loaded().dismissDialog(dialog, result);
}

std::uintptr_t GuiDefDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                                std::uintptr_t mp2) {
    return Loaded().defDialogProc(dialog, message, mp1, mp2);
}

std::uintptr_t GuiSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                              std::uintptr_t mp2) {
    return Loaded().sendMessage(window, message, mp1, mp2);
}

std::uintptr_t GuiSendDialogItemMessage(GuiHandle dialog, std::uint16_t id, std::uint32_t message,
                                        std::uintptr_t mp1, std::uintptr_t mp2) {
    GuiHandle control = GuiWindowFromId(dialog, id);
    return control != kGuiNone ? GuiSendMessage(control, message, mp1, mp2) : 0;
}

GuiHandle GuiWindowFromId(GuiHandle dialog, std::uint16_t id) {
    return Loaded().windowFromId(dialog, id);
}

std::uint16_t GuiQueryWindowId(GuiHandle window) {
    return Loaded().queryWindowId(window);
}

GuiWindowProc GuiSetWindowProc(GuiHandle window, GuiWindowProc procedure) {
    return procedure != nullptr ? Loaded().setWindowProc(window, procedure) : nullptr;
}

int GuiSetWindowText(GuiHandle window, const char* text) {
    return Loaded().setWindowText(window, text != nullptr ? text : "");
}

int GuiSetDialogItemText(GuiHandle dialog, std::uint16_t id, const char* text) {
    GuiHandle control = GuiWindowFromId(dialog, id);
    return control != kGuiNone ? GuiSetWindowText(control, text) : 0;
}

std::int32_t GuiQueryWindowText(GuiHandle window, std::int32_t size, char* buffer) {
    return Loaded().queryWindowText(window, size, buffer);
}

std::int32_t GuiQueryDialogItemText(GuiHandle dialog, std::uint16_t id, std::int32_t size,
                                    char* buffer) {
    return GuiQueryWindowText(GuiWindowFromId(dialog, id), size, buffer);
}

std::int32_t GuiQuerySystemValue(std::int32_t which) {
    return Backend().querySystemValue(which);
}

int GuiQueryWindowPos(GuiHandle window, GuiWindowPos* pos) {
    return pos != nullptr ? Loaded().queryWindowPos(window, pos) : 0;
}

int GuiSetWindowPos(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, std::uint32_t flags) {
    return Loaded().setWindowPos(window, x, y, cx, cy, flags);
}

int GuiMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count) {
    return points != nullptr || count == 0 ? Loaded().mapDialogPoints(window, points, count) : 0;
}

GuiSurface GuiBeginPaint(GuiHandle window, GuiRect* update) {
    return Loaded().beginPaint(window, update);
}

int GuiEndPaint(GuiSurface surface) {
    return Loaded().endPaint(surface);
}

int GuiInvalidateRect(GuiHandle window, const GuiRect* rect) {
    return Loaded().invalidateRect(window, rect);
}

// A memory context is the first drawing call that may come before any window: it loads.
GuiContext GuiOpenMemoryContext() {
    return Backend().openMemoryContext();
}

int GuiCloseMemoryContext(GuiContext context) {
    return Loaded().closeMemoryContext(context);
}

GuiSurface GuiCreateSurface(GuiContext context) {
    return Loaded().createSurface(context);
}

int GuiDestroySurface(GuiSurface surface) {
    return Loaded().destroySurface(surface);
}

// The surface only says which device the bitmap is for; every surface here is the screen's.
GuiBitmap GuiLoadBitmap(GuiSurface, std::uint32_t id) {
    const GuiBitmapResource* bitmap = FindBitmap(id);
    return bitmap != nullptr && bitmap->bytes != nullptr
               ? Loaded().loadBitmap(bitmap->bytes, bitmap->size)
               : 0;
}

GuiBitmap GuiCreateBitmap(std::int32_t cx, std::int32_t cy, std::uint32_t rgb) {
    return Backend().createBitmap(cx, cy, rgb);
}

GuiBitmap GuiSelectBitmap(GuiSurface surface, GuiBitmap bitmap) {
    return Loaded().selectBitmap(surface, bitmap);
}

int GuiDeleteBitmap(GuiBitmap bitmap) {
    return Loaded().deleteBitmap(bitmap);
}

std::uint32_t GuiQueryPixel(GuiSurface surface, std::int32_t x, std::int32_t y) {
    return Loaded().queryPixel(surface, x, y);
}

int GuiStretchCopy(GuiSurface target, GuiSurface source, const GuiPoint points[4],
                   std::uint32_t rop, std::uint32_t options) {
    return points != nullptr ? Loaded().stretchCopy(target, source, points, rop, options) : 0;
}

int GuiSetTextLanguage(GuiHandle window, const char* language) {
    return Loaded().setTextLanguage(window, language != nullptr ? language : "");
}

// Only a connection already open is served while waiting: a wait never loads the toolkit.
int GuiWaitForChild(std::uint32_t pid) {
    return Loaded().waitForChild(pid);
}
