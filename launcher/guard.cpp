// The guard is held by this unit alone; the rest of the launcher takes and lets it go.
#include "guard.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

MutexHandle guardHandle = 0;

} // namespace

void TakeGuardOrRefuse(GuiHandle owner) {
    const int taken = MutexCreate(kGuardName, &guardHandle);
    if (taken == 0) {
        return;
    }
    guardHandle = 0;
    // Only a guard that another launcher holds means a second instance. When the guard
    // cannot be made at all (no private folder, no descriptors), the user is not kept
    // from installing: the language step goes on without a guard.
    if (taken != EEXIST) {
        return;
    }
    ShowLauncherMessage(kGuardText, owner);
    std::fflush(nullptr);
    std::_Exit(1);
}

void CloseGuard() {
    MutexClose(guardHandle);
    guardHandle = 0;
}

MutexHandle HeldGuard() {
    return guardHandle;
}
