// The language the user's locale asks for, to preselect it in the language dialog.
#pragma once

struct CountryInfo;

// The language name of the dialog's name table ("French", "Chinese", "ChineseT", ...) that
// the country information asks for, or nullptr: for English, no locale and an unknown
// language alike, since English needs no pick. Chinese is Traditional for the territories
// that write it (Taiwan, Hong Kong, Macau), Simplified for every other.
const char* LanguageNameFromCountry(const CountryInfo& country);

// The radio-table row of the language the user's locale names, or -1 for none.
int PreselectedRow();
