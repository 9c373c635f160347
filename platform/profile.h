// Profile files: texts stored under an application name and a key.
//
// A profile is a text file of "[application]" lines and "key=value" lines. Names are
// case-sensitive; a value is taken byte for byte up to its line end (LF, CR LF, or the end
// of the file with or without a CR), with no escapes and no trimming; "key=value" splits at
// the first '='. Lines starting with ';' are comments; lines without '=', and entries before
// the first application, are skipped. The first occurrence of a key in an application
// counts; a later "[application]" line of the same name continues it. A missing or
// unreadable file reads as empty. The user profile is TOVIX_USER_PROFILE, by default
// $XDG_CONFIG_HOME/tovix/user.ini (~/.config/tovix/user.ini); the system profile is
// TOVIX_SYSTEM_PROFILE, by default /etc/tovix/system.ini.
#pragma once

#include <cstdint>

// An open profile. The null handle stands for the user and the system profile together
// (the user profile is asked first); both are read afresh at every query.
using ProfileHandle = std::uintptr_t;
inline constexpr ProfileHandle kProfileBoth = 0;

// Opens the profile file `path` (a drive-letter path, see drives.h) and reads it whole.
// Gives the null handle when the file cannot be read. Handles are never reused: a closed or
// unknown handle reads as an empty profile.
ProfileHandle ProfileOpen(const char* path);

// Closes a handle from ProfileOpen; the null handle is ignored. Returns 0.
int ProfileClose(ProfileHandle profile);

// Looks up `key` of `application` in `profile`. Copies the value, or `fallback` when there is
// none (the empty text when `fallback` is null), into `area`: at most size-1 bytes and a NUL
// (nothing when size is 0). Returns the full length of that text without its NUL, so a
// result of `size` or more tells the caller that the text was cut.
std::uint32_t ProfileQueryText(ProfileHandle profile, const char* application, const char* key,
                               const char* fallback, char* area, std::uint32_t size);

// ProfileQueryText on the user profile alone.
std::uint32_t ProfileQueryUserText(const char* application, const char* key, const char* fallback,
                                   char* area, std::uint32_t size);
