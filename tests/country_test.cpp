// The country information of the locale: the language and territory read from a locale
// name, and the locale in force for messages (the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty), as the launcher's preselection reads them into the language
// dialog's names and rows.
#include "country.h"
#include "localepick.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

TEST(Country, LanguageFromTheLocaleName) {
    struct Row {
        const char* locale;
        const char* name; // nullptr: no pick
    };
    const Row rows[] = {
        {"fr_FR.UTF-8", "French"},
        {"fr", "French"},
        {"fr_CA", "French"},
        {"de_DE@euro", "German"},
        {"de_CH.UTF-8", "German"},
        {"es_MX", "Spanish"},
        {"ja_JP.eucJP", "Japanese"},
        {"it_IT", "Italian"},
        {"ko_KR.UTF-8", "Korean"},
        {"pt_BR", "Portuguese"},
        {"pt_PT.UTF-8", "Portuguese"},
        {"zh_CN.UTF-8", "Chinese"},
        {"zh_SG", "Chinese"},
        {"zh", "Chinese"},
        {"zh.UTF-8", "Chinese"},
        {"zh_TW.UTF-8", "ChineseT"},
        {"zh_HK", "ChineseT"},
        {"zh_MO.Big5@x", "ChineseT"},
        {"ZH_tw", "ChineseT"},
        {"zh_TWN", "Chinese"},
        {"en_US.UTF-8", nullptr},
        {"en", nullptr},
        {"C", nullptr},
        {"C.UTF-8", nullptr},
        {"POSIX", nullptr},
        {"", nullptr},
        {"frr_DE", nullptr},
        {"f", nullptr},
        {"x_TW", nullptr},
        {nullptr, nullptr},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        CountryInfo country;
        CountryFromLocale(rows[i].locale, &country);
        const char* got = LanguageNameFromCountry(country);
        EXPECT_STREQ(got, rows[i].name)
            << "row " << i << ": " << (rows[i].locale ? rows[i].locale : "null");
    }
}

TEST(Country, FirstSetOfLcAllLcMessagesLang) {
    struct Row {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int row; // radio-table row, -1 none
    };
    const Row rows[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 2}, {nullptr, "ja_JP", "de_DE", 4},
        {"it_IT", "ja_JP", "de_DE", 5},       {"", "", "ko_KR", 7}, // empty values are passed over
        {"C", "fr_FR", "fr_FR", -1},                                // LC_ALL=C decides: no pick
        {nullptr, nullptr, "zh_TW", 9},       {nullptr, nullptr, "zh_CN", 6},
        {nullptr, nullptr, "pt_BR", 8},       {nullptr, nullptr, "es_ES", 3},
        {nullptr, nullptr, "fr_BE", 1},       {nullptr, nullptr, "en_GB", -1},
        {nullptr, nullptr, nullptr, -1},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ScopedEnv all("LC_ALL", rows[i].lcAll);
        ScopedEnv messages("LC_MESSAGES", rows[i].lcMessages);
        ScopedEnv lang("LANG", rows[i].lang);
        EXPECT_EQ(PreselectedRow(), rows[i].row) << "row " << i;
    }
}

} // namespace
