// The window texts' rules. Compiled into the platform layer and into the window-system
// backend module alike, so both follow one rule.
#include "guitext.h"

#include <cstring>

std::string WithoutMnemonic(const char* text) {
    std::string out;
    ForEachShownByte(text != nullptr ? std::string_view(text) : std::string_view(),
                     [&out](char byte, bool) { out += byte; });
    return out;
}

std::int32_t CopyText(std::string_view text, std::int32_t size, char* buffer) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::size_t length = text.size();
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    if (length > 0) {
        std::memcpy(buffer, text.data(), length);
    }
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}
