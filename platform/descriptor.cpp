// File descriptors on a Linux host: closing, and reads and writes that ride out short
// transfers and interruptions.
#include "descriptor.h"

#include <unistd.h>

#include <cerrno>

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

// Release comes first, so the object owns nothing afterwards even when close fails.
int UniqueFd::Close() {
    const int fd = Release();
    return fd >= 0 && close(fd) != 0 ? errno : 0;
}

int WriteAll(int fd, const void* bytes, std::size_t length) {
    const char* at = static_cast<const char*>(bytes);
    // A write may take fewer bytes than asked; the loop moves past what was taken until the whole
    // length is written.
    while (length > 0) {
        const ssize_t done = write(fd, at, length);
        if (done < 0) {
            // An interrupted write moved no bytes, so the same chunk is tried again.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        at += done;
        length -= static_cast<std::size_t>(done);
    }
    return 0;
}

ssize_t ReadSome(int fd, void* bytes, std::size_t length) {
    ssize_t got;
    do {
        got = read(fd, bytes, length);
    } while (got < 0 && errno == EINTR);
    return got;
}

int ReadAll(int fd, std::string* content) {
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ReadSome(fd, buffer, sizeof buffer);
        // On a read error the bytes already appended stay in *content.
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        content->append(buffer, static_cast<std::size_t>(got));
    }
}
