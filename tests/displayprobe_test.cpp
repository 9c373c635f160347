// The display probe against stand-in servers the test makes itself: Unix sockets (on a
// path and in the abstract namespace) and loopback TCP, each accepting connections and then
// replying, keeping quiet, hanging up, or speaking some other protocol.
#include "displayprobe.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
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
std::string Bytes(std::initializer_list<std::uint32_t> words) {
    std::string bytes(words.size() * 4, '\0');
    std::size_t at = 0;
    for (std::uint32_t word : words) {
        std::memcpy(bytes.data() + at, &word, 4);
        at += 4;
    }
    return bytes;
}
// The X11 request names protocol version 0.0, which servers refuse before a session begins.
const std::string kX11Setup = std::string("l\0\0\0\0\0\0\0\0\0\0\0", 12);
const std::string kWaylandSync = Bytes({1, 12u << 16, 2});

// Replies: an X11 server's header (failed, success, or asking for authentication), and a
// compositor's callback "done" event or display error event.
const std::string kX11Failed = std::string("\0\x10\x0b\0\0\0\x04\0", 8);
const std::string kX11Success = std::string("\x01\0\x0b\0\0\0\x20\0", 8);
const std::string kX11Authenticate = std::string("\x02\0\0\0\0\0\x02\0", 8);
const std::string kWaylandDone = Bytes({2, 12u << 16, 7});
const std::string kWaylandError = Bytes({1, 24u << 16, 1, 0, 0, 0});
const std::string kOtherProtocol = "HTTP/1.1 400 Bad\r\n";

enum class Serve {
    Reply,      // reads the 12-byte request, then sends the reply
    ReplySplit, // the same, the reply in two writes with a pause between
    Silent,     // accepts and never replies
    HangUp,     // accepts and closes at once
};

// A listening socket served on a thread of its own until the end of the scope; keeps what
// the first connection sent.
class StandIn {
  public:
    StandIn(int listener, Serve serve, std::string reply = {})
        : listener_(listener), serve_(serve), reply_(std::move(reply)) {
        if (listener_ >= 0) {
            thread_ = std::thread([this] { Loop(); });
        }
    }
    ~StandIn() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int fd : clients_) {
            close(fd);
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool Listening() const { return listener_ >= 0; }

    std::string Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    void Loop() {
        while (!stop_) {
            pollfd wait = {listener_, POLLIN, 0};
            if (poll(&wait, 1, 20) != 1) {
                continue;
            }
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            if (serve_ == Serve::HangUp) {
                close(client);
                continue;
            }
            clients_.push_back(client);
            if (serve_ == Serve::Silent) {
                continue;
            }
            std::string request;
            char buffer[64];
            while (request.size() < 12 && !stop_) {
                pollfd in = {client, POLLIN, 0};
                if (poll(&in, 1, 20) != 1) {
                    continue;
                }
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (received_.empty()) {
                    received_ = request;
                }
            }
            const std::size_t first =
                serve_ == Serve::ReplySplit ? reply_.size() / 2 : reply_.size();
            if (send(client, reply_.data(), first, MSG_NOSIGNAL) < 0) {
                continue;
            }
            if (first < reply_.size()) {
                std::this_thread::sleep_for(milliseconds(50));
                send(client, reply_.data() + first, reply_.size() - first, MSG_NOSIGNAL);
            }
        }
    }

    int listener_;
    Serve serve_;
    std::string reply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> clients_;
    std::mutex mutex_;
    std::string received_;
};

// A listening Unix socket at `path`, or under that name in the abstract namespace; -1 when
// the name is taken.
int ListenUnix(const std::string& path, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t skip = abstract ? 1 : 0;
    std::memcpy(address.sun_path + skip, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() +
                                             (abstract ? 0 : 1));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listening socket on a free loopback TCP port above 6000, and the X11 display number
// that port stands for.
int ListenTcp(unsigned* displayNumber) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            ntohs(address.sin_port) > 6000) {
            *displayNumber = ntohs(address.sin_port) - 6000u;
            return fd;
        }
        close(fd);
    }
    return -1;
}

// An X11 display number whose abstract socket this test holds (the stand-in listens on it).
int ListenAbstractX11(unsigned* displayNumber) {
    for (unsigned number = 40000 + static_cast<unsigned>(getpid()) % 10000; number < 59000;
         number += 7) {
        const int fd = ListenUnix("/tmp/.X11-unix/X" + std::to_string(number), true);
        if (fd >= 0) {
            *displayNumber = number;
            return fd;
        }
    }
    return -1;
}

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

// How many descriptors the process `pid` holds open.
int OpenDescriptors(pid_t pid) {
    std::error_code error;
    int count = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        ++count;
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
    const int idle = OpenDescriptors(server.Pid());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, auth.c_str(), IN_OPEN), 0);

    for (int probe = 0; probe < 2; ++probe) {
        ASSERT_TRUE(X11DisplayAnswers(server.display.c_str(), milliseconds(3000)))
            << "probe " << probe;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (OpenDescriptors(server.Pid()) != idle && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_EQ(OpenDescriptors(server.Pid()), idle) << "probe " << probe << " is still open";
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
        {true, Serve::Reply, Bytes({7, 12u << 16, 0}), false}, // from no object it knows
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

} // namespace
