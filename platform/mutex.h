// Named mutexes: a name that one process at a time can hold, per user.
//
// Only the name's existence counts: creating fails while any handle of the name is open,
// in this process or another one of the same user. The kernel lets go of the name when the
// holding process ends, however it ends (a kill included), and a started child never holds
// it: the handle is not inherited across exec. Other users' names are never seen.
#pragma once

#include <cstdint>

using MutexHandle = std::uint32_t;

// Creates the mutex `name` (any text, "\SEM32\..." as the programs write it), not owned,
// and puts its handle (never 0) into `*handle`. Returns 0; EEXIST when the name is held
// already; EINVAL for a null or empty argument; EACCES when something other than the user's
// own private regular file stands at the name (a FIFO, a folder, a link...); else the errno
// of what failed (no private folder to be had, no descriptors left...), `*handle`
// untouched. The files live in the user's private folder (userdir.h); a name held in any
// place where the user's objects may be (ExistingUserFolders) counts as held, wherever the
// first usable place is now.
int MutexCreate(const char* name, MutexHandle* handle);

// Closes a handle that MutexCreate gave: the name is free again. Returns 0, or EINVAL for a
// handle that is not open.
int MutexClose(MutexHandle handle);
