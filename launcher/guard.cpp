// The guard is held by this unit alone; the rest of the launcher takes and lets it go.
#include "guard.h"

#include "messages.h"

#include <cstdio>
#include <cstdlib>

namespace {

MutexHandle guardHandle = 0;

} // namespace

void TakeGuardOrRefuse(GuiHandle owner) {
    if (MutexCreate(kGuardName, &guardHandle) == 0) {
        return;
    }
    guardHandle = 0;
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
