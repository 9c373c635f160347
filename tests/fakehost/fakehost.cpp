// The fake host: an installer host for the launcher's tests. Wherever it is copied, it writes
// record.txt beside its own file (so the folder it lies in shows which copy was executed):
//   exe=<the file executed>  argc=<count>  argv<i>=<each argument>  cwd=<working directory>
//   probe=<FAKEHOST_PROBE, or "(unset)">  pid=<its id>  pgrp=<its process group>
//   foreground=<yes|no: its group has its stdin terminal's foreground; none: no terminal>
//   met=<yes|no> (only with FAKEHOST_MEET)  read=<a line> (only with FAKEHOST_READ)
// With FAKEHOST_MEET naming a folder, it first waits there for a second host: each one
// leaves a file and waits (30 s at most) until two are there, so "met=yes" in both records
// proves that both ran at the same time. With FAKEHOST_READ set it reads one line from
// stdin. With FAKEHOST_CHILD it starts descendants that stay 60 s unless they are ended:
//   plain     a child in its process group
//   ignoring  a child in its group that ignores SIGTERM, SIGINT and SIGHUP
//   setsid    a child that leaves its group (and session)
//   nested    a child that ignores those signals, with a child of its own that leaves
// Each appends its process id to pids.txt beside the record once it is set up, before the
// host goes on. With FAKEHOST_LINGER naming a number of seconds, it then writes "lingering"
// and waits that long for SIGTERM, SIGINT or SIGHUP: one that comes is written as
// "signal=<number>" and ends the host as that signal ends a program. It prints nothing and
// otherwise always exits with 7.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool MeetSecondHost(const fs::path& folder) {
    std::ofstream(folder / std::to_string(getpid())) << "here";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        auto entries = fs::directory_iterator(folder, error);
        if (!error && std::distance(entries, fs::directory_iterator()) >= 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A descendant set up as FAKEHOST_CHILD asks: appends its id to `pids`, says so on `ready`
// and stays 60 s.
[[noreturn]] void Linger(const std::string& pids, int ready) {
    const std::string line = std::to_string(getpid()) + "\n";
    const int file = open(pids.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file >= 0) {
        (void)!write(file, line.data(), line.size());
        close(file);
    }
    (void)!write(ready, "x", 1);
    close(ready);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(0);
}

void IgnoreEndSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(signal, SIG_IGN);
    }
}

// Starts the descendants of the kind `kind` and returns once every one is set up.
void StartDescendants(const std::string& kind, const fs::path& folder) {
    const std::string pids = (folder / "pids.txt").string();
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    if (fork() == 0) {
        close(ready[0]);
        if (kind == "ignoring" || kind == "nested") {
            IgnoreEndSignals();
        }
        if (kind == "setsid") {
            setsid();
        }
        if (kind == "nested" && fork() == 0) {
            setsid();
            Linger(pids, ready[1]);
        }
        Linger(pids, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    for (int count = kind == "nested" ? 2 : 1; count > 0 && read(ready[0], &byte, 1) == 1;) {
        --count;
    }
    close(ready[0]);
}

// The end signals, blocked so that one that comes is kept until it is awaited.
sigset_t BlockEndSignals() {
    sigset_t ends;
    sigemptyset(&ends);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&ends, signal);
    }
    sigprocmask(SIG_BLOCK, &ends, nullptr);
    return ends;
}

// Waits up to `seconds` for one of the blocked end signals `ends`; gives it, or 0 when none
// came.
int AwaitEndSignal(const sigset_t& ends, long seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return 0;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait = {static_cast<time_t>(ns / 1000000000),
                               static_cast<long>(ns % 1000000000)};
        if (const int signal = sigtimedwait(&ends, nullptr, &wait); signal > 0) {
            return signal;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    std::ofstream record(exe.parent_path() / "record.txt");
    record << "exe=" << exe.string() << "\n";
    record << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) {
        record << "argv" << i << "=" << argv[i] << "\n";
    }
    record << "cwd=" << fs::current_path(error).string() << "\n";
    const char* probe = std::getenv("FAKEHOST_PROBE");
    record << "probe=" << (probe != nullptr ? probe : "(unset)") << "\n";
    record << "pid=" << getpid() << "\n";
    record << "pgrp=" << getpgrp() << "\n";
    const pid_t foreground = tcgetpgrp(0);
    record << "foreground="
           << (foreground < 0            ? "none"
               : foreground == getpgrp() ? "yes"
                                         : "no")
           << "\n";
    record.flush();
    if (std::getenv("FAKEHOST_READ") != nullptr) {
        std::string line;
        std::getline(std::cin, line);
        record << "read=" << line << "\n";
        record.flush();
    }
    if (const char* child = std::getenv("FAKEHOST_CHILD"); child != nullptr) {
        StartDescendants(child, exe.parent_path());
    }
    if (const char* meet = std::getenv("FAKEHOST_MEET"); meet != nullptr) {
        record.flush();
        record << "met=" << (MeetSecondHost(meet) ? "yes" : "no") << "\n";
    }
    if (const char* linger = std::getenv("FAKEHOST_LINGER"); linger != nullptr) {
        // Blocked before "lingering" is written: whoever reads it may send a signal at once.
        const sigset_t ends = BlockEndSignals();
        record << "lingering\n";
        record.flush();
        if (const int signal = AwaitEndSignal(ends, std::atol(linger)); signal != 0) {
            record << "signal=" << signal << "\n";
            record.close();
            ::signal(signal, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            raise(signal); // still blocked: it ends the host once let through
            sigprocmask(SIG_UNBLOCK, &one, nullptr);
        }
    }
    return 7;
}
