// install: the setup launcher. Settles the language of the installation, from the switch
// in the first argument or else from the language dialog, then starts the installer host of
// that language from the medium below the current directory and waits until it has ended.
// Ends with 0 on every path: the host's own result is not the launcher's business.
#include "gui.h"
#include "hostrun.h"
#include "langstep.h"
#include "language.h"
#include "resources.h"

#include <cstdint>

int main(int argc, char** argv) {
    const std::uintptr_t anchor = GuiInitialize(0);
    const std::uintptr_t queue = GuiCreateQueue(anchor, 0);
    RegisterLauncherResources();

    std::int32_t iLangRet = 0;
    std::int32_t base = 0;
    if (argc > 1 && LanguageFromSwitch(argv[1], &base)) {
        iLangBase = base;
        iLangRet = base;
    } else {
        iLangRet = RunLanguageDialog();
    }

    if (iLangRet != 0) {
        RunInstallerHost();
    }

    GuiDestroyQueue(queue);
    GuiTerminate(anchor);
    return 0;
}
