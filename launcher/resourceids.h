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

// The controls of the language selection dialog. The push buttons' ids are the commands
// they give (kGuiCommandOk and kGuiCommandCancel).
inline constexpr std::uint16_t kIdNext = 1;
inline constexpr std::uint16_t kIdCancel = 2;
inline constexpr std::uint16_t kIdLanguageGroup = 202; // the group box "Language Selection"
inline constexpr std::uint16_t kIdPicturePane = 1020;  // where bitmap 325 is drawn
inline constexpr std::uint16_t kIdEnglish = 1000;      // the radio buttons, 1000 to 1009
inline constexpr std::uint16_t kIdFrench = 1001;
inline constexpr std::uint16_t kIdGerman = 1002;
inline constexpr std::uint16_t kIdJapanese = 1003;
inline constexpr std::uint16_t kIdSpanish = 1004;
inline constexpr std::uint16_t kIdItalian = 1005;
inline constexpr std::uint16_t kIdSimplifiedChinese = 1006;
inline constexpr std::uint16_t kIdKorean = 1007;
inline constexpr std::uint16_t kIdPortuguese = 1008;
inline constexpr std::uint16_t kIdTraditionalChinese = 1009;
