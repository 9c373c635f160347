// Window texts as the window system keeps them, for every place that shows or hands one
// back: the mnemonic marker, and the copy into a caller's area.
//
// "~" marks the mnemonic: the character behind it is the mnemonic, "~~" shows one "~", and a
// "~" at the very end has nothing to mark and is shown as it is. The dialog draws its labels
// by this rule, and a text read aloud or written to a terminal follows the same rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Calls `shown(byte, mnemonic)` for each byte of `text` as it is shown, in order: the
// markers dropped, `mnemonic` true for the byte a marker marks. The rule looks at bytes
// alone, so a UTF-8 text stays whole (a "~" is never part of another character).
template <class Shown> void ForEachShownByte(std::string_view text, Shown&& shown) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size()) {
            ++i;
            shown(text[i], text[i] != '~');
        } else {
            shown(text[i], false);
        }
    }
}

// `text` as it is shown, without its mnemonic markers; null is the empty text.
std::string WithoutMnemonic(const char* text);

// Copies `text` into `buffer` of `size` bytes, NUL-terminated, cut before a UTF-8
// continuation byte so no character arrives in halves. Gives the bytes copied (0 and
// nothing written for a null buffer or a size below 1).
std::int32_t CopyText(std::string_view text, std::int32_t size, char* buffer);
