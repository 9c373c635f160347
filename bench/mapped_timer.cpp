// Times how long a Qt program takes from its start until its window is on the screen, on
// whatever display the environment names (Wayland or X11), beside a second program: runs A
// and B alternately (A B, then B A), each with the inherited environment, the preload HOOK
// (libbench_mapped_hook.so) and its output sent to /dev/null. The preload notes the time
// when the window titled TITLE is first on the screen and then closes it, as a user would;
// the program ends its own way and is waited for. The peak resident memory of each run (the
// kernel's maximum resident set size) is gathered with it, and the processor time of the
// whole run (user and system), which other load on the machine does not inflate.
//
//   bench_mapped RUNS WARMUP HOOK TITLE PROGRAM_A [ARG...] -- PROGRAM_B [ARG...]
//
// Prints "A median_us mean_us min_us p90_us", the same for B, "ratio median_ratio
// mean_ratio" (A over B); then the peak memory in KiB, "rssA median mean min p90", the same
// for B and "rssratio median_ratio mean_ratio"; the processor time in microseconds likewise,
// keys "cpuA", "cpuB", "cpuratio"; then "exit CODE_A CODE_B" (the exit codes of the last
// runs). Exits 1 when a program ends before its window is on the screen, ends by a
// signal, or when a run takes longer than 20 s (the program is then killed).
#include "timer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kPatienceUs = 20e6;

struct Run {
    double shownUs = -1; // from spawn until the window was on the screen
    long peakKiB = -1;
    double cpuUs = -1; // user and system time of the whole run
    int code = -1;
};

// The time the preload wrote to `path`, or a negative value when it wrote none.
double ReadStamp(const std::string& path) {
    std::ifstream in(path);
    double stamp = -1;
    if (!(in >> stamp)) {
        return -1;
    }
    return stamp;
}

// One run of `argv` with `envp`; false on failure (reported on stderr).
bool TimeRun(char* const* argv, char* const* envp, const posix_spawn_file_actions_t* actions,
             const std::string& stamp, const std::string& title, Run* run) {
    unlink(stamp.c_str());
    const double start = NowMicroseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv, envp) != 0) {
        std::fprintf(stderr, "bench_mapped: %s cannot be started\n", argv[0]);
        return false;
    }
    int status = 0;
    rusage usage{};
    bool killed = false;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            std::fprintf(stderr, "bench_mapped: lost %s\n", argv[0]);
            return false;
        }
        if (NowMicroseconds() - start > kPatienceUs) {
            kill(pid, SIGKILL);
            while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            killed = true;
            break;
        }
        usleep(1000);
    }
    const double shown = ReadStamp(stamp);
    if (shown < 0) {
        std::fprintf(stderr, "bench_mapped: %s %s before its window \"%s\" was on the screen\n",
                     argv[0], killed ? "was killed after 20 s" : "ended", title.c_str());
        return false;
    }
    if (killed) {
        std::fprintf(stderr,
                     "bench_mapped: %s did not end within 20 s after its window was closed\n",
                     argv[0]);
        return false;
    }
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "bench_mapped: %s ended by signal %d\n", argv[0], WTERMSIG(status));
        return false;
    }
    run->shownUs = shown - start;
    run->peakKiB = usage.ru_maxrss; // KiB on Linux
    run->cpuUs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    run->code = WEXITSTATUS(status);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> commands[2];
    SplitCommands(argc, argv, 5, 6, commands);
    int runs = 0;
    int warmup = 0;
    if (!ReadyToRun(argv, commands, &runs, &warmup) || *argv[3] != '/') {
        std::fprintf(stderr, "usage: bench_mapped RUNS WARMUP /PATH/TO/HOOK.so TITLE PROGRAM_A "
                             "[ARG...] -- PROGRAM_B [ARG...]\n");
        return 2;
    }
    const std::string hook = argv[3];
    const std::string title = argv[4];
    if (access(hook.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "bench_mapped: no preload at %s\n", hook.c_str());
        return 1;
    }

    // The stamp file, in a folder of our own.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_mapped.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "bench_mapped: cannot make a folder in %s: %s\n",
                     tmp != nullptr ? tmp : "/tmp", std::strerror(errno));
        return 1;
    }
    const std::string stamp = folder + "/shown";

    // The environment: ours, with the preload added and its settings.
    std::vector<std::string> added;
    std::string preloads = "LD_PRELOAD=" + hook;
    if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && *preload != '\0') {
        preloads.append(" ").append(preload);
    }
    added.push_back(preloads);
    added.push_back("BENCH_MAPPED_FILE=" + stamp);
    added.push_back("BENCH_MAPPED_TITLE=" + title);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "BENCH_MAPPED_", 13) != 0) {
            envp.push_back(*e);
        }
    }
    for (std::string& e : added) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const QuietOutput quiet;
    std::vector<double> times[2], peaks[2], cpus[2];
    int codes[2] = {-1, -1};
    const bool ok = TakeTurns(runs, warmup, [&](int which, bool counts) {
        Run run;
        const bool ran =
            TimeRun(commands[which].data(), envp.data(), quiet.Actions(), stamp, title, &run);
        codes[which] = run.code;
        if (ran && counts) {
            times[which].push_back(run.shownUs);
            peaks[which].push_back(static_cast<double>(run.peakKiB));
            cpus[which].push_back(run.cpuUs);
        }
        return ran;
    });
    unlink(stamp.c_str());
    rmdir(folder.c_str());
    if (!ok) {
        return 1;
    }

    PrintSummaries(times[0], times[1]);
    WarnOfTimersPeaks("bench_mapped", peaks);
    PrintSummaries(peaks[0], peaks[1], "rss");
    PrintSummaries(cpus[0], cpus[1], "cpu");
    std::printf("exit %d %d\n", codes[0], codes[1]);
    return 0;
}
