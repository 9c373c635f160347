// The programs on an X server that has stopped answering (a private Xvfb, stopped with
// SIGSTOP): it still accepts connections, so only a time limit tells it from a working one.
// With a box due, each program must end by itself as it does with no display at all (same
// exit code, same words or none), and the toolkit must never be loaded for it. A platform
// the user adds beside it still serves.
#include "guibackend.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = ScopedChild::Clock;

// Ample for the probe's few seconds; a program still running then is taken to hang.
constexpr auto kPatience = std::chrono::seconds(20);

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs argv[0] in `cwd` with our environment changed as `env` says ("NAME=VALUE" sets,
// "NAME" unsets), stdin from /dev/null; nothing when it still runs after kPatience (it is
// killed then).
std::optional<Outcome> RunBounded(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env, const TempDir& cwd) {
    const std::string out = cwd.File(".out");
    const std::string err = cwd.File(".err");
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ScopedChild child;
    child.pid = fork();
    if (child.pid == 0) {
        for (const std::string& entry : env) {
            const std::string::size_type eq = entry.find('=');
            if (eq == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            }
        }
        const int null = open("/dev/null", O_RDONLY);
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || outFile < 0 || errFile < 0 || chdir(cwd.path.c_str()) != 0) {
            _exit(126);
        }
        dup2(null, 0);
        dup2(outFile, 1);
        dup2(errFile, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    const std::optional<int> status = child.WaitUntil(Clock::now() + kPatience);
    if (!status) {
        return std::nullopt;
    }
    return Outcome{*status, ReadFile(out), ReadFile(err)};
}

TEST(FrozenDisplay, ProgramsWithABoxDueEndAsWithoutADisplay) {
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    server.Freeze();

    const std::string fixtures = std::string(TOVIX_FIXTURE_DIR) + "/notice/";
    struct Row {
        std::vector<std::string> argv;
        std::string notice;           // fixture copied to vncompck.txt in the working folder
        std::vector<std::string> env; // on top of the frozen display; "@" is the folder
        int exitCode;
        std::string out;
        std::string err;
        std::string box; // the caption of the box answered on Qt's offscreen platform, if any
    };
    // Answers every box a program shows on a platform with no screen, and logs it.
    const std::vector<std::string> answered = {
        "QT_QPA_PLATFORM=xcb;offscreen", "TOVIX_BOX_LOG=@/boxes",
        "LD_PRELOAD=" + ProgramPath(kGuiBackendFile) + " " + TOVIX_BOXANSWER,
        // The sanitizer runtime must otherwise come first among the libraries.
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    std::vector<std::string> compckAnswered = {"TOVIX_USER_PROFILE=@/user.ini",
                                               "KPXINONINTERACT=NO"};
    compckAnswered.insert(compckAnswered.end(), answered.begin(), answered.end());
    const Row rows[] = {
        // The file-system exit with its notice due: the driver is not one it accepts.
        {{ProgramPath("VNFSYSCK")},
         "example_crlf.txt",
         {"KPXIFILEDIR=C:\\VNT", "TOVIX_DRIVE_FS=C=FAT"},
         1,
         "",
         "",
         ""},
        // The registration exit with the client notice due.
        {{ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
         "eight_lines.txt",
         {"TOVIX_USER_PROFILE=@/user.ini", "KPXINONINTERACT=NO"},
         1,
         "",
         "",
         ""},
        // The same with the user's pick of X11 or else a platform with no screen: the box
        // comes up on the second, never waiting on the first.
        {{ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
         "eight_lines.txt",
         compckAnswered,
         1,
         "",
         "",
         "Varentis installation\t"},
        // The launcher with no language switch and no terminal: it says why nothing starts.
        {{ProgramPath("install")},
         "",
         {},
         0,
         "",
         "install: no window system and no terminal to ask for the language in, so nothing is "
         "started; a language switch (such as -lf for French) chooses it without asking\n",
         ""},
        // A program of the platform layer alone, with the backend named: no box, and neither
        // Qt nor the backend module mapped ("result loaded").
        {{TOVIX_GUI_PROBE},
         "",
         {"TOVIX_GUI_BACKEND=" + ProgramPath(kGuiBackendFile)},
         0,
         "0 0\n",
         "",
         ""},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        TempDir folder;
        WriteFile(folder.File("user.ini"), "[Varentis]\nClient=C:\\VNT\n");
        if (!row.notice.empty()) {
            WriteFile(folder.File("vncompck.txt"), ReadFile(fixtures + row.notice));
        }
        std::vector<std::string> env = {"DISPLAY=" + server.display, "WAYLAND_DISPLAY",
                                        "QT_QPA_PLATFORM", "TOVIX_GUI_BACKEND"};
        for (std::string entry : row.env) {
            if (std::size_t at = entry.find("=@"); at != std::string::npos) {
                ++at;
                entry.replace(at, 1, folder.path);
            }
            env.push_back(entry);
        }
        const std::optional<Outcome> outcome = RunBounded(row.argv, env, folder);
        ASSERT_TRUE(outcome.has_value()) << "row " << i << ": " << row.argv[0] << " still runs";
        ASSERT_TRUE(WIFEXITED(outcome->status)) << "row " << i << ": status " << outcome->status;
        EXPECT_EQ(WEXITSTATUS(outcome->status), row.exitCode) << "row " << i;
        EXPECT_EQ(outcome->out, row.out) << "row " << i;
        EXPECT_EQ(outcome->err, row.err) << "row " << i;
        const std::string boxes = ReadFile(folder.File("boxes"));
        EXPECT_EQ(boxes.substr(0, row.box.size()), row.box) << "row " << i << ": " << boxes;
        EXPECT_EQ(boxes.empty(), row.box.empty()) << "row " << i << ": " << boxes;
    }
    server.Thaw();
}

} // namespace
