// Named mutexes as exclusive flocks on files in the user's private folder (userdir.h, with
// /tmp as the common base; a name held in any place where the user's objects may be counts
// as held): the file of "\SEM32\X" is tovix-mutex-.SEM32.X in the runtime folder,
// mutex-.SEM32.X in a folder of the user's own. No other user can create a name there first,
// nor take, fake or watch one; anything at a name that is not the user's own private regular
// file (a FIFO, a folder, a link...) is never blocked on nor followed, and the creation fails
// with EACCES.
//
// The lock files are never removed: a file whose lock is free is a free name, and keeping
// the file closes the race in which one process would lock a file that another one has just
// unlinked. A file replaced behind our back (a cleaner of /tmp) is noticed after locking and
// the lock is taken again on the file the name now refers to.
#include "mutex.h"

#include "descriptor.h"
#include "userdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Open handles: the descriptor of handle i+1 is held[i], none once closed.
std::vector<UniqueFd> held;

// The lock file of the mutex `name` in `folder`.
std::string LockFilePath(const UserFolder& folder, const char* name) {
    return UserObjectPath(folder, "mutex-", name);
}

// True when the file at `path` is held: a private file of the user's whose lock another
// handle holds. Nothing is made; a missing file or anything that is not ours is no holder.
bool HeldAt(const std::string& path) {
    ObjectAtPath found;
    const UniqueFd fd = OpenPrivateFile(path, O_RDWR, &found);
    return fd.valid() && flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// True when the name is held in one of the user's places other than `mine`: the first
// usable place may have changed since its holder took it (another user held and freed a
// name in the common base), and a name held anywhere is held.
bool HeldElsewhere(const char* name, const std::string& mine) {
    for (const UserFolder& folder : ExistingUserFolders("/tmp")) {
        if (const std::string path = LockFilePath(folder, name); path != mine && HeldAt(path)) {
            return true;
        }
    }
    return false;
}

} // namespace

int MutexCreate(const char* name, MutexHandle* handle) {
    if (name == nullptr || name[0] == '\0' || handle == nullptr) {
        return EINVAL;
    }
    UserFolder folder;
    std::string failure;
    if (const int error = FindUserFolder("/tmp", &folder, &failure); error != 0) {
        return error;
    }
    const std::string path = LockFilePath(folder, name);

    for (int attempt = 0; attempt < 8; ++attempt) {
        ObjectAtPath found;
        UniqueFd fd = OpenPrivateFile(path, O_RDWR | O_CREAT, &found);
        if (!fd.valid()) {
            // What is not the user's own private regular file is refused (EACCES), be it a
            // link, a folder or a socket that open itself refused; other failures of open
            // keep their errno.
            const int error = found.error;
            const bool opening = std::string_view(found.call) == "open";
            return opening && error != ELOOP && error != EISDIR && error != ENXIO ? error : EACCES;
        }
        const struct stat& locked = found.object;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? EEXIST : errno;
        }
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            // Checked once ours is taken: of two takers in different places, at least the
            // later one sees the other.
            if (HeldElsewhere(name, path)) {
                return EEXIST;
            }
            held.push_back(std::move(fd));
            *handle = static_cast<MutexHandle>(held.size());
            return 0;
        }
        // The file was replaced or removed meanwhile: lock the current one.
    }
    return EAGAIN;
}

int MutexClose(MutexHandle handle) {
    if (handle == 0 || handle > held.size() || !held[handle - 1].valid()) {
        return EINVAL;
    }
    held[handle - 1].Reset();
    return 0;
}
