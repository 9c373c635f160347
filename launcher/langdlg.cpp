// The language selection dialog: not built yet. Without it a launcher started without a
// language switch starts nothing, as after a cancelled dialog.
#include "langdlg.h"

std::int32_t RunLanguageDialog() {
    return 0;
}
