// Reading a notice: one pass over the notice file, line by line, in text mode.
#include "notice.h"

#include "textfile.h"

#include <cstring>

namespace {

// Reads the next line into `line` (kNoticeReadSize characters at most) and gives its
// character count. A line that is not there (the file ended early, or could not be read
// further) reads as empty.
std::uint32_t ReadLine(TextFile* file, char (&line)[kNoticeLineArea]) {
    std::uint32_t length = 0;
    if (TextFileReadLine(file, line, kNoticeReadSize, &length) != 0) {
        length = 0;
    }
    line[length] = '\0';
    return length;
}

// Appends `count` bytes of `bytes` to the text of *used characters in an area of `size`
// bytes, as far as they fit before its NUL.
void AppendCut(char* text, std::uint32_t size, std::uint32_t* used, const char* bytes,
               std::uint32_t count) {
    const std::uint32_t room = size - 1 - *used;
    if (count > room) {
        count = room;
    }
    std::memcpy(text + *used, bytes, count);
    *used += count;
    text[*used] = '\0';
}

} // namespace

std::int32_t ReadNotice(std::uint32_t lastLine, std::uint32_t firstSelected,
                        std::uint32_t lastSelected, char* title, std::uint32_t titleSize,
                        char* text, std::uint32_t textSize) {
    if (title == nullptr || text == nullptr || titleSize == 0 || textSize == 0) {
        return 0;
    }
    TextFile* file = nullptr;
    if (TextFileOpenRead(kNoticeFileName, &file) != 0) {
        return 0;
    }

    char line[kNoticeLineArea];
    std::uint32_t length = ReadLine(file, line);
    // The title loses its last character, the LF of a complete line. The title is a text:
    // it ends at the first NUL, wherever that stands.
    std::uint32_t used = 0;
    title[0] = '\0';
    AppendCut(title, titleSize, &used, line, length > 0 ? length - 1 : 0);

    used = 0;
    text[0] = '\0';
    for (std::uint64_t number = 2; number <= lastLine; ++number) {
        length = ReadLine(file, line);
        if (number < firstSelected || number > lastSelected) {
            continue; // read and dropped: it still takes its place in the count
        }
        const std::uint32_t keep = length > 0 ? length - 1 : 0;
        AppendCut(text, textSize, &used, line, static_cast<std::uint32_t>(strnlen(line, keep)));
        AppendCut(text, textSize, &used, " ", 1);
    }

    TextFileClose(file);
    return 1;
}
