// The launcher's languages: the table of bases, switch letters and medium folders, the
// language dialog's tables that follow the same ten languages (its radio buttons, the names
// a locale is matched against, where a language block's texts go), and the language chosen
// for this process.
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

// The radio table: which language base each radio button stands for, in search order.
struct RadioRow {
    std::uint16_t radioId;
    std::int32_t base;
};
inline constexpr int kRadioCount = 10;
extern const RadioRow aRadios[kRadioCount];

// The language names, in radio-table order, that a preselection is matched against
// (exactly, case-sensitively): "English" ... "Chinese" (simplified), "Korean", "Portuguese",
// "ChineseT" (traditional).
extern const char* const apszLanguageNames[kRadioCount];

// Where the texts base+1 to base+14 of a language block go, in key order: the title
// (kBlockTitle), then control ids.
inline constexpr std::uint16_t kBlockTitle = 0;
inline constexpr int kBlockTextCount = 14;
extern const std::uint16_t kBlockTargets[kBlockTextCount];
