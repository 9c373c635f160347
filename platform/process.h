// Child processes: start a program from a drive-letter path and wait for it.
//
// A started child gets the program name exactly as the caller wrote it as its only argument
// (argv[0]) and the caller's environment as the caller was given it (less what it set for
// itself alone: EnvironmentForChildren), its working directory and open standard
// streams; the file actually executed is the host path that the name translates to (see
// drives.h). Every result is 0 or an errno value.
#pragma once

#include <cstdint>

// What a start gives and a wait replaces, in one record as the callers keep it.
struct ProcessResult {
    std::uint32_t pidOrEnding;  // after a start: the child's process id; after a wait: how
                                // it ended (kProcessExited or kProcessKilled)
    std::uint32_t codeOrSignal; // after a wait: the exit code, or the number of the signal
};

inline constexpr std::uint32_t kProcessExited = 0; // the child ended by itself
inline constexpr std::uint32_t kProcessKilled = 1; // a signal ended it

// How long, after a child named to ProcessPassEndSignals has ended, what it left running is
// given to end by itself before it is killed (see ProcessWait).
inline constexpr int kProcessLeftoverGraceMs = 2000;

// Starts the program `program` (a drive-letter path) as a child and returns at once. On
// success `result->pidOrEnding` holds the child's process id and `result->codeOrSignal` is
// 0; the child must then be waited for. Returns 0, kDriveNotReady when the path's drive is
// not mapped, EINVAL for a null argument, or the errno of the failed start (ENOENT: no such
// file, EACCES: not executable, ENOEXEC: not a program, ...); on failure `*result` is
// untouched.
//
// The child leads a process group of its own (the group's id is the child's id), as a shell
// starts a job, so that everything it starts can be reached as one. When this process's
// controlling terminal has this process's group in the foreground, the child's group is
// given the foreground before the child's program runs: the terminal's Ctrl-C reaches it
// and it can read the terminal. While the child runs and this process has a controlling
// terminal, the two groups stop as one, as they did when they were one group: when the
// child's group is stopped (Ctrl-Z, a read while in the background) this process takes the
// foreground back and stops its own group (SIGTSTP, or SIGSTOP when that stopped the
// child); once continued, it gives the foreground on again if it was given it, and
// continues the child's group. The wait that collects the child gives the foreground back
// to this process's group. Without a controlling terminal none of that applies.
int ProcessStart(const char* program, ProcessResult* result);

// Waits until the child `pid` has ended; `pid` 0 waits for any child of this process.
// Returns 0 with `*result` set as above and `*endedPid` the child that ended, or the errno
// of the failed wait (ECHILD: no such child), leaving both untouched; EINVAL for a null
// argument. Interrupted waits are resumed.
//
// For the child named to ProcessPassEndSignals, when an end signal was passed on to it or
// one of them ended it (the terminal's Ctrl-C), what it leaves running is collected before
// the child itself: this process's children other than it (the descendants it left, which
// come to this process while the end signals are held) get kProcessLeftoverGraceMs to end,
// then the child's process group and every such child still running are killed (SIGKILL)
// and collected, until none is left (bounded: a process that cannot die is left behind).
// The child is collected only after that, so its group's id names nothing else meanwhile.
// After a child that ended otherwise the wait returns at once: what it left running goes on.
int ProcessWait(std::uint32_t pid, ProcessResult* result, std::uint32_t* endedPid);

// Passing on the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), so that a
// program asked to end while it waits for its child never leaves that child, or anything
// the child started, running with nobody waiting for it. Used in this order: hold, start
// the child, pass on to it, wait, release. Each returns 0 or an errno value.
//
// From now until the release, those signals no longer end this process: one that comes
// before a child is named is kept for it. This process is also a child subreaper meanwhile
// (PR_SET_CHILD_SUBREAPER): what a descendant of it leaves behind when it ends becomes this
// process's child, not init's, so that the wait can collect it. Holding twice changes
// nothing.
int ProcessHoldEndSignals();

// Sends every end signal held so far, and every one that comes later until the child is
// collected, on to the child `pid` (never 0: EINVAL): to its whole process group when it
// leads one (as ProcessStart's children do), followed by SIGCONT so that a stopped member
// acts on it; else to the child alone. The group is signalled only while the child is not
// collected, when its id cannot have passed to another group. This process then ends as
// it would after the child had ended by itself: whatever the child does with the signal
// decides when.
int ProcessPassEndSignals(std::uint32_t pid);

// Gives the end signals back their earlier actions, and the subreaper setting its earlier
// value. One that came while they were held and could not be passed on (no child was named,
// the start having failed) is raised now, so that this process ends as it was asked to.
int ProcessReleaseEndSignals();
