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
#include "summary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    }
    const double end = NowMicroseconds();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

} // namespace

int main(int argc, char** argv) {
    // The two command lines, each null-terminated: split at "--", or one word each.
    std::vector<char*> commands[2];
    int split = 0;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && split == 0) {
            split = i;
        }
    }
    if (split != 0) {
        commands[0].assign(argv + 3, argv + split);
        commands[1].assign(argv + split + 1, argv + argc);
    } else if (argc == 5) {
        commands[0] = {argv[3]};
        commands[1] = {argv[4]};
    }
    if (commands[0].empty() || commands[1].empty() || std::atoi(argv[1]) < 1 ||
        std::atoi(argv[2]) < 0) {
        std::fprintf(stderr, "usage: bench_spawn RUNS WARMUP PROGRAM_A PROGRAM_B\n"
                             "       bench_spawn RUNS WARMUP PROGRAM_A [ARG...] -- PROGRAM_B "
                             "[ARG...]\n");
        return 2;
    }
    commands[0].push_back(nullptr);
    commands[1].push_back(nullptr);
    const int runs = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<double> times[2];
    for (int i = -warmup; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int which = (i & 1) ? 1 - k : k;
            const double t = TimeRun(commands[which].data(), &actions);
            if (t < 0) {
                std::fprintf(stderr, "bench_spawn: %s failed or ended non-zero\n",
                             commands[which][0]);
                return 1;
            }
            if (i >= 0) {
                times[which].push_back(t);
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);

    PrintSummaries(times[0], times[1]);
    return 0;
}
