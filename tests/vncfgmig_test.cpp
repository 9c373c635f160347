// VNCFGMIG as a real process on real files, in a temporary drive D (and B for the boot
// drive): every resulting state, its edge cases, and a copy that dies midway.
#include "filetree.h"
#include "instvar.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One case: the files on drive D before the run, the variables added to the environment, and the
// whole tree expected after it, with paths taken from the drive's root.
struct Row {
    const char* what;
    FileTree before;
    std::vector<std::string> vars; // NAME=VALUE in the environment
    FileTree after;
};

// Fixture for the tests that lay one drive, run the program once on it and then read the drive
// back.
class VncfgmigTest : public ::testing::Test {
  protected:
    // Runs VNCFGMIG with drive D at the temporary root and B at root/boot, in the root.
    RunResult Run(const std::vector<std::string>& vars, long fileSizeLimit = -1) {
        RunOptions options;
        // Drive B is the folder boot inside D's root, so a boot-drive path such as B:\vnm shows up
        // as boot/vnm in the trees.
        options.env = {"TOVIX_DRIVES=D=" + drive_.path + ";B=" + drive_.path + "/boot",
                       "KPXIWORKDIR", "VNTWORKPATH", "KPXIBOOTDRIVE"};
        options.env.insert(options.env.end(), vars.begin(), vars.end());
        // The program starts in the drive's root, which is where an empty KPXIWORKDIR leads, as
        // one of the table rows expects.
        options.cwd = drive_.path;
        // A limit in bytes on the files the program writes; the copy test uses it to end the
        // program partway through a write.
        options.fileSizeLimit = fileSizeLimit;
        return RunProgram({ProgramPath("VNCFGMIG")}, options);
    }

    // Laid out before Run and compared after it.
    TempDir drive_;
};

// Four different contents, so each expected tree shows which source ended up as vnt.ini: the
// sample, the file already in force, the earlier one under the work path, and the one on the boot
// drive.
const std::string S = "sample\r\n", I = "in force\r\n", O = "earlier\r\n", B = "boot\r\n";

// Each row gets a new temporary drive and its own process, so no row sees files left by another.
TEST(Vncfgmig, ResultingStatesAndEdgeCases) {
    const std::string longDir = "D:\\" + std::string(252, 'w'); // 255 characters
    // kEmptyDir in an expected tree marks a folder left empty once its vnt.ini has moved away. In
    // the row with 245 characters the directory (248 long) arrives whole, yet nothing moves, since
    // the names built on it do not fit their area.
    const Row rows[] = {
        {"fresh installation",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\WORK"},
         {{"WORK/vnt.ini", S}}},
        {"installation over an earlier one",
         {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", I}},
         {"KPXIWORKDIR=D:\\WORK"},
         {{"WORK/vnt.ini", I}}},
        {"moved from the work path",
         {{"WORK/vnt.smp", S}, {"OLD/vnt.ini", O}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD"},
         {{"WORK/vnt.ini", O}, {"OLD", kEmptyDir}}},
        {"work path replaces the vnt.ini in force",
         {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", I}, {"OLD/vnt.ini", O}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD"},
         {{"WORK/vnt.ini", O}, {"OLD", kEmptyDir}}},
        {"moved from the boot drive",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}}},
        {"both places: only the work path moves",
         {{"WORK/vnt.smp", S}, {"OLD/vnt.ini", O}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", O}, {"OLD", kEmptyDir}, {"boot/vnm/vnt.ini", B}}},
        {"no vnt.ini under the work path: the boot drive is tried",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}}},
        {"work directory absent: nothing changes",
         {{"WORK/vnt.smp", S}, {"OLD/vnt.ini", O}, {"boot/vnm/vnt.ini", B}},
         {"VNTWORKPATH=D:\\OLD", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.smp", S}, {"OLD/vnt.ini", O}, {"boot/vnm/vnt.ini", B}}},
        {"work path identical to the work directory: no copy, boot drive tried",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\WORK", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}}},
        {"work path in another letter case is another path",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\work"},
         {{"WORK/vnt.ini", S}}},
        // The same folder spelled with a trailing backslash: the copy onto itself is
        // refused, so the vnt.ini in force is not deleted.
        {"work path naming the work directory another way",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\WORK\\"},
         {{"WORK/vnt.ini", S}}},
        {"another spelling, then the boot drive",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=d:/WORK/.", "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}}},
        {"boot-drive source is the target itself",
         {{"vnm/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\vnm", "KPXIBOOTDRIVE=D"},
         {{"vnm/vnt.ini", S}}},
        {"a directory named vnt.ini counts as one",
         {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", kEmptyDir}},
         {"KPXIWORKDIR=D:\\WORK"},
         {{"WORK/vnt.ini", kEmptyDir}}},
        {"a directory vnt.ini is never replaced by a copy",
         {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", kEmptyDir}, {"OLD/vnt.ini", O}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD"},
         {{"WORK/vnt.ini", kEmptyDir}, {"OLD/vnt.ini", O}}},
        {"no sample, no vnt.ini, nothing earlier",
         {{"WORK", kEmptyDir}},
         {"KPXIWORKDIR=D:\\WORK"},
         {{"WORK", kEmptyDir}}},
        {"empty work directory: the current drive's root",
         {{"vnt.smp", S}},
         {"KPXIWORKDIR="},
         {{"vnt.ini", S}}},
        {"boot drive with a colon gives two colons",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "KPXIBOOTDRIVE=B:"},
         {{"WORK/vnt.ini", S}, {"boot/vnm/vnt.ini", B}}},
        {"unmapped boot drive",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\WORK", "KPXIBOOTDRIVE=Q"},
         {{"WORK/vnt.ini", S}}},
        {"a work directory too long to arrive whole counts as absent",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=" + longDir},
         {{"WORK/vnt.smp", S}}},
        {"names too long for their area are not formed",
         {{"WORK/vnt.smp", S}},
         {"KPXIWORKDIR=D:\\" + std::string(245, 'w')},
         {{"WORK/vnt.smp", S}}},
        {"a work path too long counts as absent: the boot drive is tried",
         {{"WORK/vnt.smp", S}, {"boot/vnm/vnt.ini", B}},
         {"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=" + longDir, "KPXIBOOTDRIVE=B"},
         {{"WORK/vnt.ini", B}, {"boot/vnm", kEmptyDir}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir drive;
        LayTree(drive.path, row.before);
        RunOptions options;
        options.env = {"TOVIX_DRIVES=D=" + drive.path + ";B=" + drive.path + "/boot"};
        options.env.insert(options.env.end(), row.vars.begin(), row.vars.end());
        options.cwd = drive.path;
        RunResult run = RunProgram({ProgramPath("VNCFGMIG")}, options);
        // Every state, including those where nothing changes, must end quietly: exit code 0 and
        // nothing on either stream.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // The whole tree is compared, so a stray temporary file or an extra folder left by the
        // program fails the row.
        EXPECT_EQ(ReadTree(drive.path), row.after);
    }
}

// The pool says WORK and OLD while the environment says ENV; the move into WORK and the untouched
// ENV/vnt.smp show that the pool values were used.
TEST_F(VncfgmigTest, VariablesFromThePoolWinOverTheEnvironment) {
    TempDir shm;
    // TOVIX_SHM_DIR puts the pool in a throwaway folder, and it is set before SetInstallVar writes
    // to it.
    ScopedEnv pool("TOVIX_SHM_DIR", shm.path.c_str());
    LayTree(drive_.path, {{"WORK/vnt.smp", S}, {"OLD/vnt.ini", O}, {"ENV/vnt.smp", S}});
    ASSERT_EQ(SetInstallVar("KPXIWORKDIR", "D:\\WORK"), 1); // this process keeps the pool
    ASSERT_EQ(SetInstallVar("VNTWORKPATH", "D:\\OLD"), 1);
    RunResult run = Run({"KPXIWORKDIR=D:\\ENV"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadTree(drive_.path),
              (FileTree{{"WORK/vnt.ini", O}, {"OLD", kEmptyDir}, {"ENV/vnt.smp", S}}));
}

// A 256 KiB earlier file against a 64 KiB limit on file size: the copy from OLD into WORK is cut
// off a quarter of the way through.
TEST_F(VncfgmigTest, CopyThatDiesMidwayLeavesTheOldFileAndTheSource) {
    const std::string earlier(256 * 1024, 'e');
    LayTree(drive_.path, {{"WORK/vnt.smp", S}, {"WORK/vnt.ini", I}, {"OLD/vnt.ini", earlier}});
    RunResult run = Run({"KPXIWORKDIR=D:\\WORK", "VNTWORKPATH=D:\\OLD"}, 64 * 1024);
    EXPECT_EQ(run.signal, SIGXFSZ); // the file-size limit ended it in the middle of the copy
    // The file in force keeps its old text, so the copy is not written over it directly.
    EXPECT_EQ(ReadFile(drive_.File("WORK/vnt.ini")), I);
    EXPECT_EQ(ReadFile(drive_.File("OLD/vnt.ini")), earlier);
    // The sample is already gone when the copy dies, so it is removed before the copy from the
    // work path starts.
    EXPECT_FALSE(PathExists(drive_.File("WORK/vnt.smp")));
    // The unfinished copy had no name yet: nothing is left behind in the work folder.
    EXPECT_EQ(ReadTree(drive_.path), (FileTree{{"WORK/vnt.ini", I}, {"OLD/vnt.ini", earlier}}));
}

} // namespace
