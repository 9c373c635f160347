// VNFSYSCK as a process (no display: a box returns at once, so the exit code and the
// silence on stdout/stderr are what count).
#include "testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct ExitRow {
    const char* fileDir; // KPXIFILEDIR; nullptr: absent
    std::string pins;    // TOVIX_DRIVE_FS
    std::string drives;  // TOVIX_DRIVES; "@" stands for a throwaway folder
    int exitCode;
};

// Runs VNFSYSCK in a folder that holds the notice file (unless `notice` is false).
RunResult RunExit(const ExitRow& row, bool notice = true,
                  const std::vector<std::string>& more = {}) {
    TempDir folder;
    if (notice) {
        WriteFile(folder.File("vncompck.txt"),
                  ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/example_crlf.txt"));
    }
    std::string drives = row.drives;
    if (std::size_t at = drives.find('@'); at != std::string::npos) {
        drives.replace(at, 1, folder.path);
    }
    RunOptions options;
    options.cwd = folder.path;
    options.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TOVIX_DRIVE_FS=" + row.pins,
                   "TOVIX_DRIVES=" + drives};
    options.env.push_back(row.fileDir != nullptr ? "KPXIFILEDIR="s + row.fileDir : "KPXIFILEDIR"s);
    options.env.insert(options.env.end(), more.begin(), more.end());
    RunResult result = RunProgram({ProgramPath("VNFSYSCK")}, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.signal, 0);
    // The exit writes nothing: the folder holds the notice file alone, if that.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        ++entries;
    }
    EXPECT_EQ(entries, notice ? 1u : 0u);
    return result;
}

TEST(VnfsysckExit, ExitCodeFollowsTheDriversName) {
    const std::string longDir = "C:\\" + std::string(300, 'd');
    const ExitRow rows[] = {
        // Only "HPFS" and "JFS", byte for byte, need no notice.
        {"C:\\VNT", "C=JFS", "", 0},
        {"C:\\VNT", "C=HPFS", "", 0},
        {"c:\\vnt", "C=JFS", "", 0},
        {"C:", "C=HPFS", "", 0},
        {"C:\\VNT", "C=jfs", "", 1},
        {"C:\\VNT", "C=Hpfs", "", 1},
        {"C:\\VNT", "C=HPFS386", "", 1},
        {"C:\\VNT", "C=JF", "", 1},
        {"C:\\VNT", "C=FAT", "", 1},
        {"C:\\VNT", "C=JFS ", "", 1},
        {"D:\\VNT", "C=JFS;D=FAT", "D=@", 1},
        {"D:\\VNT", "C=FAT;D=JFS", "D=@", 0},
        // KPXIFILEDIR absent: no query, no notice.
        {nullptr, "C=FAT", "", 0},
        // Nothing that names a drive: no driver name, so the notice.
        {"", "C=JFS", "", 1},
        {"C", "C=JFS", "", 1},
        {"\\\\server\\share\\vnt", "C=JFS", "", 1},
        {"1:\\VNT", "C=JFS", "", 1},
        // A drive that is not there: unmapped (a pin makes no drive), or its folder gone.
        {"Q:\\VNT", "Q=JFS", "", 1},
        {"M:\\VNT", "", "M=@/missing", 1},
        {"M:\\VNT", "M=JFS", "M=@/missing", 0}, // a pin answers without looking
        // A value too long to arrive whole still names its drive.
        {longDir.c_str(), "C=JFS", "", 0},
        {longDir.c_str(), "C=FAT", "", 1},
        // No pin: the real mount's type, tmpfs here, or whatever "/" is.
        {"M:\\VNT", "", "M=/dev/shm", 1},
        {"C:\\VNT", "", "", 1},
    };
    int row = 0;
    for (const ExitRow& exit : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        EXPECT_EQ(RunExit(exit).exitCode, exit.exitCode);
    }
}

TEST(VnfsysckExit, NoticeFileAndNonInteractiveChangeNothing) {
    const ExitRow due = {"C:\\VNT", "C=FAT", "", 1};
    EXPECT_EQ(RunExit(due, false).exitCode, 1); // no notice file: no box, still due
    const ExitRow dueHere = {"C:\\VNT", "C=FAT", "W=@", 1};
    // There is no log form: still a box, nothing written to the folder of the named log.
    EXPECT_EQ(RunExit(dueHere, true, {"KPXINONINTERACT=YES", "KPXIERRORLOG=W:\\x.log"}).exitCode,
              1);
    // The mount table's reader keeps its own diagnostics to itself, even when asked.
    const ExitRow unpinned = {"C:\\VNT", "", "", 1};
    EXPECT_EQ(RunExit(unpinned, true, {"LIBMOUNT_DEBUG=all"}).exitCode, 1);
    const ExitRow fine = {"C:\\VNT", "C=JFS", "", 0};
    EXPECT_EQ(RunExit(fine, false).exitCode, 0);
    EXPECT_EQ(RunExit(fine, true, {"KPXIOWNER=12345"}).exitCode, 0);
}

} // namespace
