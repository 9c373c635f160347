// Child processes on Linux: posix_spawn and waitpid.
//
// posix_spawn reports a failed exec as its own result (glibc starts the child with
// CLONE_VFORK and hands the exec error back), so a missing or unusable program is a failed
// start here, not a child that ends with an odd code.
#include "process.h"

#include "drives.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

// What the handler reads and writes; lock-free atomics, since the handler may run on any
// thread of the process (a toolkit's threads included) while the main thread names the child.
// The child is named by a process descriptor where the kernel has them: a signal sent
// through it reaches that very process, never one that got its id after it was reaped.
std::atomic<int> childDescriptor{-1};
std::atomic<pid_t> childPid{0};
std::atomic<int> heldSignal{0}; // an end signal that came before a child was named
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

bool holding = false;
bool handled[kEndSignalCount] = {};
struct sigaction previous[kEndSignalCount];

void SendToChild(int signal) {
    if (const int descriptor = childDescriptor.load(); descriptor >= 0) {
        syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0u);
    } else if (const pid_t pid = childPid.load(); pid > 0) {
        kill(pid, signal);
    }
}

// Async-signal-safe: atomics and system calls only, errno kept.
void PassOn(int signal) {
    const int saved = errno;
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
    errno = saved;
}

} // namespace

int ProcessStart(const char* program, ProcessResult* result) {
    if (program == nullptr || result == nullptr) {
        return EINVAL;
    }
    std::string host;
    if (const int answer = PathToHost(program, &host); answer != 0) {
        return answer;
    }
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    if (const int answer = posix_spawn(&child, host.c_str(), nullptr, nullptr, argv, environ);
        answer != 0) {
        return answer;
    }
    result->pidOrEnding = static_cast<std::uint32_t>(child);
    result->codeOrSignal = 0;
    return 0;
}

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
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(wanted, &status, 0)) < 0) {
        if (errno != EINTR) {
            return errno;
        }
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
    childPid.store(0);
    heldSignal.store(0);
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
    return 0;
}

int ProcessPassEndSignals(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        return EINVAL;
    }
    if (!holding) {
        return 0;
    }
    // Without process descriptors (a kernel older than 5.3) the id is used: then a signal in
    // the moment between the child's reaping and the release could reach a process that
    // took the id meanwhile.
    const long descriptor = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    childDescriptor.store(descriptor >= 0 ? static_cast<int>(descriptor) : -1);
    childPid.store(static_cast<pid_t>(pid));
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
    holding = false;
    childPid.store(0);
    if (const int descriptor = childDescriptor.exchange(-1); descriptor >= 0) {
        close(descriptor);
    }
    if (const int signal = heldSignal.exchange(0); signal != 0) {
        raise(signal);
    }
    return failure;
}
