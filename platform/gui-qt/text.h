// Text as the window system gives it to the toolkit and takes it back: labels in the
// toolkit's mnemonic spelling, and window texts copied into a caller's area.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Copies `text` into `buffer` as the loader's string functions do: NUL-terminated, cut at
// a UTF-8 character boundary. Gives the bytes copied.
std::int32_t CopyText(const std::string& text, std::int32_t size, char* buffer);

// A label with "~" as the mnemonic marker, in Qt's spelling ("&", a literal "&" doubled).
QString Label(const std::string& text);
