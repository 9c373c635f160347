// The user's private folder: where the named objects of one user (shared-memory regions,
// mutex names) live, in a place where no other user can create a name first; how an object
// there is named, and how one is opened (only when it is the user's own private file).
//
// The rule, the same for every process of the user given the same environment and the same
// folders, taken in this order:
//   1. $XDG_RUNTIME_DIR, when it is an absolute path to a real folder (no link) owned by the
//      user and closed to everyone else;
//   2. <common base>/tovix-<uid> (the base being /dev/shm or /tmp, as the caller says), made
//      with mode 0700 when missing, used when it is a real folder of the user's, closed to
//      others;
//   3. $XDG_CACHE_HOME/tovix/run, or $HOME/.cache/tovix/run, made with mode 0700 when missing
//      and checked the same way: the place another user cannot block when 2 is occupied.
// The folder is checked (lstat: owner, mode, no link) at every lookup, never trusted from
// an earlier one.
//
// Without a runtime folder, the first place that fits may differ from one moment to the
// next (another user may hold and free the name of step 2), so whoever looks for an object
// that another program made looks in steps 2 and 3 alike (ExistingUserFolders), not only in
// the first that fits. A runtime folder cannot change that way, and every program a host
// starts inherits it: when there is one, it is the only place.
#pragma once

#include "descriptor.h"

#include <sys/stat.h>

#include <string>
#include <vector>

struct UserFolder {
    std::string path;     // the folder, without a trailing '/'
    bool runtime = false; // true for the runtime folder, which other programs of the user share
};

// Finds the user's private folder by the rule above; `commonBase` is the world-writable
// folder of step 2. Returns 0 and fills *folder, or an errno value and a one-line
// account of why no place fits in *failure.
int FindUserFolder(const char* commonBase, UserFolder* folder, std::string* failure);

// Where objects of the user may be now: the runtime folder alone when step 1 fits, else
// each of steps 2 and 3 that exists and passes the check, in that order; no folder is
// made. `commonBase` as for FindUserFolder.
std::vector<UserFolder> ExistingUserFolders(const char* commonBase);

// The file name of a named object ("\SHAREMEM\VARSKPX", "\SEM32\X"): letters, digits, '_'
// and '-' stay, each '\' becomes '.', and every other byte becomes %XX, so two names never
// share a file and no name reaches another folder.
std::string ObjectFileName(const char* name);

// The start of every name of ours: "tovix-".
inline constexpr char kNamePrefix[] = "tovix-";

// The name that marks what is this user's in a folder that other users share too:
// "tovix-<uid>" (the folder of the user's own in the common base; the user's regions in a
// region folder named by TOVIX_SHM_DIR).
std::string UserMark();

// The path of the object `name` of the kind `kind` ("shm", "mutex-": the start of the file
// names of that kind) in `folder`: <folder>/tovix-<kind><file name> in the runtime folder,
// which other programs of the user share, <folder>/<kind><file name> in a folder of the
// user's own.
std::string UserObjectPath(const UserFolder& folder, const char* kind, const char* name);

// What OpenPrivateFile found at a path.
struct ObjectAtPath {
    const char* call = ""; // the call that failed ("open" or "fstat"), or "" when none did
    int error = 0;         // the errno of `call`; EACCES when only the object is at fault
    bool other = false;    // something other than the user's own private regular file stands
                           // there, as `object` says (not known after an open that found
                           // nothing, nor when lstat failed too)
    struct stat object {}; // the file opened (fstat), or what `other` says stands there
};

// Opens the object at `path` for `flags` (O_RDONLY or O_RDWR, with O_CREAT to make a missing
// file with mode 0600) only when it is the user's own private regular file (a regular file
// of the user's that nobody else may read or write): never following a link, never blocking
// on it (a FIFO, a device), close-on-exec. What it found goes to *found; the descriptor is
// invalid unless the file was opened.
UniqueFd OpenPrivateFile(const std::string& path, int flags, ObjectAtPath* found);

// What the object `st` (from lstat or fstat) is, for messages: "a symbolic link", "a FIFO",
// "a folder of user 61000", "a file open to others (mode 0644)"...
std::string DescribeObject(const struct stat& st);

// "<path> is <what `st` is>, not <wanted> of this user": why the object at `path` was refused.
std::string RefusedObject(const std::string& path, const struct stat& st, const char* wanted);
