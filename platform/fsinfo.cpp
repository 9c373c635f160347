// The file system that serves a drive: the pinned name, or the type of the mount that
// serves the drive's directory. The record is built completely before a byte of the
// caller's area is written, so a failed query leaves the area as it was.
#include "fsinfo.h"

#include "drives.h"
#include "environment.h"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The record's numbers are stored as the host holds them.
static_assert(std::endian::native == std::endian::little, "the record is little-endian");

namespace {

constexpr char kMountTable[] = "/proc/self/mountinfo";

// The name pinned for drive `index` in TOVIX_DRIVE_FS. False when none is pinned.
bool PinnedName(int index, std::string* name) {
    const char* text = EnvironmentLookup("TOVIX_DRIVE_FS");
    std::string_view rest = text != nullptr ? text : "";
    int entryIndex = 0;
    std::string_view pinned;
    while (NextDriveEntry(&rest, &entryIndex, &pinned)) {
        if (entryIndex == index && !pinned.empty()) {
            name->assign(pinned);
            return true;
        }
    }
    return false;
}

} // namespace

int QueryFileSystemAttachment(const char* device, std::uint32_t ordinal, std::uint32_t level,
                              void* record, std::uint32_t* length) {
    (void)ordinal; // names the item only at the levels that list attachments
    if (device == nullptr || record == nullptr || length == nullptr ||
        level != kAttachByDeviceName) {
        return EINVAL;
    }
    const int index = DriveLetterIndex(device[0]);
    if (index < 0 || device[1] != ':' || device[2] != '\0') {
        return EINVAL;
    }
    const std::string dir = DriveDirectory(device[0]);
    if (dir.empty()) {
        return kDriveNotReady;
    }

    std::string driver;
    std::uint16_t itemType = kAttachLocalDrive;
    if (!PinnedName(index, &driver)) {
        char* real = realpath(dir.c_str(), nullptr);
        if (real == nullptr) {
            return errno;
        }
        bool remote = false;
        int rc = QueryMountType(kMountTable, real, &driver, &remote);
        free(real);
        if (rc != 0) {
            return rc;
        }
        if (remote) {
            itemType = kAttachRemoteDrive;
        }
    }

    const char deviceName[3] = {static_cast<char>('A' + index), ':', '\0'};
    FsAttachRecord built = {};
    const std::size_t used =
        offsetof(FsAttachRecord, names) + sizeof deviceName + driver.size() + 1;
    if (driver.size() > sizeof built.names - sizeof deviceName - 1 || used > *length) {
        return ERANGE;
    }
    built.itemType = itemType;
    built.deviceNameLength = 2;
    built.driverNameLength = static_cast<std::uint16_t>(driver.size());
    built.attachDataLength = 0;
    std::memcpy(built.names, deviceName, sizeof deviceName);
    std::memcpy(built.names + sizeof deviceName, driver.c_str(), driver.size() + 1);
    std::memcpy(record, &built, used);
    *length = static_cast<std::uint32_t>(used);
    return 0;
}
