// install as a real process: which installer host it starts and how, what it shows when it
// cannot, and the sample medium it ships on. The media are temporary folders of fake hosts
// (tests/fakehost), each of which leaves record.txt beside itself when it runs.
#include "desktop.h"
#include "guienv.h"
#include "process.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Passed to every launcher in its environment; the host must see it unchanged.
constexpr const char* kProbe = "a b=c;d\\e \xE9";


// The fields of the record a host left in `folder`; empty when that host did not run.
std::map<std::string, std::string> ReadRecord(const fs::path& folder) {
    std::map<std::string, std::string> fields;
    const std::string text = ReadFile((folder / "record.txt").string());
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::string::size_type eq = line.find('=');
        fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return fields;
}

void RemoveRecords(const std::string& dir) {
    for (const char* folder : kMediumFolders) {
        fs::remove(fs::path(dir) / "TOVIX" / folder / "record.txt");
    }
}

// The environment of a launcher with no display at all and the drive map `drives` ("" unsets
// the map: drive C is then "/"); FAKEHOST_PROBE is set for the host to record.
std::vector<std::string> NoDisplayEnv(const std::string& drives) {
    std::vector<std::string> env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                    std::string("FAKEHOST_PROBE=") + kProbe};
    env.push_back(drives.empty() ? std::string("TOVIX_DRIVES") : "TOVIX_DRIVES=" + drives);
    return env;
}

RunResult RunLauncher(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env) {
    std::vector<std::string> argv = {ProgramPath("install")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    options.env = env;
    return RunProgram(argv, options);
}

// What a launcher without a switch says when it has neither a display nor a terminal to
// ask for the language in (the tests run it with a pipe as stdin).
const std::string kNoWayToAsk =
    "install: no window system and no terminal to ask for the language in, so nothing is "
    "started; a language switch (such as -lf for French) chooses it without asking\n";

struct SwitchRow {
    std::vector<std::string> args;
    const char* folder; // the host started, or nullptr for none (the dialog's case)
};

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override { LayFakeHostMedium(drive_.path); }

    // Runs the launcher in the medium's root (drive D) and checks what every run must give:
    // exit code 0 although the host ends with 7, nothing on stdout, and on stderr nothing but
    // `err`. Gives the started folders.
    std::vector<std::string> RunChecked(const std::vector<std::string>& args, int row,
                                        const std::string& err = "") {
        const RunResult result = RunLauncher(args, drive_.path, NoDisplayEnv("D=" + drive_.path));
        EXPECT_EQ(result.exitCode, 0) << "row " << row;
        EXPECT_EQ(result.out, "") << "row " << row;
        EXPECT_EQ(result.err, err) << "row " << row;
        return StartedHosts(drive_.path);
    }

    // The started host got its drive-letter path as its only argument, was the file below
    // the current directory, and inherited the launcher's working directory and environment.
    void ExpectStartedAsHost(const std::string& folder, int row) {
        const fs::path dir = fs::path(drive_.path) / "TOVIX" / folder;
        const auto record = ReadRecord(dir);
        EXPECT_EQ(record.at("argc"), "1") << "row " << row;
        EXPECT_EQ(record.at("argv0"), "D:\\TOVIX\\" + folder + "\\install.exe") << "row " << row;
        EXPECT_EQ(record.at("exe"), fs::canonical(dir / "install.exe").string()) << "row " << row;
        EXPECT_EQ(record.at("cwd"), fs::canonical(drive_.path).string()) << "row " << row;
        EXPECT_EQ(record.at("probe"), kProbe) << "row " << row;
        // The leader of a process group of its own; with no terminal nothing is handed on.
        EXPECT_EQ(record.at("pgrp"), record.at("pid")) << "row " << row;
        EXPECT_EQ(record.at("foreground"), "none") << "row " << row;
    }

    void CheckRows(const std::vector<SwitchRow>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int row = static_cast<int>(i);
            RemoveRecords(drive_.path);
            const std::vector<std::string> started =
                RunChecked(rows[i].args, row, rows[i].folder == nullptr ? kNoWayToAsk : "");
            if (rows[i].folder == nullptr) {
                EXPECT_TRUE(started.empty()) << "row " << row << ": " << started.front();
                continue;
            }
            ASSERT_EQ(started, std::vector<std::string>{rows[i].folder}) << "row " << row;
            ExpectStartedAsHost(rows[i].folder, row);
        }
    }

    TempDir drive_;
};

TEST_F(LauncherTest, SwitchSelectsTheLanguageFolder) {
    CheckRows({
        {{"-lf"}, "Fr_FR"},
        {{"/lf"}, "Fr_FR"},
        {{"-lfr"}, "Fr_FR"}, // only the third character counts
        {{"-l"}, "En_US"},   // the NUL selects English
        {{"-lz"}, "En_US"},
        {{"-lF"}, "En_US"}, // letters are case-sensitive
        {{"-lc"}, "Zh_TW"}, // c is Traditional Chinese
        {{"-lt"}, "Zh_CN"}, // t is Simplified Chinese
        {{"-le"}, "Es_ES"}, // e is Spanish
        {{"-ld"}, "De_DE"},
        {{"/lj"}, "Ja_JP"},
        {{"-li"}, "It_IT"},
        {{"-lk"}, "Ko_KR"},
        {{"-lp"}, "Pt_BR"},
        {{"-l", "-lf"}, "En_US"}, // a second argument never changes the language
        {{"-lc", "-lt"}, "Zh_TW"},
        {{"-lk", "x", "y"}, "Ko_KR"},
    });
}

// Without a switch the language comes from the dialog; with no display and no terminal it
// cannot be asked, so nothing is started and the launcher says so on stderr.
TEST_F(LauncherTest, NoSwitchStartsNothing) {
    CheckRows({
        {{}, nullptr},
        {{"-Lf"}, nullptr},
        {{"-x"}, nullptr},
        {{"/"}, nullptr},
        {{"-"}, nullptr},
        {{""}, nullptr},
        {{"lf"}, nullptr},
        {{"\\lf"}, nullptr},
        {{"--lf"}, nullptr},
        {{"-x", "-lf"}, nullptr}, // only the first argument is examined
    });
}

TEST_F(LauncherTest, EveryOtherCharacterSelectsEnglish) {
    std::vector<SwitchRow> rows;
    for (int c = 1; c < 256; ++c) {
        if (std::string("fdejitkpc").find(static_cast<char>(c)) == std::string::npos) {
            rows.push_back({{std::string("-l") + static_cast<char>(c)}, "En_US"});
        }
    }
    ASSERT_EQ(rows.size(), 255u - 9u);
    CheckRows(rows);
}

// Both launchers' hosts wait for each other: they can only meet if the two launchers run
// at the same time.
TEST_F(LauncherTest, TwoLaunchersWithSwitchesRunAtOnce) {
    TempDir meet;
    std::vector<std::string> env = NoDisplayEnv("D=" + drive_.path);
    env.push_back("FAKEHOST_MEET=" + meet.path);
    RunOptions options;
    options.cwd = drive_.path;
    options.env = env;
    const RunResult result =
        RunProgram({"/bin/sh", "-c",
                    "\"$0\" -lf & a=$!; \"$0\" -ld & b=$!; wait $a; x=$?; wait $b; y=$?; "
                    "echo \"$x $y\"",
                    ProgramPath("install")},
                   options);
    EXPECT_EQ(result.out, "0 0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(StartedHosts(drive_.path), (std::vector<std::string>{"Fr_FR", "De_DE"}));
    EXPECT_EQ(ReadRecord(fs::path(drive_.path) / "TOVIX/Fr_FR").at("met"), "yes");
    EXPECT_EQ(ReadRecord(fs::path(drive_.path) / "TOVIX/De_DE").at("met"), "yes");
}

std::string BackslashPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    return out;
}

struct PathRow {
    const char* what;
    std::string drives; // TOVIX_DRIVES ("" unset: drive C is "/")
    std::string medium; // where the medium lies, below the temporary root
    std::string cwd;    // the launcher's working directory, below the temporary root
    std::string argv0;  // the host path expected, "" when nothing may start
};

// The host is looked for below the current directory of the current drive; its path is
// composed without a doubled separator, and a path over 254 characters is never started.
TEST(LauncherPaths, ComposedFromTheCurrentDriveAndDirectory) {
    TempDir root;
    const std::string R = root.path;
    const std::string d226(226, 'm'), d227(227, 'm'), d228(228, 'm');
    const std::string deep = std::string(150, 'a') + "/" + std::string(150, 'b');
    const PathRow rows[] = {
        {"the root of drive D", "D=" + R, "", "", "D:\\TOVIX\\En_US\\install.exe"},
        {"a subfolder", "D=" + R, "SETUP", "SETUP", "D:\\SETUP\\TOVIX\\En_US\\install.exe"},
        {"two levels down", "D=" + R, "MEDIA/DISK1", "MEDIA/DISK1",
         "D:\\MEDIA\\DISK1\\TOVIX\\En_US\\install.exe"},
        {"a drive mapped in lower case", "e=" + R, "", "", "E:\\TOVIX\\En_US\\install.exe"},
        {"the longest prefix wins", "D=" + R + ";F=" + R + "/DISK", "DISK", "DISK",
         "F:\\TOVIX\\En_US\\install.exe"},
        {"no map: drive C is /", "", "SETUP", "SETUP",
         "C:" + BackslashPath(fs::canonical(R).string()) + "\\SETUP\\TOVIX\\En_US\\install.exe"},
        {"not the launcher's folder but the current one", "D=" + R, "", "SETUP", ""},
        {"253 characters", "D=" + R, d226, d226, "D:\\" + d226 + "\\TOVIX\\En_US\\install.exe"},
        {"254 characters: exact fit", "D=" + R, d227, d227,
         "D:\\" + d227 + "\\TOVIX\\En_US\\install.exe"},
        {"255 characters: refused", "D=" + R, d228, d228, ""},
        {"a current directory over 255 characters: refused", "D=" + R, deep, deep, ""},
    };
    int row = 0;
    for (const PathRow& r : rows) {
        const std::string medium = R + "/" + r.medium;
        const std::string cwd = R + "/" + r.cwd;
        LayFakeHostMedium(medium);
        fs::create_directories(cwd);
        const RunResult result = RunLauncher({"-lx"}, cwd, NoDisplayEnv(r.drives));
        EXPECT_EQ(result.exitCode, 0) << "row " << row << ": " << r.what;
        EXPECT_EQ(result.out + result.err, "") << "row " << row << ": " << r.what;
        const std::vector<std::string> started = StartedHosts(medium);
        if (r.argv0.empty()) {
            EXPECT_TRUE(started.empty()) << "row " << row << ": " << r.what;
        } else {
            ASSERT_EQ(started, std::vector<std::string>{"En_US"})
                << "row " << row << ": " << r.what;
            const auto record = ReadRecord(fs::path(medium) / "TOVIX/En_US");
            EXPECT_EQ(record.at("argv0"), r.argv0) << "row " << row << ": " << r.what;
            EXPECT_EQ(record.at("argc"), "1") << "row " << row << ": " << r.what;
        }
        fs::remove_all(fs::path(medium) / "TOVIX");
        ++row;
    }
}

// A failure the launcher reports, and the boxes it shows for it, in order. Each box line is
// caption, icon, button count and text (line feeds escaped), as boxanswer records them.
struct FailureRow {
    const char* what;
    std::string arg;
    void (*spoil)(const std::string& root); // turns a good medium at root into this case
    std::string drives;                     // "" for drive D at the root
    std::vector<std::string> boxes;
};

std::string Box(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return std::string(kLauncherCaption) + "\tinformation\t1\t" + escaped;
}

std::string StartFailed(int code) {
    return Box("DosExecPgm error: return code = " + std::to_string(code) + "\n");
}

std::string WaitFailed(int code) {
    return Box("DosWaitChild error: return code = " + std::to_string(code) + "\n");
}

const std::string kTooLong =
    Box("The installation program cannot be started: its path would be longer than 254 "
        "characters. Copy the installation medium to a folder with a shorter path.\n");

std::vector<FailureRow> FailureRows() {
    return {
        {"a working host: no box", "-lf", [](const std::string&) {}, "", {}},
        {"no host in the language folder",
         "-lf",
         [](const std::string& root) { fs::remove(root + "/TOVIX/Fr_FR/install.exe"); },
         "",
         {StartFailed(ENOENT), WaitFailed(ECHILD)}},
        {"no TOVIX folder",
         "-l",
         [](const std::string& root) { fs::remove_all(root + "/TOVIX"); },
         "",
         {StartFailed(ENOENT), WaitFailed(ECHILD)}},
        {"a host that is not executable",
         "-le",
         [](const std::string& root) { chmod((root + "/TOVIX/Es_ES/install.exe").c_str(), 0644); },
         "",
         {StartFailed(EACCES), WaitFailed(ECHILD)}},
        {"a host that is no program",
         "-le",
         [](const std::string& root) {
             WriteFile(root + "/TOVIX/Es_ES/install.exe", "not a program\n");
         },
         "",
         {StartFailed(ENOEXEC), WaitFailed(ECHILD)}},
        {"a working directory on no drive",
         "-lf",
         [](const std::string&) {},
         "C=/nonexistent",
         {StartFailed(6), WaitFailed(ECHILD)}},
        {"a path over 254 characters",
         "-lf",
         [](const std::string& root) {
             const std::string deep = root + "/" + std::string(228, 'm');
             fs::create_directories(deep);
             fs::rename(root + "/TOVIX", deep + "/TOVIX");
         },
         "",
         {kTooLong}},
    };
}

// Where the launcher of a failure row runs: the folder the row's spoiling left the medium in.
std::string FailureCwd(const std::string& root) {
    const std::string deep = root + "/" + std::string(228, 'm');
    return fs::exists(deep) ? deep : root;
}

// Without any display the boxes cannot appear: the launcher still ends with 0, prints
// nothing and starts nothing.
TEST(LauncherFailures, NoDisplayEndsWithZeroAndPrintsNothing) {
    int row = 0;
    for (const FailureRow& r : FailureRows()) {
        TempDir root;
        LayFakeHostMedium(root.path);
        r.spoil(root.path);
        const RunResult result =
            RunLauncher({r.arg}, FailureCwd(root.path),
                        NoDisplayEnv(r.drives.empty() ? "D=" + root.path : r.drives));
        EXPECT_EQ(result.exitCode, 0) << "row " << row << ": " << r.what;
        EXPECT_EQ(result.out, "") << "row " << row << ": " << r.what;
        EXPECT_EQ(result.err, "") << "row " << row << ": " << r.what;
        ++row;
    }
}

// On Qt's offscreen platform the boxes appear, in order, each answered with OK by the
// preloaded boxanswer module, and the launcher ends with 0.
TEST(LauncherFailures, OffscreenShowsTheMessagesInOrder) {
    if (!HaveBoxAnswerer()) {
        GTEST_SKIP() << "the Qt window-system module is not built";
    }
    int row = 0;
    for (const FailureRow& r : FailureRows()) {
        TempDir root;
        LayFakeHostMedium(root.path);
        r.spoil(root.path);
        const std::string log = root.File("boxes.txt");
        std::vector<std::string> env = NoDisplayEnv(r.drives.empty() ? "D=" + root.path : r.drives);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        const std::vector<std::string> answerer = BoxAnswererEnv(log);
        env.insert(env.end(), answerer.begin(), answerer.end());
        const RunResult result = RunLauncher({r.arg}, FailureCwd(root.path), env);
        EXPECT_EQ(result.exitCode, 0) << "row " << row << ": " << r.what;
        EXPECT_EQ(result.out, "") << "row " << row << ": " << r.what;
        EXPECT_EQ(result.err, "") << "row " << row << ": " << r.what;
        std::string expected;
        for (const std::string& box : r.boxes) {
            expected += box + "\n";
        }
        EXPECT_EQ(ReadFile(log), expected) << "row " << row << ": " << r.what;
        ++row;
    }
}

// The sample medium as the build makes it: install -le starts the Spanish sample host,
// which runs the three exits over a target with an earlier installation and reports them.
TEST(LauncherSampleMedium, RunsTheWholeChainUnattended) {
    TempDir target;
    fs::create_directories(target.path + "/OLD/WORK");
    WriteFile(target.path + "/OLD/WORK/vnt.ini", "earlier\r\n");
    const std::string profile = target.File("user.ini");
    WriteFile(profile, "[Varentis]\nClient=T:\\OLD\n");
    std::vector<std::string> env = NoDisplayEnv("E=" + std::string(TOVIX_MEDIUM_DIR));
    env.push_back("VARENTIS_TARGET=" + target.path);
    env.push_back("TOVIX_USER_PROFILE=" + profile);
    env.push_back("TOVIX_DRIVE_FS=T=EXT4");
    const RunResult result = RunLauncher({"-le"}, TOVIX_MEDIUM_DIR, env);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, SampleRunOutput(target.path));
    EXPECT_EQ(ReadFile(target.path + "/VARENTIS/WORK/vnt.ini"), "earlier\r\n");
    EXPECT_FALSE(PathExists(target.path + "/VARENTIS/WORK/vnt.smp"));
    EXPECT_FALSE(PathExists(target.path + "/OLD/WORK/vnt.ini"));
}

// How a launcher on the medium at `drive` starts a host: from its dialog on the offscreen
// platform, where the dialog driver (logging to `log`) presses Next at once and so starts the
// English host, or with the switch -le, which starts the Spanish one. Adds what the dialog
// needs to `env`.
struct HostStart {
    std::vector<std::string> argv; // the launcher's command line
    fs::path folder;               // the folder of the host it starts
};

HostStart StartingAHost(bool dialog, const std::string& drive, const std::string& log,
                        std::vector<std::string>* env) {
    HostStart start{{ProgramPath("install")}, fs::path(drive) / "TOVIX" / "Es_ES"};
    if (dialog) {
        env->push_back("QT_QPA_PLATFORM=offscreen");
        const std::vector<std::string> driver = DialogDriverEnv(log, "click:1");
        env->insert(env->end(), driver.begin(), driver.end());
        start.folder = fs::path(drive) / "TOVIX" / "En_US";
    } else {
        start.argv.push_back("-le");
    }
    return start;
}

// A launcher asked to end while its host runs passes the request on to the host and ends
// after it, with 0 as after any host: in the plain wait (a switch, no display) and in the
// wait inside the toolkit's event loop (after the dialog, its connection still open). The
// host here writes the signal it got and dies of it.
TEST(LauncherSignals, EndSignalsReachTheHost) {
    const bool haveDialog = HaveDialogDriver();
    struct Row {
        const char* what;
        int signal;
        bool dialog; // the host started from the dialog, shown on the offscreen platform
    };
    const Row rows[] = {
        {"plain wait, SIGTERM", SIGTERM, false}, {"plain wait, SIGINT", SIGINT, false},
        {"plain wait, SIGHUP", SIGHUP, false},   {"event loop, SIGTERM", SIGTERM, true},
        {"event loop, SIGHUP", SIGHUP, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.dialog && !haveDialog) {
            continue; // the Qt window-system module is not built
        }
        TempDir drive, runtime, logs;
        LayFakeHostMedium(drive.path);
        std::vector<std::string> env = NoDisplayEnv("D=" + drive.path);
        env.push_back("FAKEHOST_LINGER=60");
        env.insert(env.end(), {"XDG_RUNTIME_DIR=" + runtime.path, "LC_ALL", "LC_MESSAGES", "LANG"});
        const HostStart host = StartingAHost(r.dialog, drive.path, logs.File("dialog"), &env);
        const fs::path& folder = host.folder;
        Background launcher(host.argv, env, drive.path);
        const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(20);
        while (ReadRecord(folder).count("lingering") == 0 && ScopedChild::Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(ReadRecord(folder).count("lingering"), 1u) << "the host did not start";
        ASSERT_EQ(kill(launcher.child.pid, r.signal), 0);
        EXPECT_EQ(launcher.Wait(), 0) << "-1: the launcher died of the signal or went on";
        EXPECT_EQ(ReadRecord(folder)["signal"], std::to_string(r.signal));
        EXPECT_EQ(launcher.Output(), "");
    }
}

// The processes running now (zombies have no environment left) whose environment holds the
// entry `mark` ("NAME=VALUE"), this process aside.
std::vector<pid_t> MarkedProcesses(const std::string& mark) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::atol(name.c_str()) == getpid()) {
            continue;
        }
        const std::string environ = ReadFile((entry.path() / "environ").string());
        for (std::string::size_type at = 0; at < environ.size();) {
            const std::string::size_type end = std::min(environ.find('\0', at), environ.size());
            if (environ.compare(at, end - at, mark) == 0) {
                found.push_back(static_cast<pid_t>(std::atol(name.c_str())));
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

// An environment entry unique to the scope, for everything started in it; whatever still
// runs with it at the end of the scope is killed, however the test ended.
struct Marked {
    TempDir unique;
    const std::string entry = "LAUNCHER_TEST_MARK=" + unique.path;
    ~Marked() {
        for (int round = 0; round < 100; ++round) {
            const std::vector<pid_t> left = MarkedProcesses(entry);
            if (left.empty()) {
                break;
            }
            for (const pid_t pid : left) {
                kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Orphans come to the test process (a subreaper): collected here, not at its end.
            for (const pid_t pid : left) {
                waitpid(pid, nullptr, WNOHANG);
            }
        }
    }
};

// The process ids the fake host's descendants wrote beside its record.
std::vector<pid_t> DescendantPids(const fs::path& folder) {
    std::vector<pid_t> pids;
    std::istringstream lines(ReadFile((folder / "pids.txt").string()));
    for (long pid = 0; lines >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

bool WaitForLingering(const fs::path& folder) {
    const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(20);
    while (ReadRecord(folder).count("lingering") == 0 && ScopedChild::Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadRecord(folder).count("lingering") == 1;
}

// A launcher asked to end takes the whole installation with it: what the host started, in
// its group or out of it, ignoring the signal or not, runs no more once the launcher has
// ended (with 0). What is in the host's group gets the signal itself, and then no grace is
// waited out; what does not end of it is killed once the grace is over. A host that ends by
// itself leaves what it started running, and the launcher does not wait for it.
TEST(LauncherSignals, NothingOfTheInstallationOutlivesTheLauncher) {
    const bool haveDialog = HaveDialogDriver();
    struct Row {
        const char* what;
        int signal;        // sent to the launcher once the host lingers; 0: none
        const char* child; // FAKEHOST_CHILD
        std::size_t descendants;
        bool killed;  // they outlast the signal: the launcher ends after the grace
        bool dialog;  // the host started from the dialog: the wait in the event loop
        bool stopped; // the host's group is stopped (SIGSTOP) before the signal comes
    };
    const Row rows[] = {
        {"SIGTERM, a child in the host's group", SIGTERM, "plain", 1, false, false, false},
        {"SIGINT, a child in the host's group", SIGINT, "plain", 1, false, false, false},
        {"SIGHUP, a child that ignores it", SIGHUP, "ignoring", 1, true, false, false},
        {"SIGTERM, a child that left the group", SIGTERM, "setsid", 1, true, false, false},
        {"SIGHUP, below a child that ignores it one that left the group", SIGHUP, "nested", 2, true,
         false, false},
        {"SIGTERM, the host's group stopped", SIGTERM, "plain", 1, false, false, true},
        {"event loop, SIGTERM, a child in the host's group", SIGTERM, "plain", 1, false, true,
         false},
        {"event loop, SIGTERM, nested", SIGTERM, "nested", 2, true, true, false},
        {"no signal: the host ends by itself", 0, "setsid", 1, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.dialog && !haveDialog) {
            continue; // the Qt window-system module is not built
        }
        Marked marked;
        TempDir drive, runtime, logs;
        LayFakeHostMedium(drive.path);
        std::vector<std::string> env = NoDisplayEnv("D=" + drive.path);
        env.insert(env.end(), {marked.entry, std::string("FAKEHOST_CHILD=") + r.child,
                               "XDG_RUNTIME_DIR=" + runtime.path, "LC_ALL", "LC_MESSAGES", "LANG"});
        if (r.signal != 0) {
            env.push_back("FAKEHOST_LINGER=60");
        }
        const HostStart host = StartingAHost(r.dialog, drive.path, logs.File("dialog"), &env);
        const fs::path& folder = host.folder;
        Background launcher(host.argv, env, drive.path);
        if (r.signal != 0) {
            ASSERT_TRUE(WaitForLingering(folder)) << "the host did not start";
            if (r.stopped) {
                const pid_t group = std::atoi(ReadRecord(folder)["pgrp"].c_str());
                ASSERT_GT(group, 1);
                ASSERT_EQ(kill(-group, SIGSTOP), 0);
            }
            ASSERT_EQ(kill(launcher.child.pid, r.signal), 0);
        }
        const auto start = ScopedChild::Clock::now();
        EXPECT_EQ(launcher.Wait(), 0);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(ScopedChild::Clock::now() - start)
                .count();
        EXPECT_EQ(launcher.Output(), "");
        const std::vector<pid_t> descendants = DescendantPids(folder);
        ASSERT_EQ(descendants.size(), r.descendants) << "the host did not start them";
        std::vector<pid_t> left = MarkedProcesses(marked.entry);
        if (r.signal != 0) {
            EXPECT_EQ(ReadRecord(folder)["signal"], std::to_string(r.signal));
            EXPECT_EQ(left, std::vector<pid_t>{}) << "still running once the launcher ended";
        } else {
            EXPECT_EQ(left, descendants) << "what the host left runs on";
        }
        if (r.killed) {
            EXPECT_GE(took, kProcessLeftoverGraceMs) << "killed before the grace was over";
        } else {
            EXPECT_LT(took, kProcessLeftoverGraceMs) << "the launcher waited for what was left";
        }
    }
}

// A launcher run from a terminal, first by a shell without job control, then by one with it.
// The host has the terminal's foreground: it reads the line typed, and the terminal's Ctrl-C
// reaches it (and, ending it, ends the installation: its child that left its group too);
// once the launcher has ended the shell has the foreground again. The terminal's Ctrl-Z
// stops the installation as one job, the shell sees it stopped, and its fg continues it with
// the host in the foreground again.
TEST(LauncherTerminal, TheHostHasTheTerminalWhileItRuns) {
    Marked marked;
    TempDir drive;
    LayFakeHostMedium(drive.path);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    const struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{master};
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const char* const script = R"(
FAKEHOST_READ=1 FAKEHOST_CHILD=setsid "$0" -lf
code=$?
read -r _ _ _ _ group _ _ foreground _ </proc/$$/stat
[ "$group" = "$foreground" ] && echo "first: $code, the shell's terminal" || echo "first: $code"
set -m
"$0" -le
echo "stopped: $?"
fg >/dev/null
echo "second: $?"
)";
    std::vector<std::string> env = NoDisplayEnv("D=" + drive.path);
    env.insert(env.end(), {marked.entry, "FAKEHOST_LINGER=60"});
    std::vector<std::string> entries = ChildEnvironment(env);
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string install = ProgramPath("install");
    char* argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>("-c"),
                    const_cast<char*>(script), const_cast<char*>(install.c_str()), nullptr};
    // The shell leads a session of its own, whose controlling terminal is the one opened.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addchdir_np(&actions, drive.path.c_str());
    ScopedChild shell;
    const int spawned = posix_spawn(&shell.pid, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    std::string output; // what the terminal shows
    const auto waitFor = [&](const std::string& text) {
        const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(20);
        while (output.find(text) == std::string::npos && ScopedChild::Clock::now() < deadline) {
            pollfd ready = {master, POLLIN, 0};
            char bytes[1024];
            if (poll(&ready, 1, 20) > 0) {
                if (const ssize_t got = read(master, bytes, sizeof bytes); got > 0) {
                    output.append(bytes, static_cast<std::size_t>(got));
                }
            }
        }
        return output.find(text) != std::string::npos;
    };

    ASSERT_EQ(write(master, "typed\n", 6), 6);
    const fs::path first = fs::path(drive.path) / "TOVIX/Fr_FR";
    ASSERT_TRUE(WaitForLingering(first)) << output;
    std::map<std::string, std::string> record = ReadRecord(first);
    EXPECT_EQ(record["pgrp"], record["pid"]);
    EXPECT_EQ(record["foreground"], "yes");
    EXPECT_EQ(record["read"], "typed");
    ASSERT_EQ(write(master, "\x03", 1), 1); // Ctrl-C
    ASSERT_TRUE(waitFor("first: ")) << output;
    EXPECT_TRUE(waitFor("first: 0, the shell's terminal")) << output;
    EXPECT_EQ(ReadRecord(first)["signal"], std::to_string(SIGINT));
    const std::vector<pid_t> running = MarkedProcesses(marked.entry);
    for (const pid_t pid : DescendantPids(first)) {
        EXPECT_EQ(std::count(running.begin(), running.end(), pid), 0) << "left running: " << pid;
    }

    const fs::path second = fs::path(drive.path) / "TOVIX/Es_ES";
    ASSERT_TRUE(WaitForLingering(second)) << output;
    record = ReadRecord(second);
    EXPECT_EQ(record["foreground"], "yes");
    ASSERT_EQ(write(master, "\x1a", 1), 1); // Ctrl-Z
    ASSERT_TRUE(waitFor("stopped: " + std::to_string(128 + SIGTSTP))) << output;
    // The shell's fg gives the launcher the foreground, which hands it on to the host.
    const pid_t hostGroup = static_cast<pid_t>(std::atol(record["pgrp"].c_str()));
    const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(20);
    while (tcgetpgrp(master) != hostGroup && ScopedChild::Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(tcgetpgrp(master), hostGroup) << output;
    ASSERT_EQ(write(master, "\x03", 1), 1); // a stopped host would not act on it
    EXPECT_TRUE(waitFor("second: 0")) << output;
    EXPECT_EQ(ReadRecord(second)["signal"], std::to_string(SIGINT));
    const std::optional<int> status =
        shell.WaitUntil(ScopedChild::Clock::now() + std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << output;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output;
}

} // namespace
