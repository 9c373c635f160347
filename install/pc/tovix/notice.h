// The notice file: the wording of every notice that the warning exits give.
//
// "vncompck.txt", opened by its bare name in the exit's current directory, holds a title
// line shared by all notices and message lines of which each notice takes a fixed run.
// The programs hold no wording of their own: a notice whose file cannot be opened is not
// given at all.
#pragma once

#include <cstdint>

// ---- Constants -------------------------------------------------------------------------

// The notice file's name, without any directory.
inline constexpr char kNoticeFileName[] = "vncompck.txt";

// Areas of a reading exit. The title holds the trimmed title line; the notice text holds
// the joined message lines and its NUL, so at most kNoticeTextArea - 1 characters.
inline constexpr std::uint32_t kNoticeTitleArea = 256;
inline constexpr std::uint32_t kNoticeLineArea = 256;
inline constexpr std::uint32_t kNoticeTextArea = 255;

// Every line is read with this size: 253 characters, the LF included, and a NUL. A longer
// line is read in pieces, each of which counts as a line of its own.
inline constexpr std::uint32_t kNoticeReadSize = 254;

// ---- Reading a notice ------------------------------------------------------------------

// Reads the notice file from its start through line `lastLine` (at most; a file that ends
// early gives empty lines for the rest) and closes it again.
// `title` (`titleSize` bytes) receives line 1 without its last character. `text`
// (`textSize` bytes) receives, for each line from `firstSelected` through `lastSelected`
// (between 2 and `lastLine`), the line without its last character, copied up to a NUL
// inside the line, then one space. Trimming always removes exactly the last character read,
// whether it is the LF or not. A text longer than the area allows is cut at textSize - 1
// characters; a title likewise.
// Returns 1 when the file was read, 0 when it cannot be opened (or a size is 0 or an area
// null): the areas are then untouched.
std::int32_t ReadNotice(std::uint32_t lastLine, std::uint32_t firstSelected,
                        std::uint32_t lastSelected, char* title, std::uint32_t titleSize,
                        char* text, std::uint32_t textSize);
