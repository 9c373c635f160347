// The window system's front: the thread's connection, and the loader of the backend.
//
// Nothing here pays for a toolkit: the connection is bookkeeping only, and the backend
// module is opened by the first box that can appear. When no display answers, or the
// module cannot be opened, the null backend answers (no box, at once, nothing printed).
#include "gui.h"

#include "displayprobe.h"
#include "gui-qt/backend.h"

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
// even loaded: it would wait on a silent display for ever.
bool DisplayAnswers() {
    return !DisplayPlatforms().empty();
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
    if (loader.backend != nullptr || loader.failed || !DisplayAnswers()) {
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
    // The toolkit comes up only on the platforms that answered (an older module lacks this).
    if (auto platforms =
            reinterpret_cast<GuiQtSetPlatforms>(dlsym(module, kGuiQtSetPlatformsName))) {
        platforms(DisplayPlatforms().c_str());
    }
    dlerror();
    auto entry = reinterpret_cast<GuiBackendEntry>(dlsym(module, kGuiBackendEntryName));
    const GuiBackend* table = entry != nullptr ? entry(kGuiBackendVersion) : nullptr;
    if (table == nullptr || table->version != kGuiBackendVersion || table->messageBox == nullptr ||
        table->end == nullptr || table->runDialog == nullptr || table->stretchCopy == nullptr) {
        dlerror();
        return nullptr;
    }
    loader.failed = false;
    loader.backend = table;
    return table;
}

// The backend if one is loaded already, never loading it: calls on handles need no loading,
// since a handle exists only once the backend made it.
const GuiBackend* Loaded() {
    return State().backend;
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

// Copies `text` into `buffer` of `size` bytes, NUL-terminated, cut before a UTF-8
// continuation byte so no character arrives in halves. Gives the bytes copied.
static std::int32_t CopyText(const char* text, std::int32_t size, char* buffer) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    if (length > 0) {
        std::memcpy(buffer, text, length);
    }
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}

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
                return CopyText(registered->strings[i].text, size, buffer);
            }
        }
    }
    CopyText("", size, buffer);
    return 0;
}

int GuiWindowsAvailable() {
    const GuiBackend* backend = Backend();
    return backend != nullptr ? backend->windowsAvailable() : 0;
}

std::uintptr_t GuiRunDialog(GuiHandle, GuiHandle owner, GuiWindowProc procedure,
                            std::uint32_t dialogId, void* createParam) {
    const GuiDialogTemplate* dialog = FindDialog(dialogId);
    if (dialog == nullptr || procedure == nullptr) {
        return kGuiDialogError;
    }
    const GuiBackend* backend = Backend();
    if (backend == nullptr) {
        return kGuiDialogError;
    }
    if (owner == kGuiDesktop) {
        owner = kGuiNone;
    }
    return backend->runDialog(owner, procedure, dialog, createParam);
}

int GuiDismissDialog(GuiHandle dialog, std::uintptr_t result) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->dismissDialog(dialog, result) : 0;
}

std::uintptr_t GuiDefDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                                std::uintptr_t mp2) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->defDialogProc(dialog, message, mp1, mp2) : 0;
}

std::uintptr_t GuiSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                              std::uintptr_t mp2) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->sendMessage(window, message, mp1, mp2) : 0;
}

std::uintptr_t GuiSendDialogItemMessage(GuiHandle dialog, std::uint16_t id, std::uint32_t message,
                                        std::uintptr_t mp1, std::uintptr_t mp2) {
    GuiHandle control = GuiWindowFromId(dialog, id);
    return control != kGuiNone ? GuiSendMessage(control, message, mp1, mp2) : 0;
}

GuiHandle GuiWindowFromId(GuiHandle dialog, std::uint16_t id) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->windowFromId(dialog, id) : kGuiNone;
}

std::uint16_t GuiQueryWindowId(GuiHandle window) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->queryWindowId(window) : 0;
}

GuiWindowProc GuiSetWindowProc(GuiHandle window, GuiWindowProc procedure) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr && procedure != nullptr ? backend->setWindowProc(window, procedure)
                                                      : nullptr;
}

int GuiSetWindowText(GuiHandle window, const char* text) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->setWindowText(window, text != nullptr ? text : "") : 0;
}

int GuiSetDialogItemText(GuiHandle dialog, std::uint16_t id, const char* text) {
    GuiHandle control = GuiWindowFromId(dialog, id);
    return control != kGuiNone ? GuiSetWindowText(control, text) : 0;
}

std::int32_t GuiQueryWindowText(GuiHandle window, std::int32_t size, char* buffer) {
    const GuiBackend* backend = Loaded();
    if (backend == nullptr) {
        CopyText("", size, buffer);
        return 0;
    }
    return backend->queryWindowText(window, size, buffer);
}

std::int32_t GuiQueryDialogItemText(GuiHandle dialog, std::uint16_t id, std::int32_t size,
                                    char* buffer) {
    return GuiQueryWindowText(GuiWindowFromId(dialog, id), size, buffer);
}

std::int32_t GuiQuerySystemValue(std::int32_t which) {
    const GuiBackend* backend = Backend();
    return backend != nullptr ? backend->querySystemValue(which) : 0;
}

int GuiQueryWindowPos(GuiHandle window, GuiWindowPos* pos) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr && pos != nullptr ? backend->queryWindowPos(window, pos) : 0;
}

int GuiSetWindowPos(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, std::uint32_t flags) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->setWindowPos(window, x, y, cx, cy, flags) : 0;
}

int GuiMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr && (points != nullptr || count == 0)
               ? backend->mapDialogPoints(window, points, count)
               : 0;
}

GuiSurface GuiBeginPaint(GuiHandle window, GuiRect* update) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->beginPaint(window, update) : 0;
}

int GuiEndPaint(GuiSurface surface) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->endPaint(surface) : 0;
}

int GuiInvalidateRect(GuiHandle window, const GuiRect* rect) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->invalidateRect(window, rect) : 0;
}

// A memory context is the first drawing call that may come before any window: it loads.
GuiContext GuiOpenMemoryContext() {
    const GuiBackend* backend = Backend();
    return backend != nullptr ? backend->openMemoryContext() : 0;
}

int GuiCloseMemoryContext(GuiContext context) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->closeMemoryContext(context) : 0;
}

GuiSurface GuiCreateSurface(GuiContext context) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->createSurface(context) : 0;
}

int GuiDestroySurface(GuiSurface surface) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->destroySurface(surface) : 0;
}

// The surface only says which device the bitmap is for; every surface here is the screen's.
GuiBitmap GuiLoadBitmap(GuiSurface, std::uint32_t id) {
    const GuiBitmapResource* bitmap = FindBitmap(id);
    const GuiBackend* backend = Loaded();
    if (bitmap == nullptr || bitmap->bytes == nullptr || backend == nullptr) {
        return 0;
    }
    return backend->loadBitmap(bitmap->bytes, bitmap->size);
}

GuiBitmap GuiCreateBitmap(std::int32_t cx, std::int32_t cy, std::uint32_t rgb) {
    const GuiBackend* backend = Backend();
    return backend != nullptr ? backend->createBitmap(cx, cy, rgb) : 0;
}

GuiBitmap GuiSelectBitmap(GuiSurface surface, GuiBitmap bitmap) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->selectBitmap(surface, bitmap) : kGuiBitmapError;
}

int GuiDeleteBitmap(GuiBitmap bitmap) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->deleteBitmap(bitmap) : 0;
}

std::uint32_t GuiQueryPixel(GuiSurface surface, std::int32_t x, std::int32_t y) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr ? backend->queryPixel(surface, x, y) : kGuiNoPixel;
}

int GuiStretchCopy(GuiSurface target, GuiSurface source, const GuiPoint points[4],
                   std::uint32_t rop, std::uint32_t options) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr && points != nullptr
               ? backend->stretchCopy(target, source, points, rop, options)
               : 0;
}

int GuiSetTextLanguage(GuiHandle window, const char* language) {
    const GuiBackend* backend = Loaded();
    return backend != nullptr
               ? backend->setTextLanguage(window, language != nullptr ? language : "")
               : 0;
}
