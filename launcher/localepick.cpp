// The locale's language, matched against the dialog's language names.
#include "localepick.h"

#include "country.h"
#include "language.h"

#include <cstring>

namespace {

struct LocaleLanguage {
    const char* language; // the locale's language, lower case
    const char* name;     // the dialog's language name
};

// There is no "en" row, so English, like any language not listed here, gives nullptr and leaves
// the dialog's own English check in place.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"fr", "French"},  {"de", "German"}, {"es", "Spanish"},    {"ja", "Japanese"},
    {"it", "Italian"}, {"ko", "Korean"}, {"pt", "Portuguese"}, {"zh", "Chinese"},
};

constexpr const char* kTraditionalTerritories[] = {"tw", "hk", "mo"};

} // namespace

const char* LanguageNameFromCountry(const CountryInfo& country) {
    for (const LocaleLanguage& row : kLocaleLanguages) {
        if (std::strcmp(country.language, row.language) != 0) {
            continue;
        }
        // Only Chinese looks at the territory: "zh_TW.UTF-8" reaches here as "zh" and "tw" and
        // gives "ChineseT", while "zh_CN" or a bare "zh" gives "Chinese".
        if (std::strcmp(row.language, "zh") == 0) {
            for (const char* traditional : kTraditionalTerritories) {
                if (std::strcmp(country.territory, traditional) == 0) {
                    return "ChineseT";
                }
            }
        }
        return row.name;
    }
    return nullptr;
}

int PreselectedRow() {
    CountryInfo country;
    CountryQuery(&country);
    const char* name = LanguageNameFromCountry(country);
    // The row found indexes aRadios, since both tables share one order; "ChineseT", for example,
    // matches row 9, the traditional Chinese radio button.
    for (int row = 0; name != nullptr && row < kRadioCount; ++row) {
        if (std::strcmp(apszLanguageNames[row], name) == 0) {
            return row;
        }
    }
    return -1;
}
