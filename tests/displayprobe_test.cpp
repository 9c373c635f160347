// The display probe against stand-in servers the test makes itself: Unix sockets (on a
// path and in the abstract namespace) and loopback TCP, each accepting connections and then
// replying, keeping quiet, hanging up, or speaking some other protocol.
#include "displayprobe.h"
#include "standin.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a stand-in on a loaded machine to reply, short enough for a silent one.
constexpr milliseconds kLimit{400};

// The requests as their protocols lay them out, in this machine's byte order.
// The X11 request names protocol version 0.0, which servers refuse before a session begins.
const std::string kX11Setup = std::string("l\0\0\0\0\0\0\0\0\0\0\0", 12);
const std::string kWaylandSync = Words({1, 12u << 16, 2});

// Whole replies: an X11 server's (failed, success, or asking for authentication), and a
// compositor's callback "done" event or display error event.
const std::string kX11Failed = std::string("\0\x10\x0b\0\0\0\x04\0", 8) + "no authorisation";
const std::string kX11Success = X11SuccessReply();
const std::string kX11Authenticate = std::string("\x02\0\0\0\0\0\x02\0Auth?\0\0\0", 16);
const std::string kWaylandDone = Words({2, 12u << 16, 7});
const std::string kWaylandError = Words({1, 24u << 16, 1, 0, 0, 0});
const std::string kOtherProtocol = "HTTP/1.1 400 Bad\r\n";

// kX11Success with the byte at `at` changed to `value`.
std::string SuccessWith(std::size_t at, char value) {
    std::string reply = kX11Success;
    reply[at] = value;
    return reply;
}
// Where the success reply keeps its counts: of screens, and of the first screen's depths.
constexpr std::size_t kScreenCount = 28;
constexpr std::size_t kDepthCount = 8 + 32 + 8 + 8 + 39;

// ---------------------------------------------------------------------------------------

TEST(DisplayProbe, X11AnswersWhenTheServerRepliesAndOnlyThen) {
    TempDir dir;
    enum class Where { Abstract, Path, Tcp };
    struct Row {
        Where where;
        std::string display; // "N" stands for the display number, "P" for the socket path
        Serve serve;
        std::string reply;
        bool answers;
    };
    const Row rows[] = {
        {Where::Abstract, ":N", Serve::Reply, kX11Failed, true},
        {Where::Abstract, ":N.0", Serve::Reply, kX11Success, true},
        {Where::Abstract, "unix:N", Serve::Reply, kX11Authenticate, true},
        {Where::Abstract, "unix/:N.1", Serve::Reply, kX11Failed, true},
        {Where::Abstract, ":N", Serve::ReplySplit, kX11Success, true},
        {Where::Abstract, ":N", Serve::Silent, "", false},
        {Where::Abstract, ":N", Serve::HangUp, "", false},
        {Where::Abstract, ":N", Serve::Reply, kOtherProtocol, false},
        {Where::Abstract, ":N", Serve::Reply, "\x01\0\x0b", false}, // a reply cut short
        // Replies that would hold the client library reading, or walking past their end.
        {Where::Abstract, ":N", Serve::Reply, kX11Success.substr(0, kX11Success.size() - 4), false},
        {Where::Abstract, ":N", Serve::Reply,
         std::string("\0\x10\x0b\0\0\0\x10\0", 8) + "no authorisation", false},
        {Where::Abstract, ":N", Serve::Reply,
         std::string("\0\x40\x0b\0\0\0\x04\0", 8) + "no authorisation", false},
        {Where::Abstract, ":N", Serve::Reply, OtherByteOrder(kX11Success), false},
        {Where::Abstract, ":N", Serve::Reply, OtherByteOrder(kX11Failed), false},
        {Where::Abstract, ":N", Serve::Reply, OtherByteOrder(kX11Authenticate), false},
        {Where::Abstract, ":N", Serve::Reply, SuccessWith(kScreenCount, 0), false},
        {Where::Abstract, ":N", Serve::Reply, SuccessWith(kScreenCount, 2), false},
        {Where::Abstract, ":N", Serve::Reply, SuccessWith(kDepthCount, 2), false},
        {Where::Abstract, ":N", Serve::Reply, SuccessWith(kDepthCount, 0), false},
        {Where::Path, "P:0", Serve::Reply, kX11Failed, true},
        {Where::Path, "unix/P:0", Serve::Reply, kX11Failed, true},
        {Where::Path, "P:0", Serve::Silent, "", false},
        {Where::Tcp, "127.0.0.1:N", Serve::Reply, kX11Success, true},
        {Where::Tcp, "localhost:N.0", Serve::Reply, kX11Failed, true},
        {Where::Tcp, "tcp/127.0.0.1:N", Serve::Reply, kX11Failed, true},
        {Where::Tcp, "[127.0.0.1]:N", Serve::Reply, kX11Failed, true},
        {Where::Tcp, "127.0.0.1:N", Serve::Silent, "", false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        unsigned number = 0;
        const std::string path = dir.File("x" + std::to_string(i));
        const int listener = row.where == Where::Abstract ? ListenAbstractX11(&number)
                             : row.where == Where::Tcp    ? ListenTcp(&number)
                                                          : ListenUnix(path, false);
        StandIn server(listener, row.serve, row.reply);
        ASSERT_TRUE(server.Listening()) << "row " << i;
        std::string display = row.display;
        if (std::size_t at = display.find('N'); at != std::string::npos) {
            display.replace(at, 1, std::to_string(number));
        }
        if (std::size_t at = display.find('P'); at != std::string::npos) {
            display.replace(at, 1, path);
        }
        const auto start = Clock::now();
        EXPECT_EQ(X11DisplayAnswers(display.c_str(), kLimit), row.answers)
            << "row " << i << ": " << display;
        // The limit holds (with room for a slow machine): a silent server is given up on.
        EXPECT_LT(Clock::now() - start, kLimit + milliseconds(1500)) << "row " << i;
        if (row.serve == Serve::Reply || row.serve == Serve::ReplySplit) {
            EXPECT_EQ(server.Received(), kX11Setup) << "row " << i;
        }
    }
}

// Opens an X11 session on the local display `display` (":N") as a client does (protocol
// 11.0, no authorisation) and gives the first byte of the server's reply: 1 when the
// session is accepted; -1 when the connection fails, closes or stays silent for 10 s.
int X11Session(const std::string& display) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    std::memcpy(address.sun_path + 1, name.data(), name.size()); // the abstract name
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const std::string setup = std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12);
    int first = -1;
    unsigned char header[8];
    pollfd wait = {fd, POLLIN, 0};
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
        write(fd, setup.data(), setup.size()) == static_cast<ssize_t>(setup.size()) &&
        poll(&wait, 1, 10000) == 1 && read(fd, header, sizeof header) > 0) {
        first = header[0];
    }
    if (fd >= 0) {
        close(fd);
    }
    return first;
}

// How many sockets the process `pid` holds open: a server's listening sockets and one for
// each client. Other descriptors are left out, since a server opens and closes some of its
// own around its start (the pipe it announces its display on, for one).
int OpenSockets(pid_t pid) {
    std::error_code error;
    int count = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code gone; // closed since it was listed
        const fs::path target = fs::read_symlink(it->path(), gone);
        count += !gone && target.string().rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return count;
}

// How many times the file watched by the inotify descriptor `watch` was opened since the
// last call.
int Openings(int watch) {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (;;) {
        const ssize_t got = read(watch, buffer, sizeof buffer);
        if (got <= 0) {
            return count;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// A real X server with no client but the program: the probe must not be a session of its
// own. The end of a server's last session makes it reset, and a reset drops a session that
// comes in meanwhile: the toolkit's, opened right after the probe. A server reads its
// authorisation file when the first session of its life (or since its last reset) asks to
// be let in, before it answers: a probe that was a session shows as a reading.
TEST(DisplayProbe, X11ProbeIsNoSessionOfABareServer) {
    TempDir dir;
    const std::string auth = dir.File("server.auth");
    WriteFile(auth, "");
    XServer server({"-auth", auth});
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    const int idle = OpenSockets(server.Pid());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, auth.c_str(), IN_OPEN), 0);

    for (int probe = 0; probe < 2; ++probe) {
        ASSERT_TRUE(X11DisplayAnswers(server.display.c_str(), milliseconds(3000)))
            << "probe " << probe;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (OpenSockets(server.Pid()) != idle && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_EQ(OpenSockets(server.Pid()), idle) << "probe " << probe << " is still open";
        EXPECT_EQ(Openings(watch), 0) << "probe " << probe << " was let in as a session";
    }
    // The session that follows is the server's first: let in, after one reading.
    EXPECT_EQ(X11Session(server.display), 1);
    EXPECT_EQ(Openings(watch), 1);
    close(watch);
}

TEST(DisplayProbe, X11WithoutAServerOrWithAMalformedNameIsNoDisplay) {
    TempDir dir;
    unsigned closedPort = 0;
    close(ListenTcp(&closedPort)); // a port nobody listens on now: refused
    const std::string missing = dir.File("none") + ":0";
    const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
    const std::string tooLong = "/" + std::string(200, 'd') + "/X0:0";
    const char* rows[] = {
        nullptr,
        "",
        "nocolon",
        ":",
        ":x",
        ":1x",
        ":1.",
        ":1.x",
        ":-1",
        ":123456",
        ":99999",
        "host::0",
        "::0",
        "bogus/:0",
        "unix:",
        missing.c_str(),
        refused.c_str(),
        tooLong.c_str(),
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_FALSE(X11DisplayAnswers(rows[i], kLimit))
            << "row " << i << ": " << (rows[i] != nullptr ? rows[i] : "(null)");
    }
}

TEST(DisplayProbe, WaylandAnswersWhenTheCompositorRepliesAndOnlyThen) {
    TempDir dir;
    struct Row {
        bool relative; // named in the runtime folder, not by its path
        Serve serve;
        std::string reply;
        bool answers;
    };
    const Row rows[] = {
        {false, Serve::Reply, kWaylandDone, true},
        {true, Serve::Reply, kWaylandDone, true},
        {true, Serve::Reply, kWaylandError, true},
        {true, Serve::ReplySplit, kWaylandDone, true},
        {true, Serve::Silent, "", false},
        {true, Serve::HangUp, "", false},
        {true, Serve::Reply, Words({7, 12u << 16, 0}), false}, // from no object it knows
        {true, Serve::Reply, Words({2, 16u << 16, 7}), false}, // promises more than comes
        {true, Serve::Reply, Words({2, 0u << 16, 7}), false},  // a size no message has
        {true, Serve::Reply, kOtherProtocol, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const std::string name = "wl-" + std::to_string(i);
        StandIn compositor(ListenUnix(dir.File(name), false), row.serve, row.reply);
        ASSERT_TRUE(compositor.Listening()) << "row " << i;
        const std::string named = row.relative ? name : dir.File(name);
        const auto start = Clock::now();
        EXPECT_EQ(WaylandDisplayAnswers(named.c_str(), dir.path.c_str(), kLimit), row.answers)
            << "row " << i;
        EXPECT_LT(Clock::now() - start, kLimit + milliseconds(1500)) << "row " << i;
        if (row.serve == Serve::Reply || row.serve == Serve::ReplySplit) {
            EXPECT_EQ(compositor.Received(), kWaylandSync) << "row " << i;
        }
    }
}

TEST(DisplayProbe, WaylandWithoutACompositorIsNoDisplay) {
    TempDir dir;
    StandIn compositor(ListenUnix(dir.File("wl"), false), Serve::Reply, kWaylandDone);
    ASSERT_TRUE(compositor.Listening());
    const std::string tooLong = std::string(200, 'w');
    struct Row {
        const char* name;
        const char* runtimeDir;
    };
    const Row rows[] = {
        {nullptr, dir.path.c_str()},
        {"", dir.path.c_str()},
        {"wl", nullptr}, // a relative name needs the runtime folder
        {"wl", ""},
        {"missing", dir.path.c_str()},
        {tooLong.c_str(), dir.path.c_str()},
        {"/nonexistent/wl", nullptr},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_FALSE(WaylandDisplayAnswers(rows[i].name, rows[i].runtimeDir, kLimit))
            << "row " << i;
    }
}

TEST(DisplayProbe, PlatformsAreTheDisplaysThatAnswer) {
    TempDir dir;
    unsigned number = 0;
    StandIn x11(ListenAbstractX11(&number), Serve::Reply, kX11Failed);
    StandIn x11Silent(ListenUnix(dir.File("xq"), false), Serve::Silent);
    StandIn wayland(ListenUnix(dir.File("wl"), false), Serve::Reply, kWaylandDone);
    StandIn waylandDefault(ListenUnix(dir.File("wayland-0"), false), Serve::Reply, kWaylandDone);
    StandIn waylandSilent(ListenUnix(dir.File("wq"), false), Serve::Silent);
    ASSERT_TRUE(x11.Listening() && x11Silent.Listening() && wayland.Listening() &&
                waylandDefault.Listening() && waylandSilent.Listening());
    const std::string xOk = ":" + std::to_string(number);
    const std::string xQuiet = dir.File("xq") + ":0";
    const char* xMissing = ":59500";
    const char* run = dir.path.c_str();
    struct Row {
        const char* qt;
        const char* x11;
        const char* wayland;
        const char* platforms;
    };
    const Row rows[] = {
        {nullptr, nullptr, nullptr, ""},
        {"", "", "", ""},
        {nullptr, xOk.c_str(), nullptr, "xcb"},
        {nullptr, xOk.c_str(), "wl", "xcb;wayland"},
        // A silent X server does not take the time the compositor needs to answer.
        {nullptr, xQuiet.c_str(), "wl", "wayland"},
        {nullptr, xOk.c_str(), "wq", "xcb"},
        {nullptr, xQuiet.c_str(), "wq", ""},
        {nullptr, xMissing, "missing", ""},
        {nullptr, "", "wl", "wayland"},
        // The user's pick: other platforms kept as given, display platforms only answering.
        {"offscreen", xQuiet.c_str(), nullptr, "offscreen"},
        {"xcb", xQuiet.c_str(), "wl", ""},
        {"xcb", xOk.c_str(), nullptr, "xcb"},
        {"xcb", nullptr, "wl", ""},
        {"wayland", xOk.c_str(), nullptr, "wayland"}, // the default name, wayland-0
        {"wayland-egl;xcb", xOk.c_str(), "wq", "xcb"},
        {"wayland;xcb", xOk.c_str(), "wl", "wayland;xcb"},
        {"xcb:nograb;offscreen", xMissing, nullptr, "offscreen"},
        {";;minimal;", xOk.c_str(), nullptr, "minimal"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const DisplayNames names = {rows[i].qt, rows[i].x11, rows[i].wayland, run};
        EXPECT_EQ(ChooseDisplayPlatforms(names, kLimit), rows[i].platforms) << "row " << i;
    }
}

// The client library reads the X authority file before it connects: one that would hold it
// (a FIFO blocks its open, a device never ends) rules X11 out, and is never opened here.
TEST(DisplayProbe, AnAuthorityFileThatWouldHoldTheClientRulesOutX11) {
    TempDir dir;
    unsigned number = 0;
    StandIn x11(ListenAbstractX11(&number), Serve::Reply, kX11Failed);
    StandIn wayland(ListenUnix(dir.File("wl"), false), Serve::Reply, kWaylandDone);
    ASSERT_TRUE(x11.Listening() && wayland.Listening());
    const std::string display = ":" + std::to_string(number);
    WriteFile(dir.File("auth"), std::string(100, 'a'));
    WriteFile(dir.File("huge"), std::string((1 << 20) + 1, 'a'));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("home").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("home/.Xauthority").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("good").c_str(), 0700), 0);
    WriteFile(dir.File("good/.Xauthority"), "");
    const std::string auth = dir.File("auth"), huge = dir.File("huge"), fifo = dir.File("fifo");
    const std::string missing = dir.File("missing"), home = dir.File("home");
    const std::string goodHome = dir.File("good");
    struct Row {
        const char* xauthority;
        const char* home;
        const char* platforms;
    };
    const Row rows[] = {
        {nullptr, nullptr, "xcb;wayland"},
        {auth.c_str(), nullptr, "xcb;wayland"},
        {missing.c_str(), nullptr, "xcb;wayland"},
        {"", nullptr, "xcb;wayland"},
        {nullptr, goodHome.c_str(), "xcb;wayland"},
        {"/dev/zero", nullptr, "wayland"},
        {fifo.c_str(), nullptr, "wayland"},
        {dir.path.c_str(), nullptr, "wayland"},
        {huge.c_str(), nullptr, "wayland"},
        {nullptr, home.c_str(), "wayland"},          // ~/.Xauthority read when none is named
        {auth.c_str(), home.c_str(), "xcb;wayland"}, // the named one is read instead
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        DisplayNames names = {nullptr, display.c_str(), "wl", dir.path.c_str()};
        names.xauthority = rows[i].xauthority;
        names.home = rows[i].home;
        const auto start = Clock::now();
        EXPECT_EQ(ChooseDisplayPlatforms(names, kLimit), rows[i].platforms) << "row " << i;
        EXPECT_LT(Clock::now() - start, kLimit + milliseconds(1500)) << "row " << i;
    }
}

// A compositor connection handed over in WAYLAND_SOCKET is the one the client library uses,
// whatever WAYLAND_DISPLAY names: it alone is asked, and left for the library as it was,
// open, with the sync's events read and nothing after them.
TEST(DisplayProbe, AHandedCompositorConnectionIsAskedInPlace) {
    TempDir dir;
    StandIn good(ListenUnix(dir.File("wl"), false), Serve::Reply, kWaylandDone);
    ASSERT_TRUE(good.Listening());
    const std::string doneAndDeleted = kWaylandDone + Words({1, (12u << 16) | 1u, 2});
    const std::string next = Words({1, (16u << 16) | 2u, 0, 0}); // a later event, not ours
    enum class Handed { Socket, NotANumber, Closed, NotASocket };
    struct Row {
        Handed handed;
        std::string reply; // what the compositor sent before the probe asked
        bool answers;
    };
    const Row rows[] = {
        {Handed::Socket, doneAndDeleted + next, true},
        {Handed::Socket, kWaylandError, true},
        {Handed::Socket, "", false},           // silent: the good WAYLAND_DISPLAY is not used
        {Handed::Socket, kWaylandDone, false}, // the callback never deleted
        {Handed::Socket, Words({1, (12u << 16) | 1u, 3}) + kWaylandDone, false},
        {Handed::NotANumber, "", false},
        {Handed::Closed, "", false},
        {Handed::NotASocket, "", false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ASSERT_EQ(write(pair[1], row.reply.data(), row.reply.size()),
                  static_cast<ssize_t>(row.reply.size()));
        int handedFd = pair[0];
        if (row.handed == Handed::Closed) {
            handedFd = dup(pair[0]);
            close(handedFd);
        } else if (row.handed == Handed::NotASocket) {
            handedFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        const std::string number = row.handed == Handed::NotANumber ? std::to_string(pair[0]) + "x"
                                                                    : std::to_string(handedFd);
        DisplayNames names = {nullptr, nullptr, "wl", dir.path.c_str()};
        names.waylandSocket = number.c_str();
        const auto start = Clock::now();
        EXPECT_EQ(ChooseDisplayPlatforms(names, kLimit), row.answers ? "wayland" : "")
            << "row " << i;
        EXPECT_LT(Clock::now() - start, kLimit + milliseconds(1500)) << "row " << i;
        EXPECT_EQ(fcntl(pair[0], F_GETFD), FD_CLOEXEC) << "row " << i; // still open, as it was
        if (row.handed == Handed::Socket) {
            std::string asked(kWaylandSync.size(), '\0');
            EXPECT_EQ(recv(pair[1], asked.data(), asked.size(), MSG_DONTWAIT),
                      static_cast<ssize_t>(asked.size()))
                << "row " << i;
            EXPECT_EQ(asked, kWaylandSync) << "row " << i;
        }
        if (i == 0) {
            std::string after(next.size() + 1, '\0');
            EXPECT_EQ(recv(pair[0], after.data(), after.size(), MSG_DONTWAIT),
                      static_cast<ssize_t>(next.size()));
            EXPECT_EQ(after.substr(0, next.size()), next);
        }
        if (row.handed == Handed::NotASocket) {
            close(handedFd);
        }
        close(pair[0]);
        close(pair[1]);
    }
}

// Silent displays named side by side cost the limit once, not once each.
TEST(DisplayProbe, SilentDisplaysTakeTheLimitOnceInAll) {
    TempDir dir;
    StandIn x11Silent(ListenUnix(dir.File("xq"), false), Serve::Silent);
    StandIn waylandSilent(ListenUnix(dir.File("wq"), false), Serve::Silent);
    ASSERT_TRUE(x11Silent.Listening() && waylandSilent.Listening());
    const std::string xQuiet = dir.File("xq") + ":0";
    constexpr milliseconds kLong{1500};
    const DisplayNames names = {nullptr, xQuiet.c_str(), "wq", dir.path.c_str()};
    const auto start = Clock::now();
    EXPECT_EQ(ChooseDisplayPlatforms(names, kLong), "");
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kLong - milliseconds(50));
    // One after the other would take twice the limit; the bound leaves room for a busy machine.
    EXPECT_LT(took, 2 * kLong - milliseconds(300));
}

} // namespace
