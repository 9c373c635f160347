// The launcher's languages: the table of bases, switch letters and medium folders, and the
// language chosen for this process.
#pragma once

#include <cstdint>

// The chosen language base, one value for the whole process: it starts as English, the
// switch or the language dialog sets it, and it is read once, when the installer host's
// path is composed. It only ever holds a base of the table.
extern std::int32_t iLangBase;

// When `argument` is a language switch ("-" or "/", the lower-case "l", then a letter),
// gives the base that its third character selects (English for a character that names no
// language, the terminating NUL included) and returns true. Returns false for a null
// argument and for anything that is not a switch; only the first three characters count.
bool LanguageFromSwitch(const char* argument, std::int32_t* base);

// The medium folder of `base` ("\Fr_FR"), English's for a value that is not in the table.
const char* LanguageFolder(std::int32_t base);

// The language tag of `base`'s texts ("fr", "ja", "zh-TW"), English's for a value that is
// not in the table.
const char* LanguageTag(std::int32_t base);
