// File services on drive-letter paths (see drives.h). Every result is 0 for success or an
// errno value (kDriveNotReady for an unmapped drive). Names are full or relative
// drive-letter paths; nothing is held open between calls.
#pragma once

// 0 when an entry of that name exists (a directory included); else the errno of the
// failed query (ENOENT for a missing entry).
int FileStatus(const char* path);

// Gives the file `from` the name `to`. Never replaces: when `to` exists the call fails with
// EEXIST and moves nothing. On a file system that cannot rename without replacing, a file
// is moved by a new link and the removal of the old name (a directory then cannot move).
int FileRename(const char* from, const char* to);

// Deletes the file `path`. A directory is not deleted (EISDIR).
int FileDelete(const char* path);

// Copies the regular file `from` onto `to`, replacing `to` if it exists. Crash-safe: the
// bytes go to a temporary file in the target's directory, which is flushed, renamed over the
// target and followed by a flush of the directory, so at every moment `to` is either the
// complete old file or the complete new one. The copy takes the source's permission bits.
// Only the permission bits (0777) are handed on, never set-user or set-group bits.
// Fails without touching anything when source and target are the same file under any name,
// a hard link included (EINVAL), when the target is a directory (EISDIR), or when the source
// is not a regular file (EISDIR for a directory, else EINVAL; a device or pipe is never
// opened). Any other failure (a full disk, say) leaves no temporary file and the target as it
// was. An I/O error of the final directory flush is returned although the target already is
// the new file: the caller then keeps its source, as the rename may not be on the disk yet.
int FileCopyReplace(const char* from, const char* to);
