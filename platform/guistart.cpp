// The watch over the toolkit's start: a one-shot timer whose signal re-runs the process.
//
// A timer signal rather than a watching thread: the stalls this is for include a process
// that cannot start threads (address-space limits), and a signal reaches a process whose
// every thread waits. What the handler does is async-signal-safe (dup2, fchdir,
// sigprocmask, execve, _exit) on data gathered when the watch was armed.
#include "guistart.h"

#include "environment.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// What the re-run's environment leaves out: the displays, and the mark of an earlier re-run.
constexpr const char* kDroppedVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                             kGuiStalledMark};

// The exit code when the re-run itself cannot be started (the program file is gone): the
// process cannot go on in any useful way, and must not stay.
constexpr int kRerunFailed = 1;

// What the re-run needs, gathered at arming.
struct Rerun {
    std::string commandLine; // /proc/self/cmdline: the arguments, each ending with a NUL
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int stdio[3] = {-1, -1, -1}; // copies of descriptors 0-2 as they were (-1: closed)
    int cwd = -1;
    sigset_t mask{};
    timer_t timer{};
};

Rerun rerun;

// Set while the watch is armed; whoever clears it first (the deadline or the disarming)
// does its part, the other nothing.
std::atomic<bool> armed{false};

void CloseSaved() {
    for (int& fd : rerun.stdio) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (rerun.cwd >= 0) {
        close(rerun.cwd);
        rerun.cwd = -1;
    }
}

// The deadline: the standard descriptors and working folder as they were at arming (the
// toolkit's start may have moved stderr aside), the signal mask of the program, and the
// program again.
void OnDeadline(int) {
    if (!armed.exchange(false)) {
        return;
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (rerun.stdio[fd] >= 0) {
            dup2(rerun.stdio[fd], fd);
        } else {
            close(fd);
        }
    }
    if (rerun.cwd >= 0 && fchdir(rerun.cwd) != 0) {
        _exit(kRerunFailed);
    }
    sigprocmask(SIG_SETMASK, &rerun.mask, nullptr);
    execve("/proc/self/exe", rerun.argv.data(), rerun.envp.data());
    _exit(kRerunFailed);
}

bool ReadCommandLine(std::string* text) {
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return n == 0 && !text->empty() && text->back() == '\0';
}

bool IsDroppedVariable(const char* entry) {
    for (const char* name : kDroppedVariables) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') {
            return true;
        }
    }
    return false;
}

// Gathers the arguments, the environment without display and with the mark, the standard
// descriptors, the working folder and the signal mask.
bool Gather() {
    if (!ReadCommandLine(&rerun.commandLine)) {
        return false;
    }
    for (std::size_t at = 0; at < rerun.commandLine.size();
         at = rerun.commandLine.find('\0', at) + 1) {
        rerun.argv.push_back(rerun.commandLine.data() + at);
    }
    rerun.argv.push_back(nullptr);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsDroppedVariable(*entry)) {
            rerun.environment.emplace_back(*entry);
        }
    }
    rerun.environment.push_back(std::string(kGuiStalledMark) + "=" + std::to_string(getpid()));
    for (std::string& entry : rerun.environment) {
        rerun.envp.push_back(entry.data());
    }
    rerun.envp.push_back(nullptr);
    for (int fd = 0; fd < 3; ++fd) {
        rerun.stdio[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    rerun.cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return sigprocmask(SIG_SETMASK, nullptr, &rerun.mask) == 0;
}

void Forget() {
    CloseSaved();
    rerun = Rerun{};
}

} // namespace

bool GuiStartStalledBefore() {
    const char* mark = EnvironmentLookup(kGuiStalledMark);
    return mark != nullptr && mark == std::to_string(getpid());
}

bool GuiStartWatchArm(std::chrono::milliseconds limit) {
    if (armed.load()) {
        return false; // one watch at a time: what the armed one gathered stays as it is
    }
    if (!Gather()) {
        Forget();
        return false;
    }
    // The handler stays once installed: a signal of a timer that fired just as the watch
    // was disarmed may still be on its way, and must find it (it then does nothing).
    struct sigaction action {};
    action.sa_handler = OnDeadline;
    sigfillset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, nullptr) != 0) {
        Forget();
        return false;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &event, &rerun.timer) != 0) {
        Forget();
        return false;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds.count());
    when.it_value.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count());
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) {
        when.it_value.tv_nsec = 1;
    }
    armed = true;
    if (timer_settime(rerun.timer, 0, &when, nullptr) != 0) {
        armed = false;
        timer_delete(rerun.timer);
        Forget();
        return false;
    }
    return true;
}

void GuiStartWatchDisarm() {
    if (!armed.exchange(false)) {
        return;
    }
    timer_delete(rerun.timer);
    Forget();
}
