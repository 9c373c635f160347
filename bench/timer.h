// What the process timers share: their two command lines, the runs of the two programs in
// turns, the spawned programs' output sent to /dev/null, and the check on peak memory
// figures that may be the timer's own.
#pragma once

#include "summary.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Splits the arguments at the first "--" from argv[from] on: program A's command line is
// argv[first] up to it, program B's what follows. True when there is such a "--"; the
// command lines are left as they are when there is none.
inline bool SplitCommands(int argc, char** argv, int first, int from,
                          std::vector<char*> commands[2]) {
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands[0].assign(argv + first, argv + i);
            commands[1].assign(argv + i + 1, argv + argc);
            return true;
        }
    }
    return false;
}

// Takes the counts every timer is given, RUNS in argv[1] and WARMUP in argv[2], and readies
// the two command lines for spawning (each ended with a null pointer). False, with nothing
// changed, when a command line is empty, RUNS is below 1 or WARMUP below 0.
inline bool ReadyToRun(char** argv, std::vector<char*> commands[2], int* runs, int* warmup) {
    if (commands[0].empty() || commands[1].empty() || std::atoi(argv[1]) < 1 ||
        std::atoi(argv[2]) < 0) {
        return false;
    }
    commands[0].push_back(nullptr);
    commands[1].push_back(nullptr);
    *runs = std::atoi(argv[1]);
    *warmup = std::atoi(argv[2]);
    return true;
}

// Runs A and B in turns, `warmup` rounds first and then `runs` rounds that count: A first
// in even rounds, B first in odd ones, so that neither always goes first. `run(which,
// counts)` runs A (`which` 0) or B (1) once; the turns end at the first run that gives
// false, and so does this.
template <typename Run> bool TakeTurns(int runs, int warmup, Run run) {
    for (int i = -warmup; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int which = (i & 1) ? 1 - k : k;
            if (!run(which, i >= 0)) {
                return false;
            }
        }
    }
    return true;
}

// Spawn file actions that send a program's stdout and stderr to /dev/null.
class QuietOutput {
  public:
    QuietOutput() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ~QuietOutput() { posix_spawn_file_actions_destroy(&actions_); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Says on stderr, as `timer`, when a figure of `peaks` (KiB, both programs' series) may be
// the timer's own rather than the child's (see PeakIsTheChilds).
inline void WarnOfTimersPeaks(const char* timer, const std::vector<double> peaks[2]) {
    bool masked = false;
    for (int which = 0; which < 2; ++which) {
        for (double peak : peaks[which]) {
            masked = masked || !PeakIsTheChilds(static_cast<long>(peak));
        }
    }
    if (masked) {
        std::fprintf(stderr,
                     "%s: a peak memory figure is no larger than the timer's own and may be the "
                     "timer's\n",
                     timer);
    }
}
