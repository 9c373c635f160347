// Text files in the original system's text mode, over plain file descriptors.
//
// Reading goes through a small buffer of our own, since the line rules need to look one
// byte ahead (a CR is part of the line end only when an LF follows; a 0x1A ends the file
// only when nothing follows). Appending translates each LF and hands the result to the
// kernel in one write, so a line appended by us is never interleaved with another
// process's output.
#include "textfile.h"

#include "descriptor.h"
#include "drives.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct TextFile {
    UniqueFd fd;
    bool forAppend = false;
    bool wrote = false; // a write has happened: the final 0x1A is dealt with
    int error = 0;      // a read error not yet reported
    bool atEnd = false; // the file has no byte left
    std::size_t pos = 0;
    std::size_t end = 0;
    unsigned char buffer[4096];
};

namespace {

constexpr unsigned char kEndOfFileMark = 0x1A;

// Makes at least one unread byte available. False at the end of the file or after an
// error (recorded in file->error).
bool Fill(TextFile* file) {
    if (file->pos < file->end) {
        return true;
    }
    if (file->atEnd || file->error != 0) {
        return false;
    }
    const ssize_t got = ReadSome(file->fd.get(), file->buffer, sizeof file->buffer);
    if (got < 0) {
        file->error = errno;
        return false;
    }
    if (got == 0) {
        file->atEnd = true;
        return false;
    }
    file->pos = 0;
    file->end = static_cast<std::size_t>(got);
    return true;
}

// The next byte without taking it, or -1 at the end or on an error.
int Peek(TextFile* file) {
    return Fill(file) ? file->buffer[file->pos] : -1;
}

// Takes the next byte, or -1 at the end or on an error.
int Next(TextFile* file) {
    return Fill(file) ? file->buffer[file->pos++] : -1;
}

// Opens `path` as the regular file it must be. O_NONBLOCK keeps a pipe put in its place
// from blocking the open; it has no effect on a regular file.
int OpenRegular(const char* path, int flags, TextFile** file) {
    if (path == nullptr || file == nullptr) {
        return EINVAL;
    }
    std::string host;
    int rc = PathToHost(path, &host);
    if (rc != 0) {
        return rc;
    }
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    UniqueFd fd(open(host.c_str(), flags, 0666));
    if (!fd.valid() && errno == EACCES && (flags & O_ACCMODE) == O_RDWR) {
        // A log we may write but not read: appended to all the same, without the look at
        // its last byte.
        fd.Reset(open(host.c_str(), (flags & ~O_ACCMODE) | O_WRONLY, 0666));
    }
    if (!fd.valid()) {
        return errno;
    }
    struct stat st;
    int error = fstat(fd.get(), &st) != 0 ? errno
                : S_ISDIR(st.st_mode)     ? EISDIR
                : !S_ISREG(st.st_mode)    ? EINVAL
                                          : 0;
    if (error != 0) {
        return error;
    }
    TextFile* opened = new (std::nothrow) TextFile;
    if (opened == nullptr) {
        return ENOMEM;
    }
    opened->fd = std::move(fd);
    opened->forAppend = (flags & O_APPEND) != 0;
    *file = opened;
    return 0;
}

// Removes the file's last byte when it is the end-of-file mark. A file that cannot be read
// keeps its last byte.
int RemoveFinalMark(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (st.st_size == 0) {
        return 0;
    }
    unsigned char last = 0;
    ssize_t got = pread(fd, &last, 1, st.st_size - 1);
    if (got < 0) {
        return errno == EBADF ? 0 : errno; // opened for writing only: left as it is
    }
    if (got == 1 && last == kEndOfFileMark && ftruncate(fd, st.st_size - 1) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

int TextFileOpenRead(const char* path, TextFile** file) {
    return OpenRegular(path, O_RDONLY, file);
}

int TextFileOpenAppend(const char* path, TextFile** file) {
    return OpenRegular(path, O_RDWR | O_APPEND | O_CREAT, file);
}

int TextFileReadLine(TextFile* file, char* area, std::uint32_t size, std::uint32_t* length) {
    if (file == nullptr || area == nullptr || size == 0) {
        return EINVAL;
    }
    if (file->forAppend) {
        return EBADF;
    }
    std::uint32_t count = 0;
    while (count < size - 1) {
        int c = Next(file);
        if (c < 0) {
            break;
        }
        if (c == '\r' && Peek(file) == '\n') {
            c = Next(file);
        } else if (c == kEndOfFileMark && Peek(file) < 0) {
            break; // the final mark: the end of the file, not text
        }
        area[count++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    if (count == 0 && size > 1) {
        if (file->error != 0) {
            int error = file->error;
            file->error = 0;
            file->atEnd = true;
            return error;
        }
        return kTextFileEnd;
    }
    area[count] = '\0';
    if (length != nullptr) {
        *length = count;
    }
    return 0;
}

int TextFileWrite(TextFile* file, const char* bytes, std::uint32_t length) {
    if (file == nullptr || (bytes == nullptr && length != 0)) {
        return EINVAL;
    }
    if (!file->forAppend) {
        return EBADF;
    }
    if (length == 0) {
        return 0;
    }
    if (!file->wrote) {
        int rc = RemoveFinalMark(file->fd.get());
        if (rc != 0) {
            return rc;
        }
        file->wrote = true;
    }
    std::string text;
    text.reserve(length + length / 16 + 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            text += '\r';
        }
        text += bytes[i];
    }
    return WriteAll(file->fd.get(), text.data(), text.size());
}

int TextFileClose(TextFile* file) {
    if (file == nullptr) {
        return 0;
    }
    const std::unique_ptr<TextFile> owned(file);
    return owned->fd.Close();
}
