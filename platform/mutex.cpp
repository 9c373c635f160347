// Named mutexes as exclusive flocks on files in a folder private to the user: the user's
// runtime folder ($XDG_RUNTIME_DIR) when it is usable, else /tmp/tovix-<uid>, made with mode
// 0700; the file of "\SEM32\X" is tovix-mutex-%5CSEM32%5CX (mutex-%5CSEM32%5CX in /tmp). Either
// folder is used only when it is a real folder (no link), owned by the user and closed to everyone
// else, so no other user can take, fake or watch a name.
//
// The lock files are never removed: a file whose lock is free is a free name, and keeping
// the file closes the race in which one process would lock a file that another one has just
// unlinked. A file replaced behind our back (a cleaner of /tmp) is noticed after locking and
// the lock is taken again on the file the name now refers to.
#include "mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Open handles: the descriptor of handle i+1 is held[i], -1 once closed.
std::vector<int> held;

// 0 when `path` is a folder of ours that nobody else may enter, else an errno value.
int CheckPrivate(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return EACCES;
    }
    return 0;
}

// Where the files of the user's names lie, as the start of their paths: in the runtime
// folder, or in /tmp/tovix-<uid>, made when missing. Empty, with `*error` set, when neither
// is usable.
std::string Prefix(int* error) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && CheckPrivate(runtime) == 0) {
        return std::string(runtime) + "/tovix-mutex-";
    }
    std::string folder = "/tmp/tovix-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return {};
    }
    if ((*error = CheckPrivate(folder)) != 0) {
        return {};
    }
    return folder + "/mutex-";
}

// A file name for any mutex name: letters, digits, "_" and "-" stay, every other byte
// becomes %XX, so two names never share a file.
std::string FileName(const char* name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

int MutexCreate(const char* name, MutexHandle* handle) {
    if (name == nullptr || name[0] == '\0' || handle == nullptr) {
        return EINVAL;
    }
    int error = 0;
    std::string path = Prefix(&error);
    if (path.empty()) {
        return error;
    }
    path += FileName(name);

    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return errno;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int failed = errno == EWOULDBLOCK ? EEXIST : errno;
            close(fd);
            return failed;
        }
        struct stat locked {};
        struct stat named {};
        if (fstat(fd, &locked) == 0 && stat(path.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            held.push_back(fd);
            *handle = static_cast<MutexHandle>(held.size());
            return 0;
        }
        close(fd); // the file was replaced or removed meanwhile: lock the current one
    }
    return EAGAIN;
}

int MutexClose(MutexHandle handle) {
    if (handle == 0 || handle > held.size() || held[handle - 1] < 0) {
        return EINVAL;
    }
    close(held[handle - 1]);
    held[handle - 1] = -1;
    return 0;
}
