// The file system that serves a drive (see drives.h for the drive map).
//
// The name a drive reports is, in this order: the entry for its letter in TOVIX_DRIVE_FS
// ("X=NAME" entries separated by ';', letters case-insensitive, NAME taken as given; for
// images, shares and tests), else the type of the mount that serves the drive's directory,
// in upper case ("ext4" gives "EXT4"). An entry of another form, or with an empty NAME, is
// ignored; of two entries for one letter the first counts. Both are read at every call.
#pragma once

#include <cstdint>
#include <string>

// ---- Constants -------------------------------------------------------------------------

// The one information level served: the attachment of a drive, asked for by its name.
inline constexpr std::uint32_t kAttachByDeviceName = 1;

// Kinds of attached item, as the record's first field gives them.
inline constexpr std::uint16_t kAttachLocalDrive = 3;
inline constexpr std::uint16_t kAttachRemoteDrive = 4; // a network file system

// ---- Records ---------------------------------------------------------------------------

// The attachment record, 776 bytes. Numbers are little-endian 16-bit. `names` holds, without
// gaps: the device name ("C:") and its NUL, the driver name and its NUL, then the driver's
// attach data (none on this system). The driver name therefore starts at offset
// 9 + deviceNameLength.
struct FsAttachRecord {
    std::uint16_t itemType;
    std::uint16_t deviceNameLength; // without the NUL
    std::uint16_t driverNameLength; // without the NUL
    std::uint16_t attachDataLength;
    unsigned char names[768];
};
static_assert(sizeof(FsAttachRecord) == 776);
static_assert(__builtin_offsetof(FsAttachRecord, itemType) == 0);
static_assert(__builtin_offsetof(FsAttachRecord, deviceNameLength) == 2);
static_assert(__builtin_offsetof(FsAttachRecord, driverNameLength) == 4);
static_assert(__builtin_offsetof(FsAttachRecord, attachDataLength) == 6);
static_assert(__builtin_offsetof(FsAttachRecord, names) == 8);

// ---- Query -----------------------------------------------------------------------------

// Fills `record` (*length bytes) with the attachment of the drive `device`: a letter (either
// case) and a colon, nothing more. `ordinal` is not used at this level. On success *length
// becomes the bytes written; the rest of the area is untouched.
// Returns 0; EINVAL when `device` is no drive name, `level` is not kAttachByDeviceName or
// an argument is null; kDriveNotReady for an unmapped drive; ERANGE when *length is too
// small for the record; or the errno of looking the drive's directory or the mount table
// up. On every failure nothing is written, so a zero-filled area stays all zero.
int QueryFileSystemAttachment(const char* device, std::uint32_t ordinal, std::uint32_t level,
                              void* record, std::uint32_t* length);

// ---- Mount table (host side) -----------------------------------------------------------

// The upper-cased type of the mount that serves the absolute host path `path` (symbolic
// links resolved beforehand by the caller), as the mount table `table` (the format of
// /proc/self/mountinfo) gives it: the mount whose mount point is the longest ancestor of
// `path`, compared by whole components; of several mounts on one point the last one
// mounted. *remote tells whether it is a network file system.
// Returns 0, ENOENT when no mount holds the path, or the errno of reading the table.
int QueryMountType(const char* table, const char* path, std::string* type, bool* remote);
