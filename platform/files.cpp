// File services on drive-letter paths: every name is translated by PathToHost first, then
// handed to the plain system call. The copy that replaces is the one service with more to
// it: it never leaves a half-written target behind.
#include "files.h"

#include "descriptor.h"
#include "drives.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes a temporary file at the end of the scope unless it was kept (renamed away). An
// empty path names no file.
class TemporaryName {
  public:
    explicit TemporaryName(std::string path) : path_(std::move(path)) {}
    ~TemporaryName() { Remove(); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(TemporaryName&& other) {
        Remove();
        path_ = std::move(other.path_);
        kept_ = other.kept_;
        other.kept_ = true;
        return *this;
    }
    void Keep() { kept_ = true; }

  private:
    void Remove() {
        if (!kept_ && !path_.empty()) {
            unlink(path_.c_str());
        }
    }
    std::string path_;
    bool kept_ = false;
};

// Gives the unnamed file open as `fd` the name *pattern with its trailing "XXXXXX" replaced by
// letters no file in the folder has; *pattern becomes that name. 0 or an errno value.
int LinkUnnamed(int fd, std::string* pattern) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string::size_type tail = pattern->size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return errno != 0 ? errno : EIO;
        }
        for (int i = 0; i < 6; ++i) {
            (*pattern)[tail + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        }
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, pattern->c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

// Both names translated; 0 or the translation's result.
int TranslatePair(const char* from, const char* to, std::string* hostFrom, std::string* hostTo) {
    int rc = PathToHost(from, hostFrom);
    return rc != 0 ? rc : PathToHost(to, hostTo);
}

// Copies everything from the current offset of `in` to its end onto `out`. The kernel copies
// when it can (no round trip through user space, shared extents on file systems that have
// them); otherwise a plain read and write loop continues where it stopped.
int CopyContent(int in, int out) {
    bool kernelCopy = true;
    while (kernelCopy) {
        ssize_t done = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (done == 0) {
            return 0;
        }
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP &&
                errno != ETXTBSY) {
                return errno;
            }
            kernelCopy = false;
        }
    }
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        int rc = WriteAll(out, buffer, static_cast<std::size_t>(got));
        if (rc != 0) {
            return rc;
        }
    }
}

// Flushes a directory's entries (a rename in it) to the disk. Only an error that says the
// entries may not have reached the disk counts; a directory that cannot be opened for
// reading, or a file system that cannot flush directories, is no failure of the copy.
int FlushDirectory(const std::string& dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        return 0;
    }
    if (fsync(fd.get()) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT)) {
        return errno;
    }
    return 0;
}

} // namespace

int FileStatus(const char* path) {
    std::string host;
    int rc = PathToHost(path, &host);
    if (rc != 0) {
        return rc;
    }
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? 0 : errno;
}

int FileRename(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    int rc = TranslatePair(from, to, &hostFrom, &hostTo);
    if (rc != 0) {
        return rc;
    }
    if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without the no-replace flag: a new link fails when the name exists,
    // which gives the same guarantee for files (not for directories, which cannot be linked).
    if (link(hostFrom.c_str(), hostTo.c_str()) != 0) {
        return errno;
    }
    if (unlink(hostFrom.c_str()) != 0) {
        int error = errno;
        unlink(hostTo.c_str());
        return error;
    }
    return 0;
}

int FileDelete(const char* path) {
    std::string host;
    int rc = PathToHost(path, &host);
    if (rc != 0) {
        return rc;
    }
    return unlink(host.c_str()) == 0 ? 0 : errno;
}

int FileCopyReplace(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    int rc = TranslatePair(from, to, &hostFrom, &hostTo);
    if (rc != 0) {
        return rc;
    }

    // The source: a regular file. Looked at before it is opened, so that a device or a pipe
    // is never opened; O_NONBLOCK keeps a pipe swapped in meanwhile from blocking the open.
    struct stat source;
    if (stat(hostFrom.c_str(), &source) != 0) {
        return errno;
    }
    if (S_ISDIR(source.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(source.st_mode)) {
        return EINVAL;
    }
    UniqueFd in(open(hostFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        return errno;
    }
    if (fstat(in.get(), &source) != 0) {
        return errno;
    }
    if (!S_ISREG(source.st_mode)) {
        return EINVAL;
    }

    // The target: replacing a file by itself (under any name, a hard link included) would
    // leave the caller believing it has a second copy, and a directory is never replaced.
    struct stat target;
    if (stat(hostTo.c_str(), &target) == 0) {
        if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
            return EINVAL;
        }
        if (S_ISDIR(target.st_mode)) {
            return EISDIR;
        }
    } else if (errno != ENOENT) {
        return errno;
    }

    // The copy is written beside the target, so that the rename stays on one file system.
    std::string::size_type slash = hostTo.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostTo.substr(0, slash);
    std::string name = slash == std::string::npos ? hostTo : hostTo.substr(slash + 1);
    std::string temporary =
        (slash == std::string::npos ? std::string() : hostTo.substr(0, slash + 1)) + "." +
        name.substr(0, 200) + ".XXXXXX";

    // Preferably as a file without a name until it is complete, so that a process killed
    // while copying leaves nothing behind in the folder; where the file system cannot make
    // such files, under a hidden temporary name that is removed on every failure.
    // The name is given through /proc, so without it the hidden name serves.
    UniqueFd out(access("/proc/self/fd", F_OK) == 0
                     ? open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                     : -1);
    const bool unnamed = out.valid();
    if (!unnamed) {
        out.Reset(mkostemp(temporary.data(), O_CLOEXEC));
        if (out.get() < 0) {
            return errno;
        }
    }
    TemporaryName cleanup(unnamed ? std::string() : temporary);

    rc = CopyContent(in.get(), out.get());
    // The permission bits only: set-user and set-group bits are not handed on to a copy.
    if (rc == 0 && fchmod(out.get(), source.st_mode & 0777) != 0) {
        rc = errno;
    }
    if (rc == 0 && fsync(out.get()) != 0) {
        rc = errno;
    }
    if (rc == 0 && unnamed) {
        // The complete copy gets its temporary name only now, for the rename.
        rc = LinkUnnamed(out.get(), &temporary);
        cleanup = TemporaryName(rc == 0 ? temporary : std::string());
    }
    if (rc == 0) {
        rc = out.Close();
    }
    if (rc == 0 && rename(temporary.c_str(), hostTo.c_str()) != 0) {
        rc = errno;
    }
    if (rc != 0) {
        return rc;
    }
    cleanup.Keep();
    return FlushDirectory(dir);
}
