// The window texts' rules: the one mnemonic rule (as the dialog draws, reads aloud and the
// terminal form shows a text) and the one copier that hands a text back.
#include "guitext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

namespace {

TEST(GuiText, MnemonicMarkersAreDroppedByTheOneRule) {
    struct Row {
        const char* text;
        const char* shown;
        const char* marked; // the bytes a marker marks, in order
    };
    const Row rows[] = {
        {"", "", ""},
        {"English", "English", ""},
        {"~English", "English", "E"},
        {"Sto~p", "Stop", "p"},
        {"a~~b", "a~b", ""}, // "~~" is one "~", and marks nothing
        {"~~x", "~x", ""},
        {"abc~", "abc~", ""}, // a marker at the end marks nothing and is shown
        {"~", "~", ""},
        {"~~", "~", ""},
        {"~~~", "~~", ""}, // one "~", then one at the end
        {"~~~x", "~x", "x"},
        {"T~wo ~~", "Two ~", "w"},
        {"~&", "&", "&"},
        {"A\xC3\xB1~b",
         "A\xC3\xB1"
         "b",
         "b"},
        {"~\xC3\xB1", "\xC3\xB1", "\xC3"}, // a character of two bytes: its lead byte is marked
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(WithoutMnemonic(rows[i].text), rows[i].shown) << "row " << i;
        std::string marked;
        ForEachShownByte(rows[i].text, [&marked](char byte, bool mnemonic) {
            if (mnemonic) {
                marked += byte;
            }
        });
        EXPECT_EQ(marked, rows[i].marked) << "row " << i;
    }
    EXPECT_EQ(WithoutMnemonic(nullptr), "");
}

// Sizes in threes (roomy, exact fit, one short) and a cut inside a character; the bytes
// past the terminating NUL stay untouched.
TEST(GuiText, CopyTextFitsWholeCharactersAndTerminates) {
    struct Row {
        const char* text;
        std::int32_t size;
        std::int32_t copied;
        const char* expected;
    };
    const Row rows[] = {
        {"abc", 8, 3, "abc"},       {"abc", 4, 3, "abc"}, {"abc", 3, 2, "ab"},
        {"abc", 1, 0, ""},          {"", 4, 0, ""},       {"A\xC3\xB1", 4, 3, "A\xC3\xB1"},
        {"A\xC3\xB1", 3, 1, "A"},   // "ñ" does not fit whole
        {"\xE2\x82\xAC", 3, 0, ""}, // nor does "€"
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        char buffer[16];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(CopyText(rows[i].text, rows[i].size, buffer), rows[i].copied) << "row " << i;
        EXPECT_STREQ(buffer, rows[i].expected) << "row " << i;
        EXPECT_EQ(static_cast<unsigned char>(buffer[rows[i].size]), 0xCC) << "row " << i;
    }
    char untouched = 'x';
    EXPECT_EQ(CopyText("abc", 0, &untouched), 0);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(CopyText("abc", -1, &untouched), 0);
    EXPECT_EQ(untouched, 'x');
    EXPECT_EQ(CopyText("abc", 4, nullptr), 0);
}

} // namespace
