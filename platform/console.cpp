// The terminal: plain reads and writes on the standard descriptors, unbuffered, so that
// nothing is left unwritten when a program ends at once.
#include "console.h"

#include "descriptor.h"

#include <unistd.h>

#include <cstring>

int ConsoleAvailable() {
    return isatty(0) == 1 && isatty(1) == 1 ? 1 : 0;
}

int ConsoleWrite(const char* text) {
    return text != nullptr && WriteAll(1, text, std::strlen(text)) == 0 ? 1 : 0;
}

int ConsoleWriteError(const char* text) {
    return text != nullptr && WriteAll(2, text, std::strlen(text)) == 0 ? 1 : 0;
}

int ConsoleReadLine(char* buffer, std::size_t size) {
    std::size_t kept = 0;
    for (;;) {
        char c = 0;
        const ssize_t got = ReadSome(0, &c, 1);
        if (got <= 0) {
            if (kept == 0 || got < 0) {
                return -1;
            }
            break; // a last line without its line feed
        }
        if (c == '\n') {
            break;
        }
        if (kept + 1 < size) {
            buffer[kept++] = c;
        }
    }
    buffer[kept] = '\0';
    return static_cast<int>(kept);
}
