// Waiting for a child on Linux (waitid and waitpid), passing the end signals on to it, and
// collecting what it left running when it was asked to end.
//
// A child's process group is signalled with kill(-id) only while the child (its leader) is
// not collected: until then no other process can get its id, so no other group can have it
// either. The signal handlers that may do so announce themselves in `acting`; a wait closes
// their way to the group and lets those under way finish before it collects the child.
#include "process.h"
#include "process_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace childprocess;

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// How long the leftovers of a child are killed and collected before the rest is left
// behind (a process stuck in the kernel does not die of SIGKILL).
constexpr long kKillBoundMs = 2000;

// What the handlers read and write; lock-free atomics, since a handler may run on any thread
// of the process (a toolkit's threads included) while the main thread names the child.
// The child is named by a process descriptor where the kernel has them: a signal sent
// through it reaches that very process, never one that got its id after it was reaped.
std::atomic<int> childDescriptor{-1};
std::atomic<pid_t> childPid{0};
std::atomic<pid_t> childGroup{0};  // the group the end signals go to; 0: the child alone
std::atomic<int> heldSignal{0};    // an end signal that came before a child was named
std::atomic<bool> passedOn{false}; // an end signal was sent on to the child

bool holding = false;
bool handled[kEndSignalCount] = {};
struct sigaction previous[kEndSignalCount];
int previousSubreaper = 0;
bool subreaperSet = false;

long NowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SendToChild(int signal) {
    passedOn.store(true);
    if (const pid_t group = childGroup.load(); group > 0) {
        kill(-group, signal);
        kill(-group, SIGCONT); // a stopped member acts on it
    } else if (const int descriptor = childDescriptor.load(); descriptor >= 0) {
        syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0u);
    } else if (const pid_t pid = childPid.load(); pid > 0) {
        kill(pid, signal);
    }
}

// Async-signal-safe: atomics and system calls only, errno kept.
void PassOn(int signal) {
    const int saved = errno;
    acting.fetch_add(1);
    if (childPid.load() > 0) {
        SendToChild(signal);
    } else {
        heldSignal.store(signal);
        // The child may have been named meanwhile, after its naming looked for held ones:
        // whichever side takes the held signal sends it, so it goes exactly once.
        if (childPid.load() > 0 && heldSignal.exchange(0) != 0) {
            SendToChild(signal);
        }
    }
    acting.fetch_sub(1);
    errno = saved;
}

// The children of this process (of any of its threads), ended or not.
std::vector<pid_t> Children() {
    std::vector<pid_t> found;
    bool listed = false;
    if (DIR* tasks = opendir("/proc/self/task"); tasks != nullptr) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/children";
            if (FILE* file = std::fopen(path.c_str(), "re"); file != nullptr) {
                listed = true;
                for (long id = 0; std::fscanf(file, "%ld", &id) == 1;) {
                    found.push_back(static_cast<pid_t>(id));
                }
                std::fclose(file);
            }
        }
        closedir(tasks);
    }
    if (listed) {
        return found;
    }
    // A kernel without the children lists (CONFIG_PROC_CHILDREN): every process whose
    // parent is this one, from its status line "pid (name) state ppid ...".
    DIR* all = opendir("/proc");
    if (all == nullptr) {
        return found;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(all)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* file = std::fopen(path.c_str(), "re");
        if (file == nullptr) {
            continue;
        }
        char line[512] = {};
        const std::size_t got = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        const std::string text(line, got);
        const std::string::size_type close = text.rfind(')');
        char state = 0;
        long parent = 0;
        if (close != std::string::npos &&
            std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2 &&
            parent == self) {
            found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
    }
    closedir(all);
    return found;
}

// The children other than `host` that still run; those that ended are collected.
std::vector<pid_t> RunningChildrenBut(pid_t host) {
    std::vector<pid_t> running;
    for (const pid_t child : Children()) {
        if (child != host && child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            running.push_back(child);
        }
    }
    return running;
}

// What the child `host` (ended, not collected) left running: given the grace to end, then
// killed with its group `group` (0: none), round by round, as killing a process hands its
// own children on to this one.
void CollectLeftovers(pid_t host, pid_t group) {
    const long start = NowMs();
    std::vector<pid_t> running = RunningChildrenBut(host);
    while (!running.empty() && NowMs() - start < kProcessLeftoverGraceMs) {
        SleepMs(20);
        running = RunningChildrenBut(host);
    }
    const long killStart = NowMs();
    while (!running.empty()) {
        if (group > 0) {
            kill(-group, SIGKILL);
        }
        for (const pid_t child : running) {
            kill(child, SIGKILL); // a child not collected: its id is still its own
        }
        if (NowMs() - killStart >= kKillBoundMs) {
            break;
        }
        SleepMs(10);
        running = RunningChildrenBut(host);
    }
}

bool EndedByEndSignal(const siginfo_t& info) {
    if (info.si_code != CLD_KILLED && info.si_code != CLD_DUMPED) {
        return false;
    }
    for (const int signal : kEndSignals) {
        if (info.si_status == signal) {
            return true;
        }
    }
    return false;
}

// The child `pid`, ended (`info`) or no longer waitable (null), is about to be collected: no
// handler signals its group from now on, the terminal goes back to this process's group,
// and, when it was asked to end, what it left running is collected.
void CloseChild(pid_t pid, const siginfo_t* info) {
    const bool named = pid == childPid.load();
    const pid_t group = named ? childGroup.load() : 0;
    if (named) {
        childGroup.store(0);
    }
    const bool heldTerminal = pid == terminalGroup.load();
    if (heldTerminal) {
        terminalGroup.store(0);
        if (childActionSet) {
            sigaction(SIGCHLD, &previousChildAction, nullptr);
            childActionSet = false;
        }
    }
    while (acting.load() != 0) {
        SleepMs(1);
    }
    if (heldTerminal) {
        if (const int tty = terminal.exchange(-1); tty >= 0) {
            MoveForeground(tty, pid, getpgrp());
            close(tty);
        }
    }
    if (named && info != nullptr && (passedOn.load() || EndedByEndSignal(*info))) {
        CollectLeftovers(pid, group);
    }
}

} // namespace

int ProcessWait(std::uint32_t pid, ProcessResult* result, std::uint32_t* endedPid) {
    if (result == nullptr || endedPid == nullptr) {
        return EINVAL;
    }
    // A process id too large for pid_t names no child; it must not turn into a negative
    // id, which would wait for a process group.
    if (pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return ECHILD;
    }
    const pid_t wanted = pid == 0 ? -1 : static_cast<pid_t>(pid);
    // A child whose group may be signalled is waited for without collecting it first.
    if (wanted > 0 && (wanted == childPid.load() || wanted == terminalGroup.load())) {
        siginfo_t info = {};
        int failure = 0;
        while (waitid(P_PID, static_cast<id_t>(wanted), &info, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
        CloseChild(wanted, failure == 0 ? &info : nullptr);
        if (failure != 0) {
            return failure;
        }
    }
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(wanted, &status, 0)) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // Collected by a wait for any child: nothing is signalled in its name any more.
    if (wanted < 0 && (ended == childPid.load() || ended == terminalGroup.load())) {
        CloseChild(ended, nullptr);
    }
    if (WIFSIGNALED(status)) {
        result->pidOrEnding = kProcessKilled;
        result->codeOrSignal = static_cast<std::uint32_t>(WTERMSIG(status));
    } else {
        result->pidOrEnding = kProcessExited;
        result->codeOrSignal = static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    *endedPid = static_cast<std::uint32_t>(ended);
    return 0;
}

int ProcessHoldEndSignals() {
    if (holding) {
        return 0;
    }
    childDescriptor.store(-1);
    childGroup.store(0);
    childPid.store(0);
    heldSignal.store(0);
    passedOn.store(false);
    struct sigaction action = {};
    action.sa_handler = PassOn;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_flags = SA_RESTART;
    for (bool& done : handled) {
        done = false;
    }
    holding = true; // from here a failure gives back what was taken
    for (std::size_t i = 0; i < kEndSignalCount; ++i) {
        if (sigaction(kEndSignals[i], nullptr, &previous[i]) != 0) {
            const int failure = errno;
            ProcessReleaseEndSignals();
            return failure;
        }
        // A signal the process was started ignoring (nohup, a background job) stays
        // ignored: whoever started it chose that its child outlives it.
        if (previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        if (sigaction(kEndSignals[i], &action, nullptr) != 0) {
            const int failure = errno;
            ProcessReleaseEndSignals();
            return failure;
        }
        handled[i] = true;
    }
    // A kernel without subreapers (before 3.4) leaves orphans to init: then nothing of them
    // is collected, and the rest still holds.
    subreaperSet = prctl(PR_GET_CHILD_SUBREAPER, &previousSubreaper, 0, 0, 0) == 0 &&
                   prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
    return 0;
}

int ProcessPassEndSignals(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return EINVAL;
    }
    if (!holding) {
        return 0;
    }
    const pid_t child = static_cast<pid_t>(pid);
    // Without process descriptors (a kernel older than 5.3) the id is used for a child that
    // leads no group: then a signal in the moment between the child's reaping and the
    // release could reach a process that took the id meanwhile.
    const long descriptor = syscall(SYS_pidfd_open, child, 0u);
    childDescriptor.store(descriptor >= 0 ? static_cast<int>(descriptor) : -1);
    childGroup.store(getpgid(child) == child ? child : 0); // before the child is named
    childPid.store(child);
    if (const int signal = heldSignal.exchange(0); signal != 0) {
        SendToChild(signal);
    }
    return 0;
}

int ProcessReleaseEndSignals() {
    if (!holding) {
        return 0;
    }
    int failure = 0;
    for (std::size_t i = 0; i < kEndSignalCount; ++i) {
        if (handled[i] && sigaction(kEndSignals[i], &previous[i], nullptr) != 0 && failure == 0) {
            failure = errno;
        }
        handled[i] = false;
    }
    if (subreaperSet && prctl(PR_SET_CHILD_SUBREAPER, previousSubreaper, 0, 0, 0) != 0 &&
        failure == 0) {
        failure = errno;
    }
    subreaperSet = false;
    holding = false;
    childGroup.store(0);
    childPid.store(0);
    while (acting.load() != 0) {
        SleepMs(1);
    }
    if (const int descriptor = childDescriptor.exchange(-1); descriptor >= 0) {
        close(descriptor);
    }
    passedOn.store(false);
    if (const int signal = heldSignal.exchange(0); signal != 0) {
        raise(signal);
    }
    return failure;
}
