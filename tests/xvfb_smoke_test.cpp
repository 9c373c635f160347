// VNCOMPCK on a real X server: a private Xvfb, with no window manager. The client notice's
// box must be mapped with the notice's title as its caption, close on the delete request a
// window manager would send (the box has only OK, so closing it answers it), and leave the
// exit code 1 and nothing printed, and nothing running after it (with no session bus
// named, no bus of the toolkit's own).
//
// The test looks at the server as any X client would, through libxcb. The test program
// does not link it (Qt brings it along at run time), so its few calls are looked up with
// dlopen. Every wait is bounded; a child left running at a failure is killed.
#include "testenv.h"
#include "xcbcalls.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = ScopedChild::Clock;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(20);

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const std::string dir = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// A connection to the private server, with what the test asks of it.
class Display {
  public:
    Display(const XcbCalls& xcb, const std::string& name) : xcb_(xcb) {
        connection_ = xcb_.xcb_connect(name.c_str(), nullptr);
        if (xcb_.xcb_connection_has_error(connection_) != 0) {
            return;
        }
        root_ = xcb_.xcb_setup_roots_iterator(xcb_.xcb_get_setup(connection_)).data->root;
        pidAtom_ = Atom("_NET_WM_PID");
        nameAtom_ = Atom("_NET_WM_NAME");
        protocolsAtom_ = Atom("WM_PROTOCOLS");
        deleteAtom_ = Atom("WM_DELETE_WINDOW");
    }
    ~Display() { xcb_.xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Usable() const { return root_ != 0 && deleteAtom_ != 0; }

    // The top-level windows of process `pid` that are mapped (and so viewable: the root is).
    std::vector<xcb_window_t> MappedWindowsOf(pid_t pid) {
        std::vector<xcb_window_t> found;
        xcb_query_tree_reply_t* tree = xcb_.xcb_query_tree_reply(
            connection_, xcb_.xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr) {
            return found;
        }
        const xcb_window_t* children = xcb_.xcb_query_tree_children(tree);
        const int count = xcb_.xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            const std::string owner = Property(children[i], pidAtom_, XCB_ATOM_CARDINAL);
            std::uint32_t ownerPid = 0;
            if (owner.size() != sizeof ownerPid) {
                continue;
            }
            std::memcpy(&ownerPid, owner.data(), sizeof ownerPid);
            xcb_get_window_attributes_reply_t* attributes = xcb_.xcb_get_window_attributes_reply(
                connection_, xcb_.xcb_get_window_attributes(connection_, children[i]), nullptr);
            if (attributes != nullptr && ownerPid == static_cast<std::uint32_t>(pid) &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                found.push_back(children[i]);
            }
            std::free(attributes);
        }
        std::free(tree);
        return found;
    }

    // The window's title as a window manager reads it (UTF-8).
    std::string Title(xcb_window_t window) {
        return Property(window, nameAtom_, Atom("UTF8_STRING"));
    }

    // Asks the window to close as a window manager does when its close button is pressed.
    void RequestClose(xcb_window_t window) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocolsAtom_;
        message.data.data32[0] = deleteAtom_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // The request always carries 32 bytes, the size of the event.
        static_assert(sizeof message == 32);
        xcb_.xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                            reinterpret_cast<const char*>(&message));
        xcb_.xcb_flush(connection_);
    }

  private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_.xcb_intern_atom_reply(
            connection_,
            xcb_.xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                 name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_.xcb_get_property_reply(
            connection_, xcb_.xcb_get_property(connection_, 0, window, property, type, 0, 1024),
            nullptr);
        std::string value;
        if (reply != nullptr && reply->type == type) {
            value.assign(static_cast<const char*>(xcb_.xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_.xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    const XcbCalls& xcb_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    xcb_atom_t nameAtom_ = 0;
    xcb_atom_t protocolsAtom_ = 0;
    xcb_atom_t deleteAtom_ = 0;
};

// Our environment with the names in `changes` set ("NAME=VALUE") or removed ("NAME").
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            changed = changed || text.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!changed) {
            env.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            env.push_back(change);
        }
    }
    return env;
}

// Starts argv[0] in `cwd` with `env`, its stdout and stderr going to the files named.
void Start(ScopedChild& child, const std::vector<std::string>& argv,
           const std::vector<std::string>& env, const std::string& cwd, const std::string& out,
           const std::string& err) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const std::string& var : env) {
        vars.push_back(const_cast<char*>(var.c_str()));
    }
    vars.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || outFile < 0 || errFile < 0 || chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        dup2(null, 0);
        dup2(outFile, 1);
        dup2(errFile, 2);
        execve(args[0], args.data(), vars.data());
        _exit(127);
    }
}

TEST(XvfbSmoke, ClientNoticeBoxIsMappedWithItsCaptionAndClosesToExitCode1) {
    if (!OnPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    XcbCalls xcb;
    ASSERT_TRUE(xcb.Load()) << "libxcb.so.1 or one of its calls is missing";
    XServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not come up";
    Display display(xcb, server.display);
    ASSERT_TRUE(display.Usable()) << "no connection to " << server.display;

    TempDir folder; // the exit's working directory: the notice file and nothing else
    TempDir state;  // its profile and what it prints
    WriteFile(folder.File("vncompck.txt"),
              ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/eight_lines.txt"));
    WriteFile(state.File("user.ini"), "[Varentis]\nClient=C:\\VNT\n");
    // In a sanitizer build: the font and message-bus libraries below Qt keep some memory for
    // the life of the process on purpose; those are not leaks of the exit's.
    WriteFile(state.File("leaks.supp"), "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    // No session bus named: the toolkit must not start one of its own (which would outlive
    // the exit, and carry this mark).
    const std::string mark = UniqueMark();
    const std::vector<std::string> env = ChangedEnvironment({
        mark,
        "DBUS_SESSION_BUS_ADDRESS",
        "DISPLAY=" + server.display,
        "WAYLAND_DISPLAY",
        "QT_QPA_PLATFORM",
        "TOVIX_GUI_BACKEND", // the module beside the program
        "TOVIX_USER_PROFILE=" + state.File("user.ini"),
        "KPXINONINTERACT=NO",
        "KPXIACTION",
        "KPXIERRORLOG",
        "KPXIOWNER",
        "LSAN_OPTIONS=" + std::string(leakOptions != nullptr ? leakOptions : "") +
            ":print_suppressions=0:suppressions=" + state.File("leaks.supp"),
    });
    ScopedChild exit;
    Start(exit, {ProgramPath("VNCOMPCK"), "Client", "NoUpdate"}, env, folder.path,
          state.File("out.txt"), state.File("err.txt"));
    ASSERT_GT(exit.pid, 0);

    // The box: the one window of the program that gets mapped.
    const auto deadline = Clock::now() + kPatience;
    std::vector<xcb_window_t> mapped;
    while (mapped.empty() && Clock::now() < deadline) {
        if (std::optional<int> status = exit.WaitUntil(Clock::now())) {
            FAIL() << "VNCOMPCK ended (wait status " << *status << ") before a box was mapped";
        }
        std::this_thread::sleep_for(kPollStep);
        mapped = display.MappedWindowsOf(exit.pid);
    }
    ASSERT_EQ(mapped.size(), 1u) << "windows of VNCOMPCK mapped within 20 s";
    EXPECT_EQ(display.Title(mapped[0]), "Varentis installation");

    display.RequestClose(mapped[0]);
    const std::optional<int> status = exit.WaitUntil(Clock::now() + kPatience);
    ASSERT_TRUE(status.has_value()) << "VNCOMPCK still runs 20 s after its box was closed";
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(ReadFile(state.File("out.txt")), "");
    EXPECT_EQ(ReadFile(state.File("err.txt")), "");
    EXPECT_EQ(ProcessesMarked(mark), std::vector<std::string>{}) << "left by VNCOMPCK";
}

} // namespace
