// VNCOMPCK as a process: which notice is due, how it is delivered, its exit code, and the
// exact bytes it appends to the error log. The exit runs with no display, so a message box
// returns at once; what counts is the exit code, the log and the silence on stdout/stderr.
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string kClientLine =
    "The client component is already registered on this computer. Remove it before you "
    "install the client again, or choose Cancel to stop the installation. \r\n";
const std::string kServerLine =
    "The server component is already registered on this computer. Remove it before you "
    "install the server again, or choose Cancel to stop the installation. \r\n";
const std::string kUpdateLine =
    "This component cannot be updated. Remove it and install it again. \r\n";

// One run of the exit. Texts given as nullptr are absent (no variable, no file).
struct Situation {
    std::vector<std::string> args = {"Client", "NoUpdate"};
    const char* profile = nullptr;           // the user profile's content
    const char* action = nullptr;            // KPXIACTION
    const char* nonInteractive = "YES";      // KPXINONINTERACT
    std::string errorLog = "W:\\err.log";    // KPXIERRORLOG; empty: absent
    const char* notice = "example_crlf.txt"; // fixture copied to vncompck.txt
    const char* logBefore = nullptr;         // the log's content before the run
};

struct Outcome {
    int exitCode;
    std::optional<std::string> log; // the log's content after the run; none: no log file
};

class VncompckTest : public ::testing::Test {
  protected:
    // Runs the exit in a folder of its own (drive W), its working directory.
    Outcome Start(const Situation& run) {
        TempDir folder;
        if (run.notice != nullptr) {
            WriteFile(folder.File("vncompck.txt"),
                      ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/" + run.notice));
        }
        if (run.profile != nullptr) {
            WriteFile(folder.File("user.ini"), run.profile);
        }
        if (run.logBefore != nullptr) {
            WriteFile(folder.File("err.log"), run.logBefore);
        }
        RunOptions options;
        options.cwd = folder.path;
        options.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                       "TOVIX_DRIVES=W=" + folder.path,
                       "TOVIX_USER_PROFILE=" + folder.File("user.ini")};
        auto set = [&options](const char* name, const char* value) {
            options.env.push_back(value != nullptr ? std::string(name) + "=" + value : name);
        };
        set("KPXIACTION", run.action);
        set("KPXINONINTERACT", run.nonInteractive);
        set("KPXIERRORLOG", run.errorLog.empty() ? nullptr : run.errorLog.c_str());
        std::vector<std::string> argv = {ProgramPath("VNCOMPCK")};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        RunResult result = RunProgram(argv, options);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.signal, 0);
        std::optional<std::string> log;
        if (PathExists(folder.File("err.log"))) {
            log = ReadFile(folder.File("err.log"));
        }
        entries_ = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder.path)) {
            ++entries_;
        }
        return Outcome{result.exitCode, log};
    }

    void Expect(const Situation& run, const Outcome& expected) {
        Outcome got = Start(run);
        EXPECT_EQ(got.exitCode, expected.exitCode);
        EXPECT_EQ(got.log, expected.log);
    }

    int entries_ = 0; // entries in the run's folder afterwards
};

const char kClientRegistered[] = "[Varentis]\nClient=C:\\VNT\n";
const char kServerRegistered[] = "[Varentis]\r\nServer=D:\\VNT\r\n";
const char kBothDefault[] = "[Varentis]\nClient=Default\nServer=Default\n";

struct Row {
    Situation run;
    Outcome outcome;
};

constexpr std::nullopt_t kNone = std::nullopt;

TEST_F(VncompckTest, WhichNoticeIsDue) {
    const Row rows[] = {
        // Registered: the component's notice, whatever the update option and the action.
        {{.args = {"Client", "Other"}, .profile = kClientRegistered}, {1, kClientLine}},
        {{.profile = kClientRegistered, .action = "UPDATE"}, {1, kClientLine}},
        {{.args = {"Server", "NoUpdate"}, .profile = kServerRegistered, .action = "UPDATE"},
         {1, kServerLine}},
        {{.profile = "[Varentis]\nClient=\n"}, {1, kClientLine}},
        {{.profile = "[Varentis]\nClient=default\n"}, {1, kClientLine}},
        {{.profile = "[Varentis]\nClient=Default \n"}, {1, kClientLine}},
        // Not registered: "Default", no entry, another key or application, no profile.
        {{.profile = kBothDefault}, {0, kNone}},
        {{.profile = kServerRegistered}, {0, kNone}},
        {{.args = {"Server", "NoUpdate"}, .profile = kClientRegistered}, {0, kNone}},
        {{.profile = "[Other]\nClient=x\n"}, {0, kNone}},
        {{.profile = "[varentis]\nClient=x\n"}, {0, kNone}},
        {{}, {0, kNone}},
        // The update check: "NoUpdate" and "UPDATE", byte for byte.
        {{.profile = kBothDefault, .action = "UPDATE"}, {1, kUpdateLine}},
        {{.args = {"Server", "NoUpdate"}, .action = "UPDATE"}, {1, kUpdateLine}},
        {{.args = {"Client", "Update"}, .action = "UPDATE"}, {0, kNone}},
        {{.args = {"Client", "noupdate"}, .action = "UPDATE"}, {0, kNone}},
        {{.args = {"Client", "NoUpdateX"}, .action = "UPDATE"}, {0, kNone}},
        {{.action = "update"}, {0, kNone}},
        {{.action = "UPDATES"}, {0, kNone}},
        {{.action = "INSTALL"}, {0, kNone}},
        {{.action = ""}, {0, kNone}},
        // Arguments refused: nothing at all, though a notice would be due.
        {{.args = {"client", "NoUpdate"}, .profile = kClientRegistered}, {0, kNone}},
        {{.args = {"CLIENT", "x"}, .profile = kClientRegistered}, {0, kNone}},
        {{.args = {"Client"}, .profile = kClientRegistered}, {0, kNone}},
        {{.args = {"Client", "NoUpdate", "x"}, .profile = kClientRegistered}, {0, kNone}},
        {{.args = {}, .profile = kClientRegistered}, {0, kNone}},
        {{.args = {"Other", "NoUpdate"}, .action = "UPDATE"}, {0, kNone}},
        {{.args = {"", "NoUpdate"}, .action = "UPDATE"}, {0, kNone}},
    };
    int row = 0;
    for (const Row& kind : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        Expect(kind.run, kind.outcome);
    }
}

TEST_F(VncompckTest, HowTheNoticeIsDelivered) {
    const char* r = kClientRegistered;
    const Row rows[] = {
        {{.profile = r}, {1, kClientLine}},
        // The notice file cannot be opened: nothing is delivered, yet the notice was due.
        {{.profile = r, .notice = nullptr}, {1, kNone}},
        {{.profile = r, .notice = nullptr, .logBefore = "old\r\n"}, {1, "old\r\n"s}},
        // KPXINONINTERACT absent: not delivered at all.
        {{.profile = r, .nonInteractive = nullptr}, {1, kNone}},
        // Any value other than "YES": a message box, never the log.
        {{.profile = r, .nonInteractive = "yes"}, {1, kNone}},
        {{.profile = r, .nonInteractive = "NO"}, {1, kNone}},
        {{.profile = r, .nonInteractive = ""}, {1, kNone}},
        {{.profile = r, .nonInteractive = "YES "}, {1, kNone}},
        // "YES" without a log that opens: nothing.
        {{.profile = r, .errorLog = ""}, {1, kNone}},
        {{.profile = r, .errorLog = "W:\\missing\\err.log"}, {1, kNone}},
        {{.profile = r, .errorLog = "Q:\\err.log"}, {1, kNone}},
        // A name too long to arrive whole counts as absent: no file under its cut name.
        {{.profile = r, .errorLog = "W:\\" + std::string(252, 'n')}, {1, kNone}},
        // The log: one line appended in text mode, no caption.
        {{.profile = r, .logBefore = "old line\r\n"}, {1, "old line\r\n" + kClientLine}},
        {{.profile = r, .logBefore = "old line\r\n\x1A"}, {1, "old line\r\n" + kClientLine}},
        {{.profile = r,
          .logBefore = "a\x1A"
                       "b"},
         {1, "a\x1A"
             "b" +
                 kClientLine}},
        {{.profile = r, .notice = "example_lf.txt"}, {1, kClientLine}},
        {{.profile = r, .notice = "eight_lines.txt"}, {1, kClientLine}},
        {{.profile = r, .notice = "empty_lines.txt"}, {1, "   \r\n"s}},
        // A notice text that cannot fit is cut so that its line end still fits the area.
        {{.profile = r, .notice = "long_lines.txt"}, {1, std::string(252, 'x') + " \r\n"}},
    };
    int row = 0;
    for (const Row& delivery : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        Expect(delivery.run, delivery.outcome);
        // Nothing else appears in the folder: no file made under a cut name, say.
        EXPECT_EQ(entries_, (delivery.run.notice != nullptr ? 1 : 0) + 1 +
                                (delivery.outcome.log.has_value() ? 1 : 0));
    }
}

TEST_F(VncompckTest, LongLogNameIsWrittenWhole) {
    TempDir folder;
    const std::string name(251, 'n'); // "W:\" and 251 characters: 254 in all
    WriteFile(folder.File("vncompck.txt"),
              ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/example_crlf.txt"));
    WriteFile(folder.File("user.ini"), kServerRegistered);
    RunOptions options;
    options.cwd = folder.path;
    options.env = {"DISPLAY",
                   "WAYLAND_DISPLAY",
                   "QT_QPA_PLATFORM",
                   "TOVIX_DRIVES=W=" + folder.path,
                   "TOVIX_USER_PROFILE=" + folder.File("user.ini"),
                   "KPXINONINTERACT=YES",
                   "KPXIERRORLOG=W:\\" + name};
    RunResult result = RunProgram({ProgramPath("VNCOMPCK"), "Server", "x"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(ReadFile(folder.File(name)), kServerLine);
}

TEST_F(VncompckTest, PoolWinsOverTheEnvironment) {
    TempDir folder;
    WriteFile(folder.File("vncompck.txt"),
              ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/example_crlf.txt"));
    RunOptions options;
    options.cwd = folder.path;
    options.env = {"DISPLAY",
                   "WAYLAND_DISPLAY",
                   "QT_QPA_PLATFORM",
                   "TOVIX_SHM_DIR=" + folder.path,
                   "TOVIX_DRIVES=W=" + folder.path,
                   "TOVIX_USER_PROFILE=" + folder.File("user.ini"),
                   "KPXIACTION=INSTALL",
                   "KPXINONINTERACT=NO",
                   "KPXIERRORLOG=W:\\env.log"};
    RunResult result = RunProgram({ProgramPath("kpxrun"), "--set", "KPXIACTION=UPDATE", "--set",
                                   "KPXINONINTERACT=YES", "--set", "KPXIERRORLOG=W:\\pool.log",
                                   "--", ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
                                  options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(ReadFile(folder.File("pool.log")), kUpdateLine);
    EXPECT_FALSE(PathExists(folder.File("env.log")));
}

} // namespace
