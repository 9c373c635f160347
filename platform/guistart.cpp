// The watch over the toolkit's start: a one-shot timer whose signal re-runs the process,
// and handlers that do the same for a fatal fault of the toolkit meanwhile.
//
// A timer signal rather than a watching thread: the stalls this is for include a process
// that cannot start threads (address-space limits), and a signal reaches a process whose
// every thread waits. What the handlers do is async-signal-safe (dup2, fchdir,
// sigprocmask, execve, _exit) on data gathered when the watch was armed.
#include "guistart.h"

#include "environment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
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

// The faults that end a process at once, which the toolkit meets under a tight address-space
// limit (an exception out of one of its threads aborts; a null it did not expect faults).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP};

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
    // What the fatal signals and std::terminate did before the watch took them over.
    struct sigaction fatal[std::size(kFatalSignals)] = {};
    std::terminate_handler terminate = nullptr;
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

// The program again: the standard descriptors and working folder as they were at arming
// (the toolkit's start may have moved stderr aside), the signal mask of the program, and
// the program from its start. Called by whoever cleared `armed`.
[[noreturn]] void RunAgain() {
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

void OnDeadline(int) {
    if (armed.exchange(false)) {
        RunAgain();
    }
}

// A fatal fault while the start is watched runs the program again as a stall does. One that
// comes after the watch ended (in the moment between the two) gets what the program had
// before: the action is put back and the fault, on return, happens again under it.
void OnFatalSignal(int signal) {
    if (armed.exchange(false)) {
        RunAgain();
    }
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == signal) {
            sigaction(signal, &rerun.fatal[i], nullptr);
        }
    }
}

// An exception that leaves a thread of the toolkit (std::bad_alloc, as a rule) would abort
// the process with a word on stderr.
[[noreturn]] void OnTerminate() {
    if (armed.exchange(false)) {
        RunAgain();
    }
    if (rerun.terminate != nullptr) {
        rerun.terminate();
    }
    std::abort();
}

// True when the address space the process may still take leaves the toolkit room to start.
// Below that the toolkit's start is not merely slow: it waits for ever on threads that
// never come, or the C library ends the process (with 127, and its word on a stderr that
// is closed) when a thread cannot get its thread-local data, which nothing can catch.
bool RoomToStart() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    std::uint64_t pages = 0;
    if (const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC); fd >= 0) {
        char text[128] = {};
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        if (got <= 0) {
            return false;
        }
        pages = std::strtoull(text, nullptr, 10);
    } else {
        return false;
    }
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used && limit.rlim_cur - used >= kGuiStartAddressSpace;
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

// Takes the fatal signals and std::terminate over; false (with nothing taken) when a
// signal's action cannot be set.
bool TakeFatalFaults() {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigfillset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (sigaction(kFatalSignals[i], &action, &rerun.fatal[i]) != 0) {
            while (i-- > 0) {
                sigaction(kFatalSignals[i], &rerun.fatal[i], nullptr);
            }
            return false;
        }
    }
    rerun.terminate = std::set_terminate(OnTerminate);
    return true;
}

void GiveFatalFaultsBack() {
    std::set_terminate(rerun.terminate);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &rerun.fatal[i], nullptr);
    }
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
    if (!RoomToStart() || !Gather()) {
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
    if (!TakeFatalFaults()) {
        timer_delete(rerun.timer);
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
        GiveFatalFaultsBack();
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
    GiveFatalFaultsBack();
    timer_delete(rerun.timer);
    Forget();
}
