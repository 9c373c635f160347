// What the process timers report of a series of runs: median, mean, minimum and the 90th
// percentile, in the unit the times were given in.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

struct Summary {
    double median, mean, min, p90;
};

inline Summary Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return Summary{n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2,
                   std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(n),
                   times.front(), times[(n * 9) / 10 < n ? (n * 9) / 10 : n - 1]};
}

// Prints "A median mean min p90", the same for B, then "ratio median_ratio mean_ratio"; each
// key with `prefix` before it ("rssA", ...) when one is given.
inline void PrintSummaries(const std::vector<double>& a, const std::vector<double>& b,
                           const char* prefix = "") {
    const Summary sa = Summarise(a);
    const Summary sb = Summarise(b);
    std::printf("%sA %.1f %.1f %.1f %.1f\n", prefix, sa.median, sa.mean, sa.min, sa.p90);
    std::printf("%sB %.1f %.1f %.1f %.1f\n", prefix, sb.median, sb.mean, sb.min, sb.p90);
    std::printf("%sratio %.3f %.3f\n", prefix, sa.median / sb.median, sa.mean / sb.mean);
}

inline double NowMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Whether a child's maximum resident set size as wait4 reports it (KiB) is its own: the
// kernel carries the high-water mark of the address space a process had before execve over
// into that figure, and a child spawned by this process had this process's address space then.
// A figure no larger than our own may be ours; bench_peak measures small programs instead.
inline bool PeakIsTheChilds(long peakKiB) {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return peakKiB > self.ru_maxrss;
}
