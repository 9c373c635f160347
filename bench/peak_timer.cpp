// Measures the peak resident memory of whole processes side by side: runs program A and
// program B alternately (A B, then B A), each with the inherited environment and its output
// sent to /dev/null, and takes each run's high-water mark of resident memory (VmHWM) as it
// ends.
//
//   bench_peak RUNS WARMUP PROGRAM_A [ARG...] -- PROGRAM_B [ARG...]
//
// Prints "rssA median_kib mean_kib min_kib p90_kib", the same for B, then "rssratio
// median_ratio mean_ratio" (A over B), then "exit CODE_A CODE_B" (the exit codes of the
// last runs). Exits 1 when a run cannot be started, ends by a signal, or takes longer than
// 20 s (it is then killed).
//
// Why not the maximum resident set size that wait4 reports: the kernel carries the high-water
// mark of the address space a process had before execve over into that figure, and a
// spawned child's address space before execve is its parent's (posix_spawn shares it, fork
// copies it), so no program can be seen below the size of the one that starts it, a few
// MiB for any C++ timer. Small programs need their own mark, read here from
// /proc/PID/status while the process stops on its way out (ptrace's exit event), when its
// memory is all still there.
#include "timer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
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

// VmHWM of process `pid` in KiB, or -1.
long HighWaterKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Waits for the next stop or end of `pid`, killing it at `deadline`; false when it had to
// be killed.
bool WaitUntil(pid_t pid, double deadline, int* status) {
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (NowMicroseconds() > deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, status, 0) == pid && !WIFEXITED(*status) && !WIFSIGNALED(*status)) {
            }
            return false;
        }
        usleep(200);
    }
}

// One run of `argv`: its peak resident memory in KiB, or a negative value on failure
// (reported on stderr); its exit code goes to *code.
long PeakRun(char* const* argv, int* code) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "bench_peak: cannot fork: %s\n", std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(null);
        }
        // Stopped by a SIGTRAP once the program is in place, before it runs.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv, environ);
        _exit(127);
    }
    const double deadline = NowMicroseconds() + kPatienceUs;
    int status = 0;
    if (!WaitUntil(pid, deadline, &status) || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "bench_peak: %s cannot be started\n", argv[0]);
        return -1;
    }
    // From here on only the stop on the way out; the tracer goes with us if we die.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long peak = -1;
    for (;;) {
        if (!WaitUntil(pid, deadline, &status)) {
            std::fprintf(stderr, "bench_peak: %s did not end within 20 s\n", argv[0]);
            return -1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        int deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = HighWaterKiB(pid);
        } else if (WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status); // a signal of its own: passed on as it was
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "bench_peak: %s ended by signal %d\n", argv[0], WTERMSIG(status));
        return -1;
    }
    *code = WEXITSTATUS(status);
    if (peak < 0) {
        std::fprintf(stderr, "bench_peak: no high-water mark of %s\n", argv[0]);
    }
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> commands[2];
    SplitCommands(argc, argv, 3, 4, commands);
    int runs = 0;
    int warmup = 0;
    if (!ReadyToRun(argv, commands, &runs, &warmup)) {
        std::fprintf(stderr,
                     "usage: bench_peak RUNS WARMUP PROGRAM_A [ARG...] -- PROGRAM_B [ARG...]\n");
        return 2;
    }

    std::vector<double> peaks[2];
    int codes[2] = {-1, -1};
    const bool ran = TakeTurns(runs, warmup, [&](int which, bool counts) {
        const long peak = PeakRun(commands[which].data(), &codes[which]);
        if (peak < 0) {
            return false;
        }
        if (counts) {
            peaks[which].push_back(static_cast<double>(peak));
        }
        return true;
    });
    if (!ran) {
        return 1;
    }
    PrintSummaries(peaks[0], peaks[1], "rss");
    std::printf("exit %d %d\n", codes[0], codes[1]);
    return 0;
}
