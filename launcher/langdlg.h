// The language selection dialog.
#pragma once

#include <cstdint>

// Runs the language selection dialog and gives the value it ended with: 0 when the user
// cancelled, anything else to go on with the language in iLangBase. Until the dialog is
// built the launcher has none: this gives 0, so without a switch nothing is started.
std::int32_t RunLanguageDialog();
