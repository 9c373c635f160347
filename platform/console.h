// The terminal a program was started from, for programs that can ask their questions there
// when no window system is reachable.
#pragma once

#include <cstddef>

// 1 when both standard input and standard output are a terminal, else 0.
int ConsoleAvailable();

// Writes `text` whole to standard output. 1 done, 0 failed.
int ConsoleWrite(const char* text);

// Writes `text` whole to standard error, for the rare program that must say why it did
// nothing. 1 done, 0 failed.
int ConsoleWriteError(const char* text);

// Reads one line from standard input into `buffer` of `size` bytes (size >= 1), without its
// line feed and NUL-terminated; a longer line is cut and the rest of it skipped. Returns the
// bytes kept, or -1 at the end of input (Ctrl-D at the start of a line) or on a read error.
int ConsoleReadLine(char* buffer, std::size_t size);
