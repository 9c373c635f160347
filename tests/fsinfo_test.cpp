// The file-system query of a drive: the attachment record's bytes, pinned names, the real
// mounts, and the mount table read for a path.
#include "drives.h"
#include "fsinfo.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/vfs.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

using namespace std::string_literals;

namespace {

constexpr long kTmpfsMagic = 0x01021994;

// The upper-cased type of the mount serving `path`, as the system's own tool sees it, or ""
// when the tool is not there.
std::string TypeByTool(const std::string& path) {
    if (!PathExists("/usr/bin/findmnt")) {
        return "";
    }
    RunResult result = RunProgram({"/usr/bin/findmnt", "-n", "-o", "FSTYPE", "-T", path});
    std::string text = result.out;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    text = text.substr(text.rfind('\n') + 1); // of several mounts on one point, the top one
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The record a query gives for `device`, as bytes; empty when the query failed.
struct Query {
    int rc;
    std::string bytes; // the bytes written, *length of them
};

Query Attach(const char* device, std::uint32_t length = 776) {
    unsigned char area[800];
    std::memset(area, 0xCC, sizeof area);
    std::uint32_t size = length;
    int rc = QueryFileSystemAttachment(device, 0, kAttachByDeviceName, area, &size);
    std::size_t written = 0;
    while (written < sizeof area && area[written] != 0xCC) {
        ++written;
    }
    if (rc != 0) {
        EXPECT_EQ(written, 0u) << "a failed query wrote into the area";
        EXPECT_EQ(size, length);
        return {rc, ""};
    }
    EXPECT_EQ(written, size) << "the query wrote other than it said";
    return {rc, std::string(reinterpret_cast<const char*>(area), written)};
}

TEST(FsInfo, RecordBytes) {
    ScopedEnv pins("TOVIX_DRIVE_FS", "C=JFS;D=HPFS");
    TempDir d;
    ScopedEnv drives("TOVIX_DRIVES", ("D=" + d.path).c_str());
    const std::string jfs = "\x03\x00\x02\x00\x03\x00\x00\x00"
                            "C:\0JFS\0"s;
    EXPECT_EQ(Attach("C:").bytes, jfs);
    EXPECT_EQ(Attach("c:").bytes, jfs); // the letter in either case; the record says C:
    EXPECT_EQ(Attach("D:").bytes, "\x03\x00\x02\x00\x04\x00\x00\x00"
                                  "D:\0HPFS\0"s);
    // The record must fit: 15 bytes for C:.
    EXPECT_EQ(Attach("C:", 15).bytes, jfs);
    EXPECT_EQ(Attach("C:", 14).rc, ERANGE);
}

TEST(FsInfo, PinnedNames) {
    struct Row {
        std::string pins;
        const char* drive;
        std::string driver; // "*": the type of the real mount; "": the query fails
    };
    const Row rows[] = {
        {"C=JFS", "C:", "JFS"},
        {"c=HPFS", "C:", "HPFS"}, // letters in either case
        {"C=jfs", "C:", "jfs"},   // the name as given
        {"D=JFS;C=FAT", "C:", "FAT"},
        {"C=FAT;C=JFS", "C:", "FAT"}, // the first entry counts
        {"C=;D=JFS", "C:", "*"},      // an empty name is no entry
        {"CJFS;C", "C:", "*"},        // nor are other forms
        {";;C=A B;", "C:", "A B"},
        {"C=" + std::string(764, 'N'), "C:", std::string(764, 'N')}, // fills the record
        {"C=" + std::string(765, 'N'), "C:", ""}, // cannot fit the record: the query fails
    };
    const std::string real = TypeByTool("/");
    int row = 0;
    for (const Row& pin : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        ScopedEnv pins("TOVIX_DRIVE_FS", pin.pins.c_str());
        Query query = Attach(pin.drive);
        if (pin.driver.empty()) {
            EXPECT_EQ(query.rc, ERANGE);
            continue;
        }
        ASSERT_EQ(query.rc, 0);
        const std::string driver = query.bytes.substr(11, query.bytes.size() - 12);
        if (pin.driver == "*") {
            EXPECT_FALSE(driver.empty());
            if (!real.empty()) {
                EXPECT_EQ(driver, real);
            }
        } else {
            EXPECT_EQ(driver, pin.driver);
        }
    }
}

TEST(FsInfo, FailuresWriteNothing) {
    TempDir d;
    ScopedEnv pins("TOVIX_DRIVE_FS", "C=JFS;Q=JFS");
    ScopedEnv drives("TOVIX_DRIVES", ("M=" + d.path + "/missing").c_str());
    struct Row {
        const char* device;
        int rc;
    };
    const Row rows[] = {
        {"", EINVAL},     {"C", EINVAL},  {"\\\\", EINVAL},       {"1:", EINVAL},
        {"C:\\", EINVAL}, {"CC", EINVAL}, {"Q:", kDriveNotReady}, // a pin makes no drive
        {"M:", ENOENT},                                           // its folder is gone
    };
    int row = 0;
    for (const Row& failure : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        EXPECT_EQ(Attach(failure.device).rc, failure.rc);
    }
    unsigned char area[776] = {};
    std::uint32_t length = sizeof area;
    EXPECT_EQ(QueryFileSystemAttachment("C:", 0, 2, area, &length), EINVAL);
    EXPECT_EQ(QueryFileSystemAttachment(nullptr, 0, 1, area, &length), EINVAL);
    EXPECT_EQ(QueryFileSystemAttachment("C:", 0, 1, nullptr, &length), EINVAL);
    EXPECT_EQ(QueryFileSystemAttachment("C:", 0, 1, area, nullptr), EINVAL);
}

TEST(FsInfo, RealMounts) {
    struct statfs shm;
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != kTmpfsMagic) {
        GTEST_SKIP() << "/dev/shm is no tmpfs here";
    }
    TempDir d;
    ScopedEnv drives("TOVIX_DRIVES", ("M=/dev/shm;N=" + d.path + ";R=/").c_str());
    Query shmQuery = Attach("M:");
    ASSERT_EQ(shmQuery.rc, 0);
    EXPECT_EQ(shmQuery.bytes, "\x03\x00\x02\x00\x05\x00\x00\x00"
                              "M:\0TMPFS\0"s);
    const std::string root = TypeByTool("/");
    Query rootQuery = Attach("R:");
    ASSERT_EQ(rootQuery.rc, 0);
    if (!root.empty()) {
        EXPECT_EQ(rootQuery.bytes.substr(11, rootQuery.bytes.size() - 12), root);
    }
    const std::string folder = TypeByTool(d.path);
    Query folderQuery = Attach("N:");
    ASSERT_EQ(folderQuery.rc, 0);
    if (!folder.empty()) {
        EXPECT_EQ(folderQuery.bytes.substr(11, folderQuery.bytes.size() - 12), folder);
    }
}

TEST(FsInfo, MountTable) {
    TempDir d;
    const std::string table = d.File("mountinfo");
    WriteFile(table, "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                     "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                     "30 28 8:17 / /mnt/my\\040disk rw - jfs /dev/sdb1 rw\n"
                     "31 28 8:33 / /mnt/over rw - ext4 /dev/sdc1 rw\n"
                     "32 31 8:49 / /mnt/over rw master:2 - vfat /dev/sdd1 rw\n"
                     "33 28 8:65 / /mnt/overly rw - hpfs /dev/sde1 rw\n"
                     "34 28 0:50 / /net/share rw - nfs4 server:/export rw\n"
                     "35 28 0:51 / /fuse rw - fuse.sshfs host: rw\n");
    struct Row {
        const char* path;
        int rc;
        const char* type;
        bool remote;
    };
    const Row rows[] = {
        {"/", 0, "EXT4", false},
        {"/home/user", 0, "EXT4", false},
        {"/mnt/my disk", 0, "JFS", false}, // the blank comes escaped in the table
        {"/mnt/my disk/sub/dir", 0, "JFS", false},
        {"/mnt/my", 0, "EXT4", false},
        {"/mnt/over/x", 0, "VFAT", false},   // of two mounts on one point, the later
        {"/mnt/overly/x", 0, "HPFS", false}, // whole components only
        {"/mnt/overx", 0, "EXT4", false},
        {"/net/share/a", 0, "NFS4", true},
        {"/fuse/a", 0, "FUSE.SSHFS", true},
        {"/proc/self", 0, "PROC", false},
    };
    int row = 0;
    for (const Row& mount : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        std::string type = "unset";
        bool remote = !mount.remote;
        EXPECT_EQ(QueryMountType(table.c_str(), mount.path, &type, &remote), mount.rc);
        EXPECT_EQ(type, mount.type);
        EXPECT_EQ(remote, mount.remote);
    }
    std::string type;
    bool remote = false;
    EXPECT_EQ(QueryMountType(d.File("missing").c_str(), "/", &type, &remote), ENOENT);
    WriteFile(table, "31 28 8:33 / /mnt/over rw - ext4 /dev/sdc1 rw\n");
    EXPECT_EQ(QueryMountType(table.c_str(), "/home", &type, &remote), ENOENT); // no root
    EXPECT_EQ(QueryMountType(table.c_str(), "relative", &type, &remote), EINVAL);
}

} // namespace
