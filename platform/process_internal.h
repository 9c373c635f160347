// Internal to the child-process units (process.cpp, process_wait.cpp), not for use
// elsewhere: the terminal state the start sets up and the wait gives back, and the count of
// signal handlers at work that both the start's handler and the wait's handler keep.
#pragma once

#include <atomic>
#include <csignal>

#include <sys/types.h>

namespace childprocess {

// What the handlers read and write; lock-free atomics, since a handler may run on any thread
// of the process (a toolkit's threads included) while the main thread names the child.
// The controlling terminal (a descriptor of /dev/tty) while a child started with it is not
// collected, and that child's group.
extern std::atomic<int> terminal;
extern std::atomic<pid_t> terminalGroup;
extern std::atomic<int> acting; // handlers that may be signalling childGroup or terminalGroup
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// The SIGCHLD action the start replaced while a child holds the terminal, to be put back
// when that child is collected.
extern bool childActionSet;
extern struct sigaction previousChildAction;

// Async-signal-safe sleep; an interruption does not cut it short (a stop may lengthen it).
void SleepMs(long ms);

// Gives the foreground of the terminal `tty` to the group `to`, only while the group `from`
// has it. A process outside the foreground may do so only with SIGTTOU blocked, as shells
// do. Async-signal-safe.
void MoveForeground(int tty, pid_t from, pid_t to);

} // namespace childprocess
