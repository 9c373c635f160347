// Named mutexes as exclusive flocks on files in the user's private folder (userdir.h, with
// /tmp as the shared base; a name held in any place where the user's objects may be counts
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
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

// Open handles: the descriptor of handle i+1 is held[i], none once closed.
std::vector<UniqueFd> held;

// The start of the paths of the user's names in `folder`.
std::string Prefix(const UserFolder& folder) {
    return folder.path + (folder.shared ? "/tovix-mutex-" : "/mutex-");
}

// True when the file at `path` is held: a private file of the user's whose lock another
// handle holds. Nothing is made; a missing file or anything that is not ours is no holder.
bool HeldAt(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        return false;
    }
    return flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// True when the name is held in one of the user's places other than `mine`: the first
// usable place may have changed since its holder took it (another user held and freed a
// shared name), and a name held anywhere is held.
bool HeldElsewhere(const std::string& name, const std::string& mine) {
    for (const UserFolder& folder : ExistingUserFolders("/tmp")) {
        if (const std::string path = Prefix(folder) + name; path != mine && HeldAt(path)) {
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
    const std::string file = ObjectFileName(name);
    const std::string path = Prefix(folder) + file;

    for (int attempt = 0; attempt < 8; ++attempt) {
        UniqueFd fd(
            open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (!fd.valid()) {
            return errno == ELOOP || errno == EISDIR || errno == ENXIO ? EACCES : errno;
        }
        struct stat locked {};
        if (fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode) ||
            locked.st_uid != geteuid() || (locked.st_mode & 077) != 0) {
            return EACCES;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? EEXIST : errno;
        }
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            // Checked once ours is taken: of two takers in different places, at least the
            // later one sees the other.
            if (HeldElsewhere(file, path)) {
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
