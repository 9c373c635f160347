// Times whole processes side by side: runs program A and program B alternately (A B, then
// B A, so neither always goes first), each with the inherited environment and its output
// sent to /dev/null, and measures each run from spawn to reaped exit.
//
//   bench_spawn RUNS WARMUP PROGRAM_A PROGRAM_B
//   bench_spawn RUNS WARMUP PROGRAM_A [ARG...] -- PROGRAM_B [ARG...]
//
// The first form runs both programs without arguments; the second gives each its own.
// Prints one line per program, "NAME median_us mean_us min_us p90_us", then
// "ratio median_ratio mean_ratio" (A over B). Exits 1 when a run fails or ends non-zero.
#include "timer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// One run of argv[0] with `argv` (null-terminated): its wall time in microseconds, or a
// negative value on failure.
double TimeRun(char* const* argv, const posix_spawn_file_actions_t* actions) {
    const double start = NowMicroseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    const double end = NowMicroseconds();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

} // namespace

int main(int argc, char** argv) {
    // The two command lines, each null-terminated: split at "--", or one word each.
    std::vector<char*> commands[2];
    if (!SplitCommands(argc, argv, 3, 3, commands) && argc == 5) {
        commands[0] = {argv[3]};
        commands[1] = {argv[4]};
    }
    int runs = 0;
    int warmup = 0;
    if (!ReadyToRun(argv, commands, &runs, &warmup)) {
        std::fprintf(stderr, "usage: bench_spawn RUNS WARMUP PROGRAM_A PROGRAM_B\n"
                             "       bench_spawn RUNS WARMUP PROGRAM_A [ARG...] -- PROGRAM_B "
                             "[ARG...]\n");
        return 2;
    }

    const QuietOutput quiet;
    std::vector<double> times[2];
    const bool ran = TakeTurns(runs, warmup, [&](int which, bool counts) {
        const double t = TimeRun(commands[which].data(), quiet.Actions());
        if (t < 0) {
            std::fprintf(stderr, "bench_spawn: %s failed or ended non-zero\n", commands[which][0]);
            return false;
        }
        if (counts) {
            times[which].push_back(t);
        }
        return true;
    });
    if (!ran) {
        return 1;
    }

    PrintSummaries(times[0], times[1]);
    return 0;
}
