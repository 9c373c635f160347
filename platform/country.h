// Country information: the language and territory in force for the process, from its locale
// environment. A locale name reads language[_territory][.codeset][@modifier]; the locale in
// force for messages is the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
#pragma once

struct CountryInfo {
    char language[16];  // lower case (ASCII), "" when no locale is set or the part is too long
    char territory[16]; // lower case (ASCII), "" when the locale names none
};

// The country information of the locale in force for messages. Returns 0; EINVAL for a null
// argument. Without a locale both parts are empty.
int CountryQuery(CountryInfo* info);

// The country information of the locale name `locale` (null reads as no locale).
void CountryFromLocale(const char* locale, CountryInfo* info);
