// Starting a child on Linux: posix_spawn into a process group of its own, the terminal's
// foreground handed to that group, and the two groups stopped and continued as one.
//
// posix_spawn reports a failed exec as its own result (glibc starts the child with
// CLONE_VFORK and hands the exec error back), so a missing or unusable program is a failed
// start here, not a child that ends with an odd code.
#include "process.h"
#include "process_internal.h"

#include "drives.h"
#include "environment.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.35 sets the terminal's foreground in the child, between its setpgid and its exec.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
#define TOVIX_SPAWN_TCSETPGRP 1
#else
#define TOVIX_SPAWN_TCSETPGRP 0
#endif

namespace childprocess {

std::atomic<int> terminal{-1};
std::atomic<pid_t> terminalGroup{0};
std::atomic<int> acting{0};

bool childActionSet = false;
struct sigaction previousChildAction;

void SleepMs(long ms) {
    timespec left = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void MoveForeground(int tty, pid_t from, pid_t to) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    if (tcgetpgrp(tty) == from) {
        tcsetpgrp(tty, to);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace childprocess

using namespace childprocess;

namespace {

// SIGCHLD while a child holds (or may be given) the terminal: when its group was stopped,
// this process's group stops too, as it did when the two were one group, so that the shell
// sees its job stopped and takes the terminal. Continued, this process gives the foreground
// on again if the shell gave it to this group, and continues the child's group.
void OnChildStateChange(int) {
    const int saved = errno;
    acting.fetch_add(1);
    const pid_t group = terminalGroup.load();
    const int tty = terminal.load();
    siginfo_t info = {};
    if (group > 0 && tty >= 0 &&
        waitid(P_PID, static_cast<id_t>(group), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == group) {
        const pid_t own = getpgrp();
        MoveForeground(tty, group, own);
        kill(0, info.si_status == SIGSTOP ? SIGSTOP : SIGTSTP);
        // The stop takes this process within microseconds, whichever thread the kernel
        // chose for it; this thread sleeps through it. Not stopped at all (an orphaned group
        // or SIGTSTP ignored), the child goes on, as a terminal's stop would then act.
        SleepMs(50);
        MoveForeground(tty, own, group);
        kill(-group, SIGCONT);
    }
    acting.fetch_sub(1);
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
    // The controlling terminal, when there is one and no earlier child holds it.
    int tty = -1;
    if (terminalGroup.load() == 0) {
        tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    const pid_t own = getpgrp();
    const bool handOver = tty >= 0 && tcgetpgrp(tty) == own;

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if TOVIX_SPAWN_TCSETPGRP
    // Done in the child, with every signal blocked (SIGTTOU too), before its program runs:
    // its first read of the terminal finds it in the foreground.
    if (handOver) {
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, tty);
    }
#endif
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    const int answer =
        posix_spawn(&child, host.c_str(), &actions, &attributes, argv, EnvironmentForChildren());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (answer != 0) {
        if (handOver) {
            // A child that failed after taking the foreground has ended: the foreground is
            // this group's again.
            sigset_t ttou, old;
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            pthread_sigmask(SIG_BLOCK, &ttou, &old);
            if (tcgetpgrp(tty) != own) {
                tcsetpgrp(tty, own);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
        if (tty >= 0) {
            close(tty);
        }
        return answer;
    }
#if !TOVIX_SPAWN_TCSETPGRP
    if (handOver) {
        MoveForeground(tty, own, child);
        kill(-child, SIGCONT); // one that read the terminal before it had it stopped
    }
#endif
    if (tty >= 0) {
        terminal.store(tty);
        terminalGroup.store(child);
        // With SIGCHLD ignored the kernel collects children itself; that is left as it is.
        struct sigaction action = {};
        action.sa_handler = OnChildStateChange;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGTTOU);
        action.sa_flags = SA_RESTART;
        if (sigaction(SIGCHLD, nullptr, &previousChildAction) == 0 &&
            previousChildAction.sa_handler != SIG_IGN &&
            (previousChildAction.sa_flags & SA_NOCLDWAIT) == 0 &&
            sigaction(SIGCHLD, &action, nullptr) == 0) {
            childActionSet = true;
            OnChildStateChange(SIGCHLD); // a stop before the handler was there
        }
    }
    result->pidOrEnding = static_cast<std::uint32_t>(child);
    result->codeOrSignal = 0;
    return 0;
}
