// Child processes: start a program from a drive-letter path and wait for it.
//
// A started child gets the program name exactly as the caller wrote it as its only argument
// (argv[0]) and inherits the caller's environment, working directory and open standard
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

// Starts the program `program` (a drive-letter path) as a child and returns at once. On
// success `result->pidOrEnding` holds the child's process id and `result->codeOrSignal` is
// 0; the child must then be waited for. Returns 0, kDriveNotReady when the path's drive is
// not mapped, EINVAL for a null argument, or the errno of the failed start (ENOENT: no such
// file, EACCES: not executable, ENOEXEC: not a program, ...); on failure `*result` is
// untouched.
int ProcessStart(const char* program, ProcessResult* result);

// Waits until the child `pid` has ended; `pid` 0 waits for any child of this process.
// Returns 0 with `*result` set as above and `*endedPid` the child that ended, or the errno
// of the failed wait (ECHILD: no such child), leaving both untouched; EINVAL for a null
// argument. Interrupted waits are resumed.
int ProcessWait(std::uint32_t pid, ProcessResult* result, std::uint32_t* endedPid);

// Passing on the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP), so that a
// program asked to end while it waits for its child never leaves that child running with
// nobody waiting for it. Used in this order: hold, start the child, pass on to it, wait,
// release. Each returns 0 or an errno value.
//
// From now until the release, those signals no longer end this process: one that comes
// before a child is named is kept for it. Holding twice changes nothing.
int ProcessHoldEndSignals();

// Sends every end signal held so far, and every one that comes later until the release, on
// to the child `pid` (never 0: EINVAL). This process then ends as it would after the child
// had ended by itself: whatever the child does with the signal decides when.
int ProcessPassEndSignals(std::uint32_t pid);

// Gives the end signals back their earlier actions. One that came while they were held and
// could not be passed on (no child was named, the start having failed) is raised now, so
// that this process ends as it was asked to.
int ProcessReleaseEndSignals();
