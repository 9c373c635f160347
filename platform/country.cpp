// Country information on a Linux host: the language and territory read from the locale
// environment.
#include "country.h"

#include "environment.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// Copies the part of `text` up to the first of `stops`, lower-cased, into `area`; an empty
// part when it does not fit (no language or territory name is that long). Gives the first
// byte after the part.
template <std::size_t N>
const char* TakePart(const char* text, const char* stops, char (&area)[N]) {
    std::size_t length = 0;
    const char* at = text;
    for (; *at != '\0' && std::strchr(stops, *at) == nullptr; ++at) {
        if (length + 1 < N) {
            const char c = *at;
            area[length] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        ++length;
    }
    area[length < N ? length : 0] = '\0';
    return at;
}

} // namespace

void CountryFromLocale(const char* locale, CountryInfo* info) {
    info->language[0] = '\0';
    info->territory[0] = '\0';
    if (locale == nullptr) {
        return;
    }
    const char* after = TakePart(locale, "_.@", info->language);
    if (*after == '_') {
        TakePart(after + 1, ".@", info->territory);
    }
}

int CountryQuery(CountryInfo* info) {
    if (info == nullptr) {
        return EINVAL;
    }
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = EnvironmentLookup(variable);
        if (value != nullptr && value[0] != '\0') {
            locale = value;
            break;
        }
    }
    CountryFromLocale(locale, info);
    return 0;
}
