/*
 * Writes a whole buffer to a descriptor through repeated write calls, and maps a drive letter of
 * either case to its index 0 to 25.
 */
#include "hostio.h"

#include <unistd.h>

#include <cerrno>

int WriteAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t done = write(fd, bytes, length);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A short write moves past the bytes taken and loops for the rest.
        bytes += done;
        length -= static_cast<std::size_t>(done);
    }
    return 0;
}

int DriveLetterIndex(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    return -1;
}
