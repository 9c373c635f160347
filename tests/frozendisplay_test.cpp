// The programs on displays that hold a client: an X server that has stopped answering (a
// private Xvfb, stopped with SIGSTOP: it still accepts connections, so only a time limit
// tells it from a working one), one that answers the probe and then stalls the toolkit, a
// host name whose lookup never ends, a handed-over compositor connection that stays silent,
// and a toolkit that waits on itself under an address-space limit. With a box due, each
// program must end by itself as it does with no display (same exit code, same words or
// none); for a display that does not answer the probe, the toolkit is never even loaded. A
// platform the user adds beside it, or a working compositor, still serves.
#include "desktop.h"
#include "displayprobe.h"
#include "guibackend.h"
#include "guienv.h"
#include "guistart.h"
#include "standin.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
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
    std::vector<std::string> answered = {"QT_QPA_PLATFORM=xcb;offscreen"};
    const std::vector<std::string> answerer = BoxAnswererEnv("@/boxes");
    answered.insert(answered.end(), answerer.begin(), answerer.end());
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

// A display that answers the probe and then stalls the toolkit (it answers the first
// connection only): each program, with a box due, ends by itself once the toolkit's start
// has had its time, as it does with no display: same exit code, same words or none. The
// programs run side by side, each with a stand-in of its own.
TEST(FrozenDisplay, AToolkitThatStallsAfterTheProbeEndsAsWithoutADisplay) {
    const std::string fixtures = std::string(TOVIX_FIXTURE_DIR) + "/notice/";
    struct Row {
        std::vector<std::string> argv;
        std::string notice; // fixture copied to vncompck.txt in the working folder
        std::vector<std::string> env;
        int exitCode;
        std::string output;
    };
    const Row rows[] = {
        {{ProgramPath("VNFSYSCK")},
         "example_crlf.txt",
         {"KPXIFILEDIR=C:\\VNT", "TOVIX_DRIVE_FS=C=FAT"},
         1,
         ""},
        {{ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
         "eight_lines.txt",
         {"TOVIX_USER_PROFILE=@/user.ini", "KPXINONINTERACT=NO"},
         1,
         ""},
        {{ProgramPath("install")},
         "",
         {},
         0,
         "install: no window system and no terminal to ask for the language in, so nothing is "
         "started; a language switch (such as -lf for French) chooses it without asking\n"},
        // The platform layer alone: the box did not come, and the run that ended never
        // loaded the toolkit.
        {{TOVIX_GUI_PROBE}, "", {"TOVIX_GUI_BACKEND=" + ProgramPath(kGuiBackendFile)}, 0, "0 0\n"},
    };
    std::vector<std::unique_ptr<StandIn>> servers;
    std::vector<std::unique_ptr<TempDir>> folders;
    std::vector<std::unique_ptr<Background>> programs;
    const auto start = ScopedChild::Clock::now();
    for (const Row& row : rows) {
        unsigned number = 0;
        servers.push_back(std::make_unique<StandIn>(ListenAbstractX11(&number), Serve::FirstOnly,
                                                    X11SuccessReply()));
        ASSERT_TRUE(servers.back()->Listening());
        folders.push_back(std::make_unique<TempDir>());
        const TempDir& folder = *folders.back();
        WriteFile(folder.File("user.ini"), "[Varentis]\nClient=C:\\VNT\n");
        if (!row.notice.empty()) {
            WriteFile(folder.File("vncompck.txt"), ReadFile(fixtures + row.notice));
        }
        std::vector<std::string> env = {"DISPLAY=:" + std::to_string(number),
                                        "WAYLAND_DISPLAY",
                                        "WAYLAND_SOCKET",
                                        "QT_QPA_PLATFORM",
                                        "TOVIX_GUI_BACKEND",
                                        "XAUTHORITY=" + folder.File("none")};
        for (std::string entry : row.env) {
            if (std::size_t at = entry.find("=@"); at != std::string::npos) {
                entry.replace(at + 1, 1, folder.path);
            }
            env.push_back(entry);
        }
        programs.push_back(std::make_unique<Background>(row.argv, env, folder.path));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(programs[i]->Wait(), rows[i].exitCode) << "row " << i << " (-1: it hangs)";
        EXPECT_EQ(programs[i]->Output(), rows[i].output) << "row " << i;
        // The probe's connection and the toolkit's: the toolkit did meet the stall.
        EXPECT_GE(servers[i]->Connections(), 2) << "row " << i;
    }
    EXPECT_LT(ScopedChild::Clock::now() - start,
              kDisplayProbeLimit + kGuiStartLimit + std::chrono::seconds(5));
}

// DISPLAY names a host whose lookup takes 20 seconds (a name server that never answers, the
// program's own through a resolver configuration of its own in a mount namespace) while a
// working compositor is named beside it: the lookup runs side by side with the compositor's
// probe, so the box appears on Wayland within the probe's limit.
TEST(FrozenDisplay, ASlowHostLookupDoesNotTakeTheCompositorsTime) {
    if (geteuid() != 0 || !PathExists("/usr/bin/unshare") || !PathExists("/usr/bin/weston")) {
        GTEST_SKIP() << "needs root (a private resolver configuration), unshare and weston";
    }
    // The silent name server: a UDP socket on port 53 of a loopback address, never read.
    const int dns = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(0x7F350001); // 127.53.0.1
    ASSERT_EQ(bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Compositor compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "weston did not come up";

    TempDir folder;
    WriteFile(folder.File("resolv.conf"), "nameserver 127.53.0.1\noptions timeout:20 attempts:1\n");
    LayClientNoticeDue(folder, "eight_lines.txt");
    const std::string mark = UniqueMark();
    std::vector<std::string> env = {mark,
                                    "DBUS_SESSION_BUS_ADDRESS",
                                    "DISPLAY=slow-lookup.tovix.test:0",
                                    "WAYLAND_DISPLAY=" + compositor.socket,
                                    "XDG_RUNTIME_DIR=" + compositor.runtimeDir,
                                    "WAYLAND_SOCKET",
                                    "QT_QPA_PLATFORM",
                                    "TOVIX_GUI_BACKEND",
                                    "XAUTHORITY=" + folder.File("none"),
                                    "TOVIX_USER_PROFILE=" + folder.File("user.ini"),
                                    "KPXINONINTERACT=NO"};
    const std::vector<std::string> answerer = BoxAnswererEnv(folder.File("boxes"));
    env.insert(env.end(), answerer.begin(), answerer.end());
    const auto start = ScopedChild::Clock::now();
    Background exit({"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                     "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                     folder.File("resolv.conf"), ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
                    env, folder.path);
    EXPECT_EQ(exit.Wait(), 1) << "-1: it did not end";
    EXPECT_EQ(exit.Output(), "");
    EXPECT_EQ(ReadFile(folder.File("boxes")).rfind("Varentis installation\t", 0), 0u)
        << "no box: " << ReadFile(folder.File("boxes"));
    // Well before the lookup's own 20 seconds, and nothing of it left (no session bus of
    // the toolkit's own, whose start would look the host up too).
    EXPECT_LT(ScopedChild::Clock::now() - start, kDisplayProbeLimit + std::chrono::seconds(7));
    EXPECT_EQ(ProcessesMarked(mark), std::vector<std::string>{});
    close(dns);
}

// Under an address-space limit the toolkit cannot start in (in a band that moves with the
// libraries and fonts installed, about 84-108 MB on Debian 12) it waits for ever on its own
// start, throws out of one of its threads, faults, or the C library ends the process when a
// thread cannot get its thread-local data. At every limit up to well above that band, with
// the pinned fonts and with the machine's own, each program ends by itself with its usual
// code, the exits without a box and the launcher with a switch starting its host once.
// Nothing answers a box here: a box that came up would hold its program, and fail the test.
TEST(FrozenDisplay, NoAddressSpaceLimitEndsAProgramOtherwiseThanUsual) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    TempDir folder;
    LayClientNoticeDue(folder, "eight_lines.txt");
    // A medium whose Spanish host counts its starts.
    const std::string host = folder.File("TOVIX/Es_ES/install.exe");
    std::filesystem::create_directories(folder.File("TOVIX/Es_ES"));
    WriteFile(host, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/starts\"\n");
    chmod(host.c_str(), 0755);
    struct Row {
        std::vector<std::string> argv;
        std::vector<std::string> env;
        int exitCode;
    };
    const Row rows[] = {
        {{ProgramPath("VNFSYSCK")}, {"KPXIFILEDIR=C:\\VNT", "TOVIX_DRIVE_FS=C=FAT"}, 1},
        {{ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
         {"TOVIX_USER_PROFILE=" + folder.File("user.ini"), "KPXINONINTERACT=NO"},
         1},
        {{ProgramPath("install"), "-le"}, {"TOVIX_DRIVES"}, 0},
    };
    for (const std::string& fonts : {std::string(TOVIX_FONTS_CONF), MachineFontConfigFile()}) {
        for (int mb = 64; mb <= 160; mb += 2) {
            for (const Row& row : rows) {
                SCOPED_TRACE(row.argv[0] + " at " + std::to_string(mb) + " MB, fonts " + fonts);
                std::vector<std::string> env = {"DISPLAY=" + server.display,
                                                "WAYLAND_DISPLAY",
                                                "WAYLAND_SOCKET",
                                                "QT_QPA_PLATFORM",
                                                "TOVIX_GUI_BACKEND",
                                                "XAUTHORITY=" + folder.File("none"),
                                                "FONTCONFIG_FILE=" + fonts};
                env.insert(env.end(), row.env.begin(), row.env.end());
                std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"",
                                                 std::to_string(mb * 1024)};
                argv.insert(argv.end(), row.argv.begin(), row.argv.end());
                std::remove(folder.File("TOVIX/Es_ES/starts").c_str());
                const std::optional<Outcome> outcome = RunBounded(argv, env, folder);
                ASSERT_TRUE(outcome.has_value()) << "still runs";
                ASSERT_TRUE(WIFEXITED(outcome->status))
                    << "ended by signal " << WTERMSIG(outcome->status);
                ASSERT_EQ(WEXITSTATUS(outcome->status), row.exitCode) << outcome->err;
                EXPECT_EQ(outcome->out, "");
                EXPECT_EQ(outcome->err, "");
                if (row.argv[0] == ProgramPath("install")) {
                    EXPECT_EQ(ReadFile(folder.File("TOVIX/Es_ES/starts")), "started\n");
                }
            }
        }
    }
}

// A compositor connection handed over in WAYLAND_SOCKET is the one the toolkit uses, after
// the probe asked on it: a working one shows the box, a silent one ends the program as with
// no display, even with a working compositor in WAYLAND_DISPLAY.
TEST(FrozenDisplay, AHandedCompositorConnectionIsTheOneUsed) {
    if (!PathExists("/usr/bin/weston")) {
        GTEST_SKIP() << "weston is not installed";
    }
    Compositor compositor;
    ASSERT_FALSE(compositor.socket.empty()) << "weston did not come up";
    const std::string path = compositor.socket.front() == '/'
                                 ? compositor.socket
                                 : compositor.runtimeDir + "/" + compositor.socket;
    for (const bool working : {true, false}) {
        SCOPED_TRACE(working ? "a working connection" : "a silent one");
        // Inherited by the program, as a parent hands it over (not closed on exec).
        int handed = -1;
        int silentEnd = -1;
        if (working) {
            handed = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(connect(handed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        } else {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            handed = pair[0];
            silentEnd = pair[1];
        }
        TempDir folder;
        LayClientNoticeDue(folder, "eight_lines.txt");
        std::vector<std::string> env = {"DISPLAY",
                                        working ? "WAYLAND_DISPLAY"
                                                : "WAYLAND_DISPLAY=" + compositor.socket,
                                        "WAYLAND_SOCKET=" + std::to_string(handed),
                                        "XDG_RUNTIME_DIR=" + compositor.runtimeDir,
                                        "QT_QPA_PLATFORM",
                                        "TOVIX_GUI_BACKEND",
                                        "TOVIX_USER_PROFILE=" + folder.File("user.ini"),
                                        "KPXINONINTERACT=NO"};
        const std::vector<std::string> answerer = BoxAnswererEnv(folder.File("boxes"));
        env.insert(env.end(), answerer.begin(), answerer.end());
        const auto start = ScopedChild::Clock::now();
        Background exit({ProgramPath("VNCOMPCK"), "Client", "NoUpdate"}, env, folder.path);
        close(handed);
        EXPECT_EQ(exit.Wait(), 1) << "-1: it did not end";
        EXPECT_EQ(exit.Output(), "");
        const std::string boxes = ReadFile(folder.File("boxes"));
        EXPECT_EQ(boxes.rfind("Varentis installation\t", 0) == 0, working) << boxes;
        // Within the probe's limit, with room for a busy machine: never the toolkit's.
        EXPECT_LT(ScopedChild::Clock::now() - start, kDisplayProbeLimit + std::chrono::seconds(5));
        if (silentEnd >= 0) {
            close(silentEnd);
        }
    }
}

} // namespace
