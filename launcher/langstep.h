// The language step: the dialog where a window can appear, else its terminal form.
#pragma once

#include <cstdint>

// Runs the language step and gives what it ended with: 1 confirmed (the language in
// iLangBase), 0 cancelled or not asked. With a window system: dialog 100. Without one, when
// standard input and output are a terminal: the terminal form. With neither: one line on
// standard error, and 0.
std::int32_t RunLanguageDialog();
