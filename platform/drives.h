// Drive-letter paths on a Linux host.
//
// The programs speak the paths of their original system: "E:\TOVIX\Fr_FR\install.exe",
// "\vnt.ini", "work\vnt.smp". This unit is the one place where such a path becomes a host
// path. Drives are data: the drive map TOVIX_DRIVES holds "X=DIR" entries separated by ';'
// (DIR absolute, letters case-insensitive); drive C is "/" unless the map names it. An entry
// of another form or with a relative DIR is ignored; of two entries for one letter the first
// counts. The map is read at every call. An unmapped letter is a drive that is not ready:
// every service on it fails cleanly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Result of every service on a drive that is not mapped ("drive not ready").
inline constexpr int kDriveNotReady = 6; // ENXIO

// 0 for A or a, ... 25 for Z or z; -1 for anything else.
int DriveLetterIndex(char c);

// One entry of a drive list such as TOVIX_DRIVES or TOVIX_DRIVE_FS: "X=VALUE" entries
// separated by ';'. Takes the next entry of the form "X=..." with X a drive letter off the
// front of *rest, skipping entries of any other form, and gives its letter's index and its
// VALUE (possibly empty). False when no such entry is left.
bool NextDriveEntry(std::string_view* rest, int* index, std::string_view* value);

// The host directory of drive `letter` (A-Z, either case), without a trailing slash except
// for "/". Empty when the drive is not mapped.
std::string DriveDirectory(char letter);

// Translates a drive-letter path into a host path. Both '\' and '/' separate components;
// "." and ".." are resolved within the drive, so no path leaves its drive's directory.
//   "X:\a\b" -> DIR(X)/a/b      "\a" -> DIR(current drive)/a
//   "a\b"    -> a/b (relative to the working directory)
//   "X:a"    -> the current directory of drive X, then a (the root of X unless X is the
//               current drive)
// Repeated separators collapse; ".." at a drive's root stays at the root. A relative path
// stays relative: its leading ".." components are kept, "" stays "" and a path that
// resolves to nothing becomes ".".
// Returns 0 and the host path, or kDriveNotReady when the drive is not mapped (or there is
// no current drive for a path that needs one); EINVAL for a null argument.
int PathToHost(const char* path, std::string* host);

// The current drive: the mapped drive whose directory is the longest prefix of the working
// directory. Gives 1 for A, 2 for B and so on. Returns 0, or kDriveNotReady when no mapped
// drive holds the working directory; EINVAL for a null argument.
int QueryCurrentDrive(std::uint32_t* drive);

// The current directory of the current drive: the working directory below the drive's
// directory, with backslashes and no leading backslash ("" at the drive's root). Writes the
// text and its NUL into `area` when it fits `*size` bytes; `*size` becomes the length needed
// including the NUL. Returns 0, kDriveNotReady, or ERANGE (34) when the area is too small
// (the area then holds the empty text if it has room for it); EINVAL for a null size, or a
// null area with a size other than 0.
int QueryCurrentDirectory(char* area, std::uint32_t* size);
