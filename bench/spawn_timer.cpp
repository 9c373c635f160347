// Times whole processes side by side: runs program A and program B alternately (A B, then
// B A, so neither always goes first), each with no arguments, the inherited environment and
// its output sent to /dev/null, and measures each run from spawn to reaped exit.
//
//   bench_spawn RUNS WARMUP PROGRAM_A PROGRAM_B
//
// Prints one line per program, "NAME median_us mean_us min_us p90_us", then
// "ratio median_ratio mean_ratio" (A over B). Exits 1 when a run fails or ends non-zero.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

extern char** environ;

namespace {

double NowMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One run of `program`: its wall time in microseconds, or a negative value on failure.
double TimeRun(const char* program, const posix_spawn_file_actions_t* actions) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    const double start = NowMicroseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, actions, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double end = NowMicroseconds();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

struct Summary {
    double median, mean, min, p90;
};

Summary Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return Summary{n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2,
                   std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(n),
                   times.front(), times[(n * 9) / 10 < n ? (n * 9) / 10 : n - 1]};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::atoi(argv[1]) < 1 || std::atoi(argv[2]) < 0) {
        std::fprintf(stderr, "usage: bench_spawn RUNS WARMUP PROGRAM_A PROGRAM_B\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    const char* programs[2] = {argv[3], argv[4]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<double> times[2];
    for (int i = -warmup; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int which = (i & 1) ? 1 - k : k;
            const double t = TimeRun(programs[which], &actions);
            if (t < 0) {
                std::fprintf(stderr, "bench_spawn: %s failed or ended non-zero\n", programs[which]);
                return 1;
            }
            if (i >= 0) {
                times[which].push_back(t);
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);

    const Summary a = Summarise(times[0]);
    const Summary b = Summarise(times[1]);
    std::printf("A %.1f %.1f %.1f %.1f\n", a.median, a.mean, a.min, a.p90);
    std::printf("B %.1f %.1f %.1f %.1f\n", b.median, b.mean, b.min, b.p90);
    std::printf("ratio %.3f %.3f\n", a.median / b.median, a.mean / b.mean);
    return 0;
}
