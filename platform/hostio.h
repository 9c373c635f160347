// Small helpers of the platform layer itself, shared by its units; not part of the
// services the programs call.
#pragma once

#include <cstddef>

// Writes all `length` bytes to `fd`, riding out short writes and interruptions. 0 or errno.
int WriteAll(int fd, const char* bytes, std::size_t length);

// 0 for A or a, ... 25 for Z or z; -1 for anything else.
int DriveLetterIndex(char c);
