// The language tables, all in the same order of the ten languages. Switch letters are lower case
// and case-sensitive; mind that "c" is Traditional Chinese and "t" Simplified Chinese, and that "e"
// is Spanish: English has no letter of its own and is what any unlisted letter selects.
#include "language.h"

#include "resourceids.h"

std::int32_t iLangBase = kLangEnglish;

const RadioRow aRadios[kRadioCount] = {
    {kIdEnglish, kLangEnglish},
    {kIdFrench, kLangFrench},
    {kIdGerman, kLangGerman},
    {kIdSpanish, kLangSpanish},
    {kIdJapanese, kLangJapanese},
    {kIdItalian, kLangItalian},
    {kIdSimplifiedChinese, kLangSimplifiedChinese},
    {kIdKorean, kLangKorean},
    {kIdPortuguese, kLangBrazilianPortuguese},
    {kIdTraditionalChinese, kLangTraditionalChinese},
};

const char* const apszLanguageNames[kRadioCount] = {
    "English", "French",  "German", "Spanish",    "Japanese",
    "Italian", "Chinese", "Korean", "Portuguese", "ChineseT",
};

const std::uint16_t kBlockTargets[kBlockTextCount] = {
    kBlockTitle,   kIdLanguageGroup,     kIdNext,     kIdCancel,  kIdEnglish,           kIdFrench,
    kIdGerman,     kIdSpanish,           kIdJapanese, kIdItalian, kIdSimplifiedChinese, kIdKorean,
    kIdPortuguese, kIdTraditionalChinese};

namespace {

struct Language {
    std::int32_t base;
    char letter; // '\0': none of its own
    const char* folder;
    const char* tag; // the language of its texts, as the window system names it
};

constexpr Language kLanguages[] = {
    {kLangEnglish, '\0', "\\En_US", "en"},
    {kLangFrench, 'f', "\\Fr_FR", "fr"},
    {kLangGerman, 'd', "\\De_DE", "de"},
    {kLangSpanish, 'e', "\\Es_ES", "es"},
    {kLangJapanese, 'j', "\\Ja_JP", "ja"},
    {kLangItalian, 'i', "\\It_IT", "it"},
    {kLangSimplifiedChinese, 't', "\\Zh_CN", "zh-CN"},
    {kLangKorean, 'k', "\\Ko_KR", "ko"},
    {kLangBrazilianPortuguese, 'p', "\\Pt_BR", "pt-BR"},
    {kLangTraditionalChinese, 'c', "\\Zh_TW", "zh-TW"},
};

} // namespace

bool LanguageFromSwitch(const char* argument, std::int32_t* base) {
    if (argument == nullptr || (argument[0] != '-' && argument[0] != '/') || argument[1] != 'l') {
        return false;
    }
    *base = kLangEnglish;
    for (const Language& language : kLanguages) {
        if (language.letter != '\0' && language.letter == argument[2]) {
            *base = language.base;
        }
    }
    return true;
}

const char* LanguageFolder(std::int32_t base) {
    for (const Language& language : kLanguages) {
        if (language.base == base) {
            return language.folder;
        }
    }
    return kLanguages[0].folder;
}

const char* LanguageTag(std::int32_t base) {
    for (const Language& language : kLanguages) {
        if (language.base == base) {
            return language.tag;
        }
    }
    return kLanguages[0].tag;
}
