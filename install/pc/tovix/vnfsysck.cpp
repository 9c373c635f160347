// VNFSYSCK: warns when the drive that the installation targets is served by a file system
// other than HPFS and JFS.
//
// The drive is the first two characters of KPXIFILEDIR. Any driver name other than exactly
// "HPFS" or "JFS", the empty name of a drive that cannot be queried included, brings the
// file-system notice of the notice file in a message box; there is no non-interactive form.
// Exit code 1 when the notice was due, whether or not it could be shown; 0 otherwise, also
// when KPXIFILEDIR is absent. No argument is read.
#include "fsinfo.h"
#include "gui.h"
#include "instvar.h"
#include "notice.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kLastLine = 9;    // lines 1 to 9 are read
constexpr std::uint32_t kMessageLine = 9; // the notice's only message line

// The driver names that need no notice.
constexpr const char* kAcceptedDrivers[] = {"HPFS", "JFS"};

// The driver name of a filled record: the NUL-terminated text at offset 9 plus the device
// name's length. A record whose offset or text would run past its end names no driver.
const char* DriverName(const FsAttachRecord& record) {
    static const char kNone[] = "";
    const auto* bytes = reinterpret_cast<const char*>(&record);
    const std::size_t offset = 9 + std::size_t{record.deviceNameLength};
    if (offset >= sizeof record ||
        std::memchr(bytes + offset, 0, sizeof record - offset) == nullptr) {
        return kNone;
    }
    return bytes + offset;
}

bool IsAcceptedDriver(const char* name) {
    for (const char* accepted : kAcceptedDrivers) {
        if (std::strcmp(name, accepted) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main() {
    const std::uintptr_t anchor = GuiInitialize(0);
    const std::uintptr_t queue = GuiCreateQueue(anchor, 0);
    const GuiHandle owner = QueryOwnerWindow();

    int exitCode = 0;
    // Only the first two characters count, so a value too long to arrive whole still names
    // its drive: it is used as it arrived, cut.
    char value[256] = {};
    std::uint32_t size = kExitValueLimit;
    if (QueryInstallVar("KPXIFILEDIR", value, &size) != 0) {
        value[2] = '\0';
        FsAttachRecord record;
        std::memset(&record, 0, sizeof record);
        std::uint32_t length = sizeof record;
        QueryFileSystemAttachment(value, 0, kAttachByDeviceName, &record, &length);
        if (!IsAcceptedDriver(DriverName(record))) {
            char title[kNoticeTitleArea];
            char text[kNoticeTextArea] = {};
            if (ReadNotice(kLastLine, kMessageLine, kMessageLine, title, sizeof title, text,
                           sizeof text) != 0) {
                GuiMessageBox(kGuiDesktop, owner, text, title, 0, kBoxOk | kBoxIconStop);
            }
            exitCode = 1;
        }
    }

    GuiDestroyQueue(queue);
    GuiTerminate(anchor);
    return exitCode;
}
