// Resource identifiers of the setup launcher.
//
// The language bases double as resource keys: the texts of one language are the string
// keys base+1 to base+14, and each base selects the language's folder on the medium.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kLangEnglish = 5000;
inline constexpr std::int32_t kLangFrench = 6000;
inline constexpr std::int32_t kLangGerman = 7000;
inline constexpr std::int32_t kLangSpanish = 8000;
inline constexpr std::int32_t kLangJapanese = 9000;
inline constexpr std::int32_t kLangItalian = 10000;
inline constexpr std::int32_t kLangSimplifiedChinese = 11000;
inline constexpr std::int32_t kLangKorean = 12000;
inline constexpr std::int32_t kLangBrazilianPortuguese = 13000;
inline constexpr std::int32_t kLangTraditionalChinese = 14000;

inline constexpr std::uint32_t kDialogLanguage = 100; // the language selection dialog
inline constexpr std::uint32_t kBitmapProduct = 325;  // the product picture
