/*
 * Tests drive-letter path translation and the current drive and directory queries against a
 * temporary directory tree. Each table row sets TOVIX_DRIVES through ScopedEnv and the working
 * directory through ScopedCwd, calls the function, and checks the return code; the output is
 * checked only when that code is 0. DriveTest rebuilds the tree for every test and keeps its
 * canonical path, so expectations written with "%R" match what the code reports after symlinks
 * resolve. The last test fills the output area with a marker byte to show that nothing is written
 * past what the reported size allows.
 */
#include "drives.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces every "%R" in `text` by `root`.
std::string WithRoot(std::string text, const std::string& root) {
    // The search resumes after the inserted root, so a "%R" inside the root itself is never
    // expanded again. For example, "%R/d" with root "/tmp/x" becomes "/tmp/x/d", and the next
    // search starts at index 6.
    for (std::string::size_type at = text.find("%R"); at != std::string::npos;
         at = text.find("%R", at + root.size())) {
        text.replace(at, 2, root);
    }
    return text;
}

// Changes the working directory for the scope.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::string& dir) {
        // The buffer that getcwd allocates is copied into old_ before it is freed, and the
        // destructor changes back to that directory. An empty dir leaves the working directory
        // unchanged.
        char* old = getcwd(nullptr, 0);
        old_ = old;
        free(old);
        if (!dir.empty()) {
            EXPECT_EQ(0, chdir(dir.c_str())) << dir;
        }
    }
    ~ScopedCwd() { EXPECT_EQ(0, chdir(old_.c_str())); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::string old_;
};

// A throwaway tree: d/sub/deeper, dx, e, c, and link -> d. `root` is canonical.
class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // realpath resolves any symlinks in the temporary path, so root_ has the same form that
        // getcwd reports after a chdir into the tree.
        char* real = realpath(temp_.path.c_str(), nullptr);
        ASSERT_NE(nullptr, real);
        root_ = real;
        free(real);
        // mkdir does not create parents, so each parent comes before its children. "d/a\\b" has a
        // backslash in its name and is used by the last current-directory row.
        for (const char* dir : {"d", "d/sub", "d/sub/deeper", "dx", "e", "c", "d/a\\b"}) {
            ASSERT_EQ(0, mkdir((root_ + "/" + dir).c_str(), 0700)) << dir;
        }
        // link points at d by an absolute path, so a drive mapped to link still holds working
        // directories under d.
        ASSERT_EQ(0, symlink((root_ + "/d").c_str(), (root_ + "/link").c_str()));
    }
    std::string R(const std::string& text) const { return WithRoot(text, root_); }

    TempDir temp_;
    std::string root_;
};

TEST_F(DriveTest, TranslatesPaths) {
    struct Row {
        const char* drives; // TOVIX_DRIVES, "%R" standing for the tree's root; null: unset
        const char* cwd;    // working directory below the root; null: the root itself
        const char* path;
        int rc;
        const char* host;
    };
    // F maps to a relative path, G has no '=' and H has an empty value; each of these gives
    // kDriveNotReady, as an unmapped letter such as Z does.
    const std::string kMap = "D=%R/d;e=%R/e/;F=relative;G;H=;C=%R/c";
    // ".." past a drive's root stops at that root (D:\..\..\x gives %R/d/x), but in a relative
    // path it is kept ("..\a\..\..\b" gives "../../b"). "D:a" joins the working directory when
    // that directory lies on D and the drive's root otherwise, as in the dx row.
    const Row rows[] = {
        {kMap.c_str(), nullptr, "D:\\a\\b", 0, "%R/d/a/b"},
        {kMap.c_str(), nullptr, "d:/a//b\\", 0, "%R/d/a/b"},
        {kMap.c_str(), nullptr, "D:\\", 0, "%R/d"},
        {kMap.c_str(), nullptr, "D:\\a\\.\\b\\..\\c", 0, "%R/d/a/c"},
        {kMap.c_str(), nullptr, "D:\\..\\..\\x", 0, "%R/d/x"},
        {kMap.c_str(), nullptr, "E:\\x", 0, "%R/e/x"},
        {kMap.c_str(), nullptr, "F:\\x", kDriveNotReady, ""},
        {kMap.c_str(), nullptr, "G:\\x", kDriveNotReady, ""},
        {kMap.c_str(), nullptr, "H:\\x", kDriveNotReady, ""},
        {kMap.c_str(), nullptr, "Z:\\x", kDriveNotReady, ""},
        {kMap.c_str(), nullptr, "C:\\x", 0, "%R/c/x"},
        {kMap.c_str(), nullptr, "a\\b", 0, "a/b"},
        {kMap.c_str(), nullptr, "a/./b//c", 0, "a/b/c"},
        {kMap.c_str(), nullptr, "..\\a\\..\\..\\b", 0, "../../b"},
        {kMap.c_str(), nullptr, "a\\..", 0, "."},
        {kMap.c_str(), nullptr, "", 0, ""},
        {kMap.c_str(), nullptr, "1:x", 0, "1:x"},
        // The working directory is on no mapped drive: no current drive.
        {kMap.c_str(), nullptr, "\\a", kDriveNotReady, ""},
        {kMap.c_str(), "d/sub", "\\a", 0, "%R/d/a"},
        {kMap.c_str(), "d/sub", "/a/../../b", 0, "%R/d/b"},
        {kMap.c_str(), "d/sub", "D:a", 0, "%R/d/sub/a"},
        {kMap.c_str(), "d/sub", "d:", 0, "%R/d/sub"},
        {kMap.c_str(), "d/sub", "D:..\\..\\..\\a", 0, "%R/d/a"},
        {kMap.c_str(), "d/sub", "E:a", 0, "%R/e/a"},
        {kMap.c_str(), "d/sub", "a\\b", 0, "a/b"},
        // No map: C is "/" and holds every working directory.
        {nullptr, nullptr, "C:\\etc\\x", 0, "/etc/x"},
        {nullptr, nullptr, "\\etc", 0, "/etc"},
        {nullptr, nullptr, "C:\\..", 0, "/"},
        {nullptr, nullptr, "D:\\x", kDriveNotReady, ""},
        {"D=%R/d", "d/sub", "\\a", 0, "%R/d/a"},
        {"D=%R/d", "e", "\\a", 0, "/a"},
        {"D=%R/d;C=%R/c", "dx", "D:x", 0, "%R/d/x"},
        // A letter named twice: the first entry that names a directory counts, for the path
        // and for the drive the working directory lies on.
        {"D=%R/d;D=%R/e", nullptr, "D:\\x", 0, "%R/d/x"},
        {"d=%R/d;D=%R/e", nullptr, "D:\\x", 0, "%R/d/x"},
        {"C=%R/c;C=%R/d", nullptr, "C:\\x", 0, "%R/c/x"},
        {"D=rel;D=%R/e", nullptr, "D:\\x", 0, "%R/e/x"},
        {"D=;D=%R/e", nullptr, "D:\\x", 0, "%R/e/x"},
        {"D=%R/d;D=%R/e", "e", "\\a", 0, "/a"},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        // The expanded map is held in a named string so the pointer given to ScopedEnv stays valid
        // for the whole row.
        std::string drives = r.drives != nullptr ? R(r.drives) : std::string();
        // env is declared before cwd, so the working directory is restored before the variable is.
        ScopedEnv env("TOVIX_DRIVES", r.drives != nullptr ? drives.c_str() : nullptr);
        ScopedCwd cwd(R(std::string("%R/") + (r.cwd != nullptr ? r.cwd : "")));
        std::string host = "unchanged";
        int rc = PathToHost(r.path, &host);
        EXPECT_EQ(r.rc, rc) << "row " << row << ": " << r.path;
        // The host string is compared only on success, so failing rows put no constraint on what
        // PathToHost leaves in it.
        if (r.rc == 0) {
            EXPECT_EQ(R(r.host), host) << "row " << row << ": " << r.path;
        }
    }
}

// The map is read again at every call, and letters match in either case. A trailing slash is
// dropped and a relative target gives "". C falls back to "/" while the map leaves it unmapped,
// and a character that is not a letter gives "".
TEST_F(DriveTest, DriveDirectoryReadsTheMapAtEachCall) {
    ScopedEnv env("TOVIX_DRIVES", R("x=%R/d/;Y=rel").c_str());
    EXPECT_EQ(R("%R/d"), DriveDirectory('X'));
    EXPECT_EQ(R("%R/d"), DriveDirectory('x'));
    EXPECT_EQ("", DriveDirectory('Y'));
    EXPECT_EQ("/", DriveDirectory('C'));
    EXPECT_EQ("", DriveDirectory('1'));
    setenv("TOVIX_DRIVES", R("C=%R/c").c_str(), 1);
    EXPECT_EQ(R("%R/c"), DriveDirectory('c'));
    EXPECT_EQ("", DriveDirectory('X'));
}

// Drives are numbered from A=1, so C=3, D=4, L=12 and N=14. The deepest mapped directory holding
// the working directory wins, so n beats D. The directory is given below that drive's root with
// backslashes, no leading one, and "" at the root itself.
TEST_F(DriveTest, CurrentDriveIsTheLongestHoldingDirectory) {
    struct Row {
        const char* drives;
        const char* cwd; // below the root
        int rc;
        std::uint32_t drive;
        const char* dir; // "%R" stands for the root with backslashes, without the first one
    };
    const Row rows[] = {
        {"D=%R/d;C=%R/c", "d/sub/deeper", 0, 4, "sub\\deeper"},
        {"D=%R/d;C=%R/c", "d", 0, 4, ""},
        {"D=%R/d;C=%R/c", "dx", kDriveNotReady, 0, ""},
        {"D=%R/d", "dx", 0, 3, "%R\\dx"},
        {"D=%R/d;n=%R/d/sub;C=%R/c", "d/sub/deeper", 0, 14, "deeper"},
        {"L=%R/link;C=%R/c", "d/sub", 0, 12, "sub"},
        {"D=%R/d/;C=%R/c", "d/sub", 0, 4, "sub"},
        // A backslash in a folder's name would read as a separator: no current directory.
        {"D=%R/d;C=%R/c", "d/a\\b", kDriveNotReady, 0, ""},
    };
    // For example, "/tmp/x" becomes "tmp\x", which is how the root appears below a C drive mapped
    // to "/".
    std::string rootBack = root_.substr(1);
    for (char& c : rootBack) {
        if (c == '/') {
            c = '\\';
        }
    }
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        ScopedEnv env("TOVIX_DRIVES", R(r.drives).c_str());
        ScopedCwd cwd(R(std::string("%R/") + r.cwd));
        std::uint32_t drive = 99;
        EXPECT_EQ(r.rc, QueryCurrentDrive(&drive)) << "row " << row;
        char area[PATH_MAX];
        // On input the size is the area's capacity; on return it is the needed length including
        // the NUL, which the row checks as dir.size() + 1.
        std::uint32_t size = sizeof area;
        EXPECT_EQ(r.rc, QueryCurrentDirectory(area, &size)) << "row " << row;
        if (r.rc == 0) {
            std::string dir = WithRoot(r.dir, rootBack);
            EXPECT_EQ(r.drive, drive) << "row " << row;
            EXPECT_EQ(dir, area) << "row " << row;
            EXPECT_EQ(dir.size() + 1, size) << "row " << row;
        }
    }
}

TEST_F(DriveTest, CurrentDirectoryNeverOverrunsItsArea) {
    ScopedEnv env("TOVIX_DRIVES", R("D=%R/d").c_str());
    ScopedCwd cwd(R("%R/d/sub/deeper"));
    const std::string expected = "sub\\deeper"; // 10 characters and the NUL
    struct Row {
        std::uint32_t size;
        int rc;
        const char* text; // null: nothing written
    };
    // The value "sub\deeper" needs 11 bytes, so a size of 11 fits exactly. Sizes 10 and 1 give
    // ERANGE and write only a NUL byte, and size 0 writes nothing. The size is set to 11 in every
    // case.
    const Row rows[] = {
        {20, 0, "sub\\deeper"}, {11, 0, "sub\\deeper"}, {10, ERANGE, ""},
        {1, ERANGE, ""},        {0, ERANGE, nullptr},
    };
    int row = 0;
    for (const Row& r : rows) {
        ++row;
        char area[32];
        // The 0xCC marker shows any byte written beyond what the row allows.
        std::memset(area, 0xCC, sizeof area);
        std::uint32_t size = r.size;
        EXPECT_EQ(r.rc, QueryCurrentDirectory(area, &size)) << "row " << row;
        EXPECT_EQ(expected.size() + 1, size) << "row " << row;
        // An empty expected text still counts its terminating NUL, so one byte is written.
        std::size_t written = r.text != nullptr ? std::strlen(r.text) + 1 : 0;
        if (r.text != nullptr) {
            EXPECT_STREQ(r.text, area) << "row " << row;
        }
        for (std::size_t i = written; i < sizeof area; ++i) {
            EXPECT_EQ('\xCC', area[i]) << "row " << row << ", byte " << i;
        }
    }
    // A null area, a null size or drive pointer, or a null path each give EINVAL.
    std::uint32_t size = 5;
    EXPECT_EQ(EINVAL, QueryCurrentDirectory(nullptr, &size));
    EXPECT_EQ(EINVAL, QueryCurrentDirectory(nullptr, nullptr));
    EXPECT_EQ(EINVAL, QueryCurrentDrive(nullptr));
    std::string host;
    EXPECT_EQ(EINVAL, PathToHost(nullptr, &host));
}

} // namespace
