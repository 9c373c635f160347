#include "desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPollStep = std::chrono::milliseconds(20);

// Starts argv (argv[0] looked up in PATH) with our environment changed by `env`, in `cwd`,
// its stdin from /dev/null and stdout and stderr into `output` (or /dev/null). -1 on failure.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& output) {
    std::vector<std::string> entries = ChildEnvironment(env);
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const std::string sink = output.empty() ? "/dev/null" : output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, sink.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What `argv` prints on stdout (argv[0] looked up in PATH), stderr dropped.
std::string Output(const std::vector<std::string>& argv) {
    TempDir dir;
    ScopedChild child;
    child.pid = Start(argv, {}, "", dir.File("out"));
    child.WaitUntil(ScopedChild::Clock::now() + std::chrono::seconds(10));
    return PathExists(dir.File("out")) ? ReadFile(dir.File("out")) : std::string();
}

const char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

} // namespace

const char* ManagerProgram(Manager manager) {
    switch (manager) {
    case Manager::WindowMaker:
        return "wmaker";
    case Manager::IceWM:
        return "icewm";
    case Manager::Openbox:
        break;
    }
    return "openbox";
}

WindowManager::WindowManager(const std::string& display, Manager manager) {
    std::vector<std::string> argv;
    switch (manager) {
    case Manager::Openbox:
        WriteFile(config_.File("rc.xml"), kOpenboxConfig);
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
    }
    manager_.pid =
        Start(argv,
              {"DISPLAY=" + display, "HOME=" + config_.path, "XDG_CONFIG_HOME=" + config_.path,
               "XDG_CACHE_HOME=" + config_.path, "ICEWM_PRIVCFG=" + config_.path},
              config_.path, config_.File("output"));
    const auto deadline = ScopedChild::Clock::now() + kPatience;
    while (manager_.pid > 0 && ScopedChild::Clock::now() < deadline) {
        if (Property(display, "root", "_NET_SUPPORTING_WM_CHECK").find("window id") !=
            std::string::npos) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            running = true;
            return;
        }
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
        kill(server_.pid, SIGTERM);
        server_.WaitUntil(ScopedChild::Clock::now() + kPatience);
    }
}

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& cwd) {
    WriteFile(output_.File("output"), "");
    child.pid = Start(argv, env, cwd, output_.File("output"));
}

int Background::Wait() {
    const std::optional<int> status = child.WaitUntil(ScopedChild::Clock::now() + kPatience);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string Background::Output() const {
    return ReadFile(output_.File("output"));
}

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

std::optional<Placement> PlacementOf(const std::string& display, const std::string& id) {
    const std::string info = Output({"xwininfo", "-display", display, "-id", id});
    std::smatch m;
    const std::regex geometry(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left )"
                              R"(Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+)[\s\S]*Height:\s+(\d+))");
    if (!std::regex_search(info, m, geometry)) {
        return std::nullopt;
    }
    Placement at;
    const int clientX = std::stoi(m[1]), clientY = std::stoi(m[2]);
    const int clientWidth = std::stoi(m[3]), clientHeight = std::stoi(m[4]);
    const std::string extents = Property(display, id, "_NET_FRAME_EXTENTS");
    const std::regex sides(R"(= (\d+), (\d+), (\d+), (\d+))");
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
    if (id == "root") {
        args.push_back("-root");
    } else {
        args.insert(args.end(), {"-id", id});
    }
    args.push_back(property);
    return Output(args);
}
