// What the library's calls share inside one process: the turn they take, and the test
// whether a value arrived whole.
#pragma once

#include <cstdint>
#include <mutex>

// The calls of one process share its open regions, the spare mapping and the failure texts
// below them: they take turns, one call at a time per process (a call made from inside
// another, as the context queries make them, goes on). Between processes, the pool's own
// change lock does the same for writers.
std::recursive_mutex& CallTurn();

// True when `area` of `size` bytes holds a NUL, that is, a value that arrived whole.
bool ArrivedWhole(const char* area, std::uint32_t size);
