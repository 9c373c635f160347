// Text files in the text mode of the programs' original system.
//
// Reading: a line ends with LF; a CR directly before the LF belongs to the line end and is
// delivered as nothing (the line reads with a bare LF), while a CR anywhere else is text. A
// byte 0x1A that is the very last byte of the file marks the end and is not read; a 0x1A
// anywhere else is text. Bytes are taken as they stand: no character conversion.
// Appending: every LF written becomes CR LF, and when the file ends with 0x1A that byte is
// removed before the first write (a file opened and closed without a write keeps it).
// Names are drive-letter paths (see drives.h). Every result is 0 for success or an errno
// value (kDriveNotReady for an unmapped drive).
#pragma once

#include <cstdint>

// An open text file; belongs to whoever opened it until TextFileClose.
struct TextFile;

// Result of TextFileReadLine when the file has no character left to give.
inline constexpr int kTextFileEnd = -1;

// Opens the regular file `path` for reading. A directory gives EISDIR, any other kind of
// file (a device, a pipe) EINVAL; such a file is never read.
int TextFileOpenRead(const char* path, TextFile** file);

// Reads the next line the way a size-limited line read does: at most size-1 characters,
// stopping after the LF. A line longer than that is read in pieces; the rest of the line,
// which may be its LF alone, is what the next call gives. The characters and a NUL go into
// `area`; *length (when not null) becomes the count of characters, so NUL bytes inside
// the line stay visible to the caller. A CR LF pair counts as one character, the LF, so a
// line of size-2 characters and its CR LF still arrive in one piece.
// Returns 0 with at least one character; kTextFileEnd at the end of the file, with `area`
// and *length untouched. A size of 1 gives the empty text and 0 without reading. EINVAL for
// a size of 0 or a null file or area; EBADF for a file opened for appending. A read error
// ends the line where it happened: the characters before it are given first, and the error
// is the result of the next call.
int TextFileReadLine(TextFile* file, char* area, std::uint32_t size, std::uint32_t* length);

// Opens `path` for appending, creating it (mode 0666 less the umask) when it does not exist.
// Every write goes to the end of the file, also when another process appends meanwhile.
int TextFileOpenAppend(const char* path, TextFile** file);

// Appends `length` bytes, each LF written as CR LF, in one write where the system allows.
// Before the first write to the file, a final 0x1A is removed. EBADF for a file opened for
// reading.
int TextFileWrite(TextFile* file, const char* bytes, std::uint32_t length);

// Closes the file and releases the handle; null is ignored. Returns 0 or the errno of
// close (a late write error can show up here).
int TextFileClose(TextFile* file);
