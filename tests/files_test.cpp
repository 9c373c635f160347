#include "drives.h"
#include "files.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The names in `dir` that start with '.', other than "." and "..": left-over temporary files.
std::vector<std::string> HiddenEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name[0] == '.' && name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// Drive W is a throwaway folder; V is the same folder under another letter.
class FileTest : public ::testing::Test {
  protected:
    FileTest() : drives_("TOVIX_DRIVES", ("W=" + temp_.path + ";V=" + temp_.path).c_str()) {}
    std::string Host(const std::string& name) const { return temp_.File(name); }

    TempDir temp_;
    ScopedEnv drives_;
};

TEST_F(FileTest, StatusTellsWhatIsThere) {
    WriteFile(Host("file"), "x");
    ASSERT_EQ(0, mkdir(Host("dir").c_str(), 0700));
    struct Row {
        const char* path;
        int rc;
    };
    const Row rows[] = {
        {"W:\\file", 0},
        {"w:/dir", 0},
        {"W:\\dir\\", 0},
        {"W:\\missing", ENOENT},
        {"W:\\file\\x", ENOTDIR},
        {"Q:\\file", kDriveNotReady},
        {"", ENOENT},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        EXPECT_EQ(r.rc, FileStatus(r.path)) << "row " << row << ": " << r.path;
    }
}

TEST_F(FileTest, RenameNeverReplaces) {
    WriteFile(Host("a"), "first");
    WriteFile(Host("b"), "second");
    EXPECT_EQ(EEXIST, FileRename("W:\\a", "W:\\b"));
    EXPECT_EQ("first", ReadFile(Host("a")));
    EXPECT_EQ("second", ReadFile(Host("b")));

    EXPECT_EQ(0, FileRename("W:\\a", "W:\\c"));
    EXPECT_FALSE(PathExists(Host("a")));
    EXPECT_EQ("first", ReadFile(Host("c")));

    EXPECT_EQ(ENOENT, FileRename("W:\\a", "W:\\d"));
    EXPECT_EQ(kDriveNotReady, FileRename("Q:\\c", "W:\\d"));
    EXPECT_EQ(kDriveNotReady, FileRename("W:\\c", "Q:\\d"));
    EXPECT_EQ("first", ReadFile(Host("c")));
}

TEST_F(FileTest, DeleteRemovesFilesOnly) {
    WriteFile(Host("file"), "x");
    ASSERT_EQ(0, mkdir(Host("dir").c_str(), 0700));
    EXPECT_EQ(0, FileDelete("W:\\file"));
    EXPECT_FALSE(PathExists(Host("file")));
    EXPECT_EQ(ENOENT, FileDelete("W:\\file"));
    EXPECT_EQ(EISDIR, FileDelete("W:\\dir"));
    EXPECT_TRUE(PathExists(Host("dir")));
    EXPECT_EQ(kDriveNotReady, FileDelete("Q:\\file"));
}

TEST_F(FileTest, CopyReplacesWithTheSameBytesAndMode) {
    const std::string bytes = std::string("new\0\r\n\xff\x1a", 8) + std::string(300000, 'z');
    WriteFile(Host("source"), bytes);
    ASSERT_EQ(0, chmod(Host("source").c_str(), 0640));
    WriteFile(Host("target"), "old content");
    ASSERT_EQ(0, chmod(Host("target").c_str(), 0600));

    EXPECT_EQ(0, FileCopyReplace("W:\\source", "W:\\target"));
    EXPECT_EQ(bytes, ReadFile(Host("target")));
    EXPECT_EQ(bytes, ReadFile(Host("source")));
    struct stat st;
    ASSERT_EQ(0, stat(Host("target").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);

    EXPECT_EQ(0, FileCopyReplace("W:\\source", "W:\\fresh"));
    EXPECT_EQ(bytes, ReadFile(Host("fresh")));
    EXPECT_EQ(0, FileCopyReplace("W:\\source", "V:\\sub\\..\\fresh"));
    EXPECT_EQ(bytes, ReadFile(Host("fresh")));
    EXPECT_TRUE(HiddenEntries(temp_.path).empty());
}

TEST_F(FileTest, CopyRefusesAndTouchesNothing) {
    WriteFile(Host("source"), "source bytes");
    WriteFile(Host("target"), "target bytes");
    ASSERT_EQ(0, link(Host("source").c_str(), Host("hardlink").c_str()));
    ASSERT_EQ(0, mkdir(Host("dir").c_str(), 0700));
    ASSERT_EQ(0, mkfifo(Host("fifo").c_str(), 0600));
    struct Row {
        const char* from;
        const char* to;
        int rc;
    };
    const Row rows[] = {
        {"W:\\source", "W:\\source", EINVAL},         {"W:\\source", "w:/dir/../source", EINVAL},
        {"W:\\source", "V:\\source", EINVAL},         {"W:\\source", "W:\\hardlink", EINVAL},
        {"W:\\hardlink", "W:\\source", EINVAL},       {"W:\\source", "W:\\dir", EISDIR},
        {"W:\\missing", "W:\\target", ENOENT},        {"W:\\dir", "W:\\target", EISDIR},
        {"W:\\fifo", "W:\\target", EINVAL},           {"Q:\\source", "W:\\target", kDriveNotReady},
        {"W:\\source", "Q:\\target", kDriveNotReady}, {"W:\\source", "W:\\nodir\\target", ENOENT},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        EXPECT_EQ(r.rc, FileCopyReplace(r.from, r.to)) << "row " << row;
        EXPECT_EQ("source bytes", ReadFile(Host("source"))) << "row " << row;
        EXPECT_EQ("target bytes", ReadFile(Host("target"))) << "row " << row;
        EXPECT_TRUE(HiddenEntries(temp_.path).empty()) << "row " << row;
        EXPECT_TRUE(HiddenEntries(Host("dir")).empty()) << "row " << row;
    }
}

// A copy cut short by a full disk (here: the file-size limit) leaves the old target whole.
TEST_F(FileTest, CopyFailingMidwayKeepsTheOldTarget) {
    WriteFile(Host("big"), std::string(256 * 1024, 'b'));
    WriteFile(Host("target"), "the old target");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(FileCopyReplace("W:\\big", "W:\\target") & 0xff);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(EFBIG, WEXITSTATUS(status));
    EXPECT_EQ("the old target", ReadFile(Host("target")));
    EXPECT_EQ(std::string(256 * 1024, 'b'), ReadFile(Host("big")));
    EXPECT_TRUE(HiddenEntries(temp_.path).empty());
}

// Hides /proc from this process (a child of the test) behind an empty file system, in a
// mount namespace of its own (and a user namespace, for the right to mount, when the test
// does not run as root). 0, or why it could not.
int HideProc() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // The same ids inside, so that files are made under the test's own.
        const std::string ids[3][2] = {
            {"/proc/self/setgroups", "deny"},
            {"/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"},
            {"/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"}};
        for (const auto& [file, text] : ids) {
            const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written =
                fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) {
                close(fd);
            }
            if (!written) {
                return 1;
            }
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        return 2;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
        return 3;
    }
    return 0;
}

// The copy where the target's file system cannot make a file without a name (or /proc is
// not there to name one): it is written under a hidden name beside the target, which is
// renamed over the target when complete and removed on any failure. The test runs the
// copy for real on that path, by hiding /proc from the copying process.
TEST_F(FileTest, CopyUnderAHiddenNameLeavesNoTemporaryFile) {
    const std::string big(256 * 1024, 'b');
    struct Row {
        const char* what;
        long sizeLimit; // RLIMIT_FSIZE of the copying process; -1: none
        int rc;
        std::string target; // afterwards
    };
    const Row rows[] = {
        {"complete", -1, 0, big},
        {"cut short by a full disk (the file-size limit)", 64 * 1024, EFBIG, "the old target"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WriteFile(Host("big"), big);
        WriteFile(Host("target"), "the old target");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (HideProc() != 0) {
                _exit(200);
            }
            if (access("/proc/self/fd", F_OK) == 0) {
                _exit(201);
            }
            if (row.sizeLimit >= 0) {
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit = {static_cast<rlim_t>(row.sizeLimit),
                                       static_cast<rlim_t>(row.sizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            _exit(FileCopyReplace("W:\\big", "W:\\target") & 0xff);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 200) {
            GTEST_SKIP() << "no mount namespace of its own to hide /proc in (no user "
                            "namespaces here, and not root)";
        }
        ASSERT_NE(WEXITSTATUS(status), 201) << "/proc is still there";
        EXPECT_EQ(row.rc, WEXITSTATUS(status));
        EXPECT_EQ(row.target, ReadFile(Host("target")));
        EXPECT_EQ(big, ReadFile(Host("big")));
        EXPECT_EQ(HiddenEntries(temp_.path), std::vector<std::string>());
    }
}

} // namespace
