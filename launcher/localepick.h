// The language the user's locale asks for, to preselect it in the language dialog.
#pragma once

// The locale in force for messages: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, or nullptr.
const char* CurrentMessageLocale();

// The language name of the dialog's name table ("French", "Chinese", "ChineseT", ...) that
// the locale `locale` ("fr_CA.UTF-8", "zh_TW", "de@euro") asks for, or nullptr: for English,
// C, POSIX, an unknown language and a null text alike, since English needs no pick.
const char* LanguageNameFromLocale(const char* locale);
