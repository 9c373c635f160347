// Locale names look like language[_territory][.codeset][@modifier]. Only the language and,
// for Chinese, the territory count: Taiwan, Hong Kong and Macau write traditional
// characters, every other Chinese locale simplified ones.
#include "localepick.h"

#include "environment.h"

#include <cstring>
#include <string>

namespace {

struct LocaleLanguage {
    const char* language; // the locale's language, lower case
    const char* name;     // the dialog's language name
};

constexpr LocaleLanguage kLocaleLanguages[] = {
    {"fr", "French"},  {"de", "German"}, {"es", "Spanish"},    {"ja", "Japanese"},
    {"it", "Italian"}, {"ko", "Korean"}, {"pt", "Portuguese"}, {"zh", "Chinese"},
};

constexpr const char* kTraditionalTerritories[] = {"tw", "hk", "mo"};

// The part of `text` up to the first of `stops`, lower-cased (ASCII only).
std::string Lower(const char* text, const char* stops) {
    std::string out;
    for (const char* p = text; *p != '\0' && std::strchr(stops, *p) == nullptr; ++p) {
        const char c = *p;
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

} // namespace

const char* CurrentMessageLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = EnvironmentLookup(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return nullptr;
}

const char* LanguageNameFromLocale(const char* locale) {
    if (locale == nullptr) {
        return nullptr;
    }
    const std::string language = Lower(locale, "_.@");
    for (const LocaleLanguage& row : kLocaleLanguages) {
        if (language != row.language) {
            continue;
        }
        if (language == "zh") {
            const char* underscore = std::strchr(locale, '_');
            const char* dot = std::strpbrk(locale, ".@");
            if (underscore != nullptr && (dot == nullptr || underscore < dot)) {
                const std::string territory = Lower(underscore + 1, ".@");
                for (const char* traditional : kTraditionalTerritories) {
                    if (territory == traditional) {
                        return "ChineseT";
                    }
                }
            }
        }
        return row.name;
    }
    return nullptr;
}
