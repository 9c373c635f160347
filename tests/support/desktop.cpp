/*
 * Starts and watches the helper programs of the GUI tests (window managers on an X display, a
 * headless Weston compositor, programs left running in the background) and reads window names,
 * geometry and properties through xdotool, xwininfo and xprop. Start is the one spawning path, and
 * Output wraps it to capture what a short command prints. TopLevelWatch opens its own XCB
 * connection and asks for the root's substructure events. A thread of its own then records each
 * top-level window's outer rectangle and every showing of it in `shown_`. WaitShown, WaitUnmapped
 * and the event thread share that record under `mutex_`.
 */
#include "desktop.h"

#include "xcbcalls.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// How long a manager or compositor is given to come up, and how long Background::Wait,
// WaitUnmapped and the compositor's shutdown wait for an ending.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Starts argv (argv[0] looked up in PATH) with our environment changed by `env`, in `cwd`,
// its stdin from /dev/null and stdout and stderr into `output` (or /dev/null). -1 on failure.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& output) {
    // `envp` holds pointers into these strings, so `entries` must stay alive and unchanged until
    // posix_spawnp has returned.
    std::vector<std::string> entries = ChildEnvironment(env);
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // posix_spawnp takes `char* const[]`; the strings are only read, so casting away const
        // does not let anything write to them.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // An empty `output` sends the child's output to /dev/null instead of a file.
    const std::string sink = output.empty() ? "/dev/null" : output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) {
        // The chdir is a file action, so it happens in the child before exec and leaves this
        // process's working directory alone.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, sink.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in order, so this comes after descriptor 1 is opened and makes descriptor 2
    // share the sink just opened.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp reports failure by returning an error number rather than by setting `pid`, so
    // any nonzero result is turned into -1 here.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What `argv` prints on stdout (argv[0] looked up in PATH), stderr dropped.
std::string Output(const std::vector<std::string>& argv) {
    // The file sits in a temporary folder that goes away on return, so it is read before then. A
    // start that failed leaves pid -1 and maybe no file, and then the result is empty.
    TempDir dir;
    ScopedChild child;
    child.pid = Start(argv, {}, "", dir.File("out"));
    child.WaitUntil(ScopedChild::Clock::now() + std::chrono::seconds(10));
    return PathExists(dir.File("out")) ? ReadFile(dir.File("out")) : std::string();
}

// New windows take focus, placement is Smart, and there is a single desktop.
const char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

} // namespace

// Manager::Openbox breaks out of the switch, so it and any value the switch does not name give
// "openbox".
const char* ManagerProgram(Manager manager) {
    switch (manager) {
    case Manager::WindowMaker:
        return "wmaker";
    case Manager::IceWM:
        return "icewm";
    case Manager::KWin:
        return "kwin_x11";
    case Manager::Openbox:
        break;
    }
    return "openbox";
}

// The manager's home, config and cache folders all point into `config_`. The constructor then
// polls until the root window carries _NET_SUPPORTING_WM_CHECK, the process ends, or kPatience
// runs out; only the first case sets `running`.
WindowManager::WindowManager(const std::string& display, Manager manager) {
    std::vector<std::string> argv;
    // No session bus for the manager (one would be started for it on the display otherwise,
    // and outlive the test); and no platform the tests set for themselves.
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "HOME=" + config_.path,
                                    "XDG_CONFIG_HOME=" + config_.path,
                                    "XDG_CACHE_HOME=" + config_.path,
                                    "ICEWM_PRIVCFG=" + config_.path,
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + config_.File("no-bus"),
                                    "QT_QPA_PLATFORM"};
    switch (manager) {
    case Manager::Openbox:
        WriteFile(config_.File("rc.xml"), kOpenboxConfig);
        // `--sm-disable` keeps Openbox from connecting to a session manager.
        argv = {"openbox", "--sm-disable", "--config-file", config_.File("rc.xml")};
        break;
    case Manager::WindowMaker:
        // No dock, clip or saved session: nothing of its own on the screen, nothing started;
        // and no watchdog process above it, so that the process the scope ends is the manager.
        argv = {"wmaker",    "--for-real",      "--no-dock",
                "--no-clip", "--no-autolaunch", "--dont-restore"};
        break;
    case Manager::IceWM:
        WriteFile(config_.File("preferences"), "ShowTaskBar=1\nTaskBarAtTop=0\n");
        argv = {"icewm", "--config=" + config_.File("preferences")};
        break;
    case Manager::KWin:
        // Its own decoration, as it comes; no compositing, as on a plain X server.
        argv = {"kwin_x11"};
        env.push_back("KWIN_COMPOSE=N");
        break;
    }
    // A failed start leaves the pid at -1, so the loop below is skipped and `running` stays false.
    manager_.pid = Start(argv, env, config_.path, config_.File("output"));
    const auto deadline = ScopedChild::Clock::now() + kPatience;
    while (manager_.pid > 0 && ScopedChild::Clock::now() < deadline) {
        // xprop prints "window id" only once the manager has set the property on the root.
        if (Property(display, "root", "_NET_SUPPORTING_WM_CHECK").find("window id") !=
            std::string::npos) {
            // Gives the manager a further second after it has announced itself, before the
            // constructor returns.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            running = true;
            return;
        }
        // A deadline of now makes this a check that does not block. A status means the manager
        // already ended, and its output gets a closing line such as "(ended with status 256)".
        if (const std::optional<int> status = manager_.WaitUntil(ScopedChild::Clock::now())) {
            WriteFile(config_.File("output"),
                      Output() + "(ended with status " + std::to_string(*status) + ")\n");
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

std::string WindowManager::Output() const {
    return PathExists(config_.File("output")) ? ReadFile(config_.File("output")) : std::string();
}

// The socket name carries this process's id, so test processes running side by side do not clash
// in naming their compositor sockets.
Compositor::Compositor(const std::vector<std::string>& extraArgs) {
    runtimeDir = runtime_.path; // made with mode 0700
    const std::string name = "tovix-test-" + std::to_string(getpid());
    std::vector<std::string> args = {"weston",           "--backend=headless-backend.so",
                                     "--socket=" + name, "--no-config",
                                     "--width=1024",     "--height=768",
                                     "--use-pixman",     "--idle-time=0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    server_.pid = Start(args, {"XDG_RUNTIME_DIR=" + runtimeDir, "WAYLAND_DISPLAY", "DISPLAY"},
                        runtimeDir, "");
    const auto deadline = ScopedChild::Clock::now() + kPatience;
    struct stat info;
    while (server_.pid > 0 && ScopedChild::Clock::now() < deadline) {
        // The socket is bound before the compositor listens; the lock file comes first, so
        // both present means a client can connect.
        if (stat((runtimeDir + "/" + name).c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            // `socket` is set only here; it stays as it was if the compositor ends or never makes
            // its socket within kPatience.
            socket = name;
            return;
        }
        if (server_.WaitUntil(ScopedChild::Clock::now()).has_value()) {
            return; // it ended
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

Compositor::~Compositor() {
    if (server_.pid > 0) {
        // SIGTERM first, then up to kPatience for the compositor to end.
        kill(server_.pid, SIGTERM);
        server_.WaitUntil(ScopedChild::Clock::now() + kPatience);
    }
}

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& cwd) {
    // Made empty before the start, so Output can read it even when the program never ran, because
    // Output does not check that the file exists.
    WriteFile(output_.File("output"), "");
    child.pid = Start(argv, env, cwd, output_.File("output"));
}

int Background::Wait() {
    const std::optional<int> status = child.WaitUntil(ScopedChild::Clock::now() + kPatience);
    // A timeout, a death by signal or a failed start all give -1.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string Background::Output() const {
    return ReadFile(output_.File("output"));
}

// Polls xdotool every 100 ms for up to 10 seconds and gives the first window id it prints. `env`
// sets DISPLAY because Output starts commands with no environment changes.
std::optional<std::string> FindWindow(const std::string& display, const std::string& name) {
    const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(10);
    while (ScopedChild::Clock::now() < deadline) {
        std::istringstream ids(Output(
            {"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name", name}));
        if (std::string id; ids >> id) {
            return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Turns the client area that xwininfo reports into the frame's outer rectangle using
// _NET_FRAME_EXTENTS (left, right, top, bottom). For example, a client at (105, 130) of 400x300
// with extents 5, 5, 30, 5 gives x 100, y 100, width 410, height 335.
std::optional<Placement> PlacementOf(const std::string& display, const std::string& id) {
    const std::string info = Output({"xwininfo", "-display", display, "-id", id});
    std::smatch m;
    // `[\s\S]*` is used because `.` in std::regex does not match newlines, and the four values sit
    // on separate lines.
    const std::regex geometry(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left )"
                              R"(Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+)[\s\S]*Height:\s+(\d+))");
    if (!std::regex_search(info, m, geometry)) {
        return std::nullopt;
    }
    Placement at;
    const int clientX = std::stoi(m[1]), clientY = std::stoi(m[2]);
    const int clientWidth = std::stoi(m[3]), clientHeight = std::stoi(m[4]);
    const std::string extents = Property(display, id, "_NET_FRAME_EXTENTS");
    // xprop prints the four extents after "= ", in the order left, right, top, bottom.
    const std::regex sides(R"(= (\d+), (\d+), (\d+), (\d+))");
    // Without the property the extents keep the values Placement was made with, so the frame is
    // taken as the client area moved by those.
    if (std::regex_search(extents, m, sides)) {
        at.left = std::stoi(m[1]);
        at.right = std::stoi(m[2]);
        at.top = std::stoi(m[3]);
        at.bottom = std::stoi(m[4]);
    }
    at.x = clientX - at.left;
    at.y = clientY - at.top;
    at.width = clientWidth + at.left + at.right;
    at.height = clientHeight + at.top + at.bottom;
    return at;
}

std::string Property(const std::string& display, const std::string& id,
                     const std::string& property) {
    std::vector<std::string> args = {"xprop", "-display", display};
    // The id "root" selects the root window through xprop's `-root` option instead of `-id`.
    if (id == "root") {
        args.push_back("-root");
    } else {
        args.insert(args.end(), {"-id", id});
    }
    args.push_back(property);
    return Output(args);
}

TopLevelWatch::TopLevelWatch(const std::string& display) : xcb_(std::make_unique<XcbCalls>()) {
    // On any failure here `connection_` stays null. Then WaitShown and WaitUnmapped give nullopt
    // at once, RequestClose does nothing, and the destructor has nothing to join.
    if (!xcb_->Load()) {
        return;
    }
    xcb_connection_t* connection = xcb_->xcb_connect(display.c_str(), nullptr);
    if (xcb_->xcb_connection_has_error(connection) != 0) {
        xcb_->xcb_disconnect(connection);
        return;
    }
    // No screen number is passed to xcb_connect, so this takes the root of the first screen in the
    // setup.
    root_ = xcb_->xcb_setup_roots_iterator(xcb_->xcb_get_setup(connection)).data->root;
    const char kWmState[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom = xcb_->xcb_intern_atom_reply(
        connection, xcb_->xcb_intern_atom(connection, 0, sizeof kWmState - 1, kWmState), nullptr);
    // WM_STATE is the property ClientWithin looks for. Without the atom it is XCB_ATOM_NONE.
    wmState_ = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    // SubstructureNotify on the root brings the create, configure, map, unmap, destroy and
    // reparent events of the root's direct children.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_->xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_->xcb_flush(connection);
    // Assigned before the thread starts, because Run reads `connection_` as soon as it begins.
    connection_ = connection;
    thread_ = std::thread([this] { Run(); });
}

TopLevelWatch::~TopLevelWatch() {
    if (connection_ == nullptr) {
        return;
    }
    // The thread is joined before the disconnect, so it no longer uses the connection when the
    // connection is closed.
    stop_ = true;
    thread_.join();
    xcb_->xcb_disconnect(static_cast<xcb_connection_t*>(connection_));
}

// Drains every queued event under the lock, then waits at most 10 ms on the socket. `stop_` is
// therefore seen soon after it is set, and the loop also ends when the connection fails.
void TopLevelWatch::Run() {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    pollfd wait = {xcb_->xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!stop_ && xcb_->xcb_connection_has_error(connection) == 0) {
        while (xcb_generic_event_t* event = xcb_->xcb_poll_for_event(connection)) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Handle(event);
            }
            std::free(event);
        }
        poll(&wait, 1, 10);
    }
}

// `windows_` maps each top-level window to its outer rectangle and to its entry in `shown_` (-1
// while not shown). `shown_` only grows, one entry per mapping, and each entry's serial is its
// index.
void TopLevelWatch::Handle(const void* message) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto unmapped = [this](std::uint32_t window) {
        auto found = windows_.find(window);
        if (found != windows_.end() && found->second.shown >= 0) {
            shown_[static_cast<std::size_t>(found->second.shown)].unmapped = true;
            found->second.shown = -1;
        }
    };
    // The mask clears the high bit that marks events delivered through SendEvent.
    switch (event->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (created->parent == root_) {
            // X positions count the border but sizes do not, so the border is added on both sides:
            // 200x100 with border 1 gives 202x102.
            const int border = 2 * created->border_width;
            windows_[created->window] = {
                {created->x, created->y, created->width + border, created->height + border}, -1};
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (changed->event != root_) {
            break;
        }
        const int border = 2 * changed->border_width;
        // operator[] also makes an entry for a window whose creation the watch did not see.
        Window& window = windows_[changed->window];
        window.at = {changed->x, changed->y, changed->width + border, changed->height + border};
        if (window.shown >= 0) {
            std::vector<ScreenRect>& places = shown_[static_cast<std::size_t>(window.shown)].places;
            // A place is added only when it differs from the last one. `places` is never empty
            // here, because a mapping pushes the first place.
            if (!(places.back() == window.at)) {
                places.push_back(window.at);
            }
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (mapped->event != root_) {
            break;
        }
        Window& window = windows_[mapped->window];
        // A map of a window already being shown adds nothing. After an unmap, `shown` is -1 again,
        // so a later map starts a new entry.
        if (window.shown < 0) {
            window.shown = static_cast<int>(shown_.size());
            Shown shown;
            shown.serial = shown_.size();
            shown.places.push_back(window.at);
            shown_.push_back(shown);
            frames_.push_back(mapped->window);
            // Identify makes round trips to the server from the event thread while the lock is
            // held.
            Identify(shown_.size() - 1);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* gone = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (gone->event == root_) {
            unmapped(gone->window);
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (gone->event == root_) {
            unmapped(gone->window);
            windows_.erase(gone->window);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (moved->event != root_) {
            break;
        }
        // A window taken into a manager's frame is no longer top-level, so it is dropped and the
        // frame is tracked instead. Back under the root, its size is queried because the reparent
        // event carries only a position.
        if (moved->parent != root_) { // it left the top of the tree
            unmapped(moved->window);
            windows_.erase(moved->window);
            break;
        }
        auto* connection = static_cast<xcb_connection_t*>(connection_);
        xcb_get_geometry_reply_t* geometry = xcb_->xcb_get_geometry_reply(
            connection, xcb_->xcb_get_geometry(connection, moved->window), nullptr);
        if (geometry != nullptr) {
            const int border = 2 * geometry->border_width;
            windows_[moved->window] = {
                {moved->x, moved->y, geometry->width + border, geometry->height + border}, -1};
        }
        std::free(geometry);
        break;
    }
    default:
        break;
    }
}

// Searches depth-first, below the frame, for the first window carrying WM_STATE. Children are
// queried only while depth is below 3, so windows as deep as three levels down are checked. The
// result is 0 when no such window is found.
std::uint32_t TopLevelWatch::ClientWithin(std::uint32_t window, int depth) {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    if (HasProperty(window, wmState_)) {
        return window;
    }
    std::uint32_t client = 0;
    if (depth < 3) {
        xcb_query_tree_reply_t* tree = xcb_->xcb_query_tree_reply(
            connection, xcb_->xcb_query_tree(connection, window), nullptr);
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_->xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_->xcb_query_tree_children_length(tree) && client == 0; ++i) {
                client = ClientWithin(children[i], depth + 1);
            }
        }
        std::free(tree);
    }
    return client;
}

bool TopLevelWatch::HasProperty(std::uint32_t window, std::uint32_t property) {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    // A length of 0 fetches only the type, and a type of NONE means the window has no such
    // property.
    xcb_get_property_reply_t* reply = xcb_->xcb_get_property_reply(
        connection,
        xcb_->xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr);
    const bool has = reply != nullptr && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return has;
}

std::string TopLevelWatch::NameOf(std::uint32_t window) {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    // The length counts 4-byte units, so at most 1024 bytes of WM_NAME are read, taken as raw
    // bytes.
    xcb_get_property_reply_t* property =
        xcb_->xcb_get_property_reply(connection,
                                     xcb_->xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                     nullptr);
    std::string name;
    if (property != nullptr && xcb_->xcb_get_property_value_length(property) > 0) {
        name.assign(static_cast<const char*>(xcb_->xcb_get_property_value(property)),
                    static_cast<std::size_t>(xcb_->xcb_get_property_value_length(property)));
    }
    std::free(property);
    return name;
}

void TopLevelWatch::Identify(std::size_t index) {
    // The window a manager manages carries WM_STATE; an unmanaged one stands for itself (a
    // manager's frame may have a name of its own).
    std::uint32_t client = ClientWithin(frames_[index], 0);
    if (client == 0) {
        client = frames_[index];
    }
    shown_[index].client = client;
    shown_[index].name = NameOf(client);
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    xcb_get_geometry_reply_t* geometry = xcb_->xcb_get_geometry_reply(
        connection, xcb_->xcb_get_geometry(connection, client), nullptr);
    // The client's size without its border; on a failed query the previous values stay.
    if (geometry != nullptr) {
        shown_[index].clientWidth = geometry->width;
        shown_[index].clientHeight = geometry->height;
    }
    std::free(geometry);
}

// `name` is an ECMAScript pattern searched anywhere in WM_NAME. Entries are tried in mapping order
// every kPollStep for up to 10 seconds, and a copy of the first match that is still shown is
// returned.
std::optional<Shown> TopLevelWatch::WaitShown(const std::string& name) {
    const std::regex pattern(name);
    const auto deadline = ScopedChild::Clock::now() + std::chrono::seconds(10);
    while (connection_ != nullptr && ScopedChild::Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t i = 0; i < shown_.size(); ++i) {
                if (shown_[i].unmapped) {
                    continue;
                }
                Identify(i); // the manager may still have been at it when it mapped the window
                if (std::regex_search(shown_[i].name, pattern)) {
                    return shown_[i];
                }
            }
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return std::nullopt;
}

std::optional<Shown> TopLevelWatch::WaitUnmapped(const Shown& shown) {
    const auto deadline = ScopedChild::Clock::now() + kPatience;
    while (connection_ != nullptr && ScopedChild::Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // `serial` indexes `shown_`, which only grows, so the entry is still there; the copy
            // returned carries the final places.
            if (shown.serial < shown_.size() && shown_[shown.serial].unmapped) {
                return shown_[shown.serial];
            }
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return std::nullopt;
}

void TopLevelWatch::RequestClose(const Shown& shown) {
    if (connection_ == nullptr) {
        return;
    }
    const std::uint32_t client = shown.client;
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_->xcb_intern_atom_reply(
            connection,
            xcb_->xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)),
                                  name),
            nullptr);
        const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    };
    // An ICCCM WM_DELETE_WINDOW request, sent as WM_PROTOCOLS to the client window that Identify
    // found.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask delivers the message to the client that created the window.
    xcb_->xcb_send_event(connection, 0, client, XCB_EVENT_MASK_NO_EVENT,
                         reinterpret_cast<const char*>(&message));
    xcb_->xcb_flush(connection);
}
