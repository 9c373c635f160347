// The terminal form of the language dialog.
#pragma once

#include <cstdint>

// The terminal form of the dialog: the current block's title, the ten language names
// numbered in radio-table order, and a prompt. A number picks that language as a click
// would and shows the list again in its texts; an empty line confirms (1); "q", Ctrl-D or
// the end of input cancels (0). Holds the guard as the dialog does; while it runs, the
// launcher's message boxes are written to the terminal.
std::int32_t RunLanguageConsole();
