// Test support: throwaway folders, scoped environment changes and child processes.
//
// Every test process starts with the machine-wide state pointed into a temporary root:
// TOVIX_SHM_DIR (the shared-memory regions), TOVIX_USER_PROFILE and TOVIX_SYSTEM_PROFILE
// lie in a folder of its own, and TOVIX_DRIVES and the installer variables are unset. Its
// fonts are pinned too (PinnedFontEnvironment), for itself and every process it starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A fresh folder, removed with everything in it at the end of the scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // path/name
    std::string File(const std::string& name) const;
    std::string path;
};

// Sets (or, with a null value, unsets) one environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_;
};

struct RunResult {
    int exitCode = -1; // the exit code, or -1 when a signal ended the child
    int signal = 0;    // the signal that ended the child, or 0
    std::string out;   // everything the child wrote to stdout
    std::string err;   // and to stderr
};

struct RunOptions {
    std::vector<std::string> env; // "NAME=VALUE" sets, "NAME" unsets, on top of ours
    std::string cwd;              // working directory of the child; empty: ours
    long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes for the child; -1: unchanged
    std::string input;            // written to the child's stdin, then closed
};

// Runs argv[0] (a path) with our environment changed as the options say, waits, and gives
// what it wrote and how it ended.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs this test program again as a child, with only the test `test` selected and
// TOVIX_TEST_CHILD set, so that a test can act as a second process. The child keeps the
// parent's machine state (shared-memory folder, profiles) and whatever `env` sets on top.
// A test meant only for children skips itself when TOVIX_TEST_CHILD is unset.
RunResult RunChildTest(const std::string& test, const std::vector<std::string>& env = {});

// Runs the child-only test `test` ("Suite.Name") as RunChildTest does and expects it to have
// run and passed, with nothing on stderr.
void ExpectChildPasses(const std::string& test, const std::vector<std::string>& env = {});

// The environment a child started with `changes` gets: ours, changed as RunOptions::env
// says, as "NAME=VALUE" entries.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes);

// The font environment of every test process and of every program it starts, so that a
// window shows the same pixels on any machine: the project's own font configuration
// (tests/fonts/fonts.conf: the fonts the set-up installs, DejaVu Sans the default) in
// FONTCONFIG_FILE, and the settings that would put another font or size in its place (the
// machine's font paths, a desktop's platform theme, a forced font DPI or scale) unset.
// As "NAME=VALUE" sets and "NAME" unsets, for RunOptions::env and ChildEnvironment; the
// test support applies it to its own environment before any test runs.
std::vector<std::string> PinnedFontEnvironment();

// FONTCONFIG_FILE as the machine gave it to the test process before the fonts were pinned
// ("" when it was unset: the machine's default configuration), for the one test that lays
// a dialog out in a font of the machine's.
std::string MachineFontConfigFile();

// The processes that hold the entry `entry` ("NAME=VALUE") in their environment, other than
// this one, each as "PID COMMAND LINE": to find what a program left running, give it a
// variable no other process has (UniqueMark) and look for it once the program has ended.
std::vector<std::string> ProcessesMarked(const std::string& entry);

// A "NAME=VALUE" entry that no other process has: this process's id and a count.
std::string UniqueMark();

// The ten language folders of an installation medium, in the radio table's order.
extern const char* const kMediumFolders[10];

// Lays an installation medium under `dir` whose every language folder holds the fake host
// (tests/fakehost: an installer host that records in its folder that it ran, and how).
void LayFakeHostMedium(const std::string& dir);

// The language folders of the medium under `dir` whose fake host ran, in table order.
std::vector<std::string> StartedHosts(const std::string& dir);

// What the sample medium's Spanish installer host prints when `install -le` runs it
// unattended onto drive T (the folder `target`) where an earlier installation registered
// the client: the three exits' codes and the notice left in the error log.
std::string SampleRunOutput(const std::string& target);

// Lays in `folder` what makes VNCOMPCK's client notice due there: the notice file
// vncompck.txt, a copy of tests/data/notice/`fixture`, and a user profile user.ini in which an
// earlier installation registered the client (at C:\VNT).
void LayClientNoticeDue(const TempDir& folder, const std::string& fixture);

// The path of a program of the build ("VNCFGMIG", "kpxrun", ...).
std::string ProgramPath(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// Forks a writer of the variable pool (which must exist, held by the caller) that takes its
// turn, marks the block as being changed (keeping its first `keptAside` bytes aside for
// undoing), lays `bytes` from the block's start and is killed before it ends the change, as
// a writer killed in the middle of a set would be. True when it got that far and died of
// SIGKILL.
bool KillPoolWriterMidChange(const std::string& bytes, unsigned keptAside = 0);

// A uid that no account uses, above the ordinary ranges (two in a row from `from` on).
uid_t UnusedUid(uid_t from);

// The odd objects that may stand at a name where a user's own private file belongs.
enum class Odd { Fifo, Folder, LinkToOurFile, LinkToFolder, OthersFile, Device, OpenFile };

inline constexpr Odd kOdds[] = {Odd::Fifo,       Odd::Folder, Odd::LinkToOurFile, Odd::LinkToFolder,
                                Odd::OthersFile, Odd::Device, Odd::OpenFile};

// What `odd` is, for messages ("a FIFO", "another user's file"...).
const char* OddName(Odd odd);

// Makes `odd` at `path`; `scratch` holds what links point to. False when this one needs
// root and we are not.
bool MakeOdd(Odd odd, const std::string& path, const std::string& scratch);

// A folder only we may enter, as the user's runtime folder is.
struct PrivateDir : TempDir {
    PrivateDir();
};
