/*
 * Fills each XcbCalls pointer from libxcb.so.1 by name with dlsym; Load fails if any name is
 * missing.
 */
#include "xcbcalls.h"

#include <dlfcn.h>

#include <type_traits>

bool XcbCalls::Load() {
    void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    bool found = true;
    auto look = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
        // A miss does not stop the lookups.
        found = found && call != nullptr;
    };
#define TOVIX_XCB_LOOK(name) look(name, #name);
    TOVIX_XCB_CALLS(TOVIX_XCB_LOOK)
#undef TOVIX_XCB_LOOK
    return found;
}
