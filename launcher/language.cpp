// The language table. Switch letters are lower case and case-sensitive; mind that "c" is
// Traditional Chinese and "t" Simplified Chinese, and that "e" is Spanish: English has no
// letter of its own and is what any unlisted letter selects.
#include "language.h"

#include "install.h"

std::int32_t iLangBase = kLangEnglish;

namespace {

struct Language {
    std::int32_t base;
    char letter; // '\0': none of its own
    const char* folder;
};

constexpr Language kLanguages[] = {
    {kLangEnglish, '\0', "\\En_US"},
    {kLangFrench, 'f', "\\Fr_FR"},
    {kLangGerman, 'd', "\\De_DE"},
    {kLangSpanish, 'e', "\\Es_ES"},
    {kLangJapanese, 'j', "\\Ja_JP"},
    {kLangItalian, 'i', "\\It_IT"},
    {kLangSimplifiedChinese, 't', "\\Zh_CN"},
    {kLangKorean, 'k', "\\Ko_KR"},
    {kLangBrazilianPortuguese, 'p', "\\Pt_BR"},
    {kLangTraditionalChinese, 'c', "\\Zh_TW"},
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
