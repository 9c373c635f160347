// The processes underneath the launcher: starting a program by its drive-letter path and
// waiting for it, and holding the end signals while a host runs.
#include "drives.h"
#include "process.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The start and wait underneath the launcher, in a test process of its own: what a start
// gives, how a wait reports the way a child ended, and that a failed call leaves the record
// untouched. Not in the test process itself: that one collects the orphans of other tests
// (a subreaper), which a wait for any child would collect too.
TEST(Process, StartAndWait) {
    ExpectChildPasses("ProcessChild.StartAndWait");
}

TEST(ProcessChild, StartAndWait) {
    if (std::getenv("TOVIX_TEST_CHILD") == nullptr) {
        GTEST_SKIP() << "runs as a child of Process.StartAndWait";
    }
    TempDir drive;
    ScopedEnv drives("TOVIX_DRIVES", ("D=" + drive.path).c_str());
    const std::pair<const char*, const char*> scripts[] = {
        {"exits.sh", "#!/bin/sh\nexit 42\n"},
        {"killed.sh", "#!/bin/sh\nkill -TERM $$\n"},
        {"plain.txt", "no program\n"},
    };
    for (const auto& [name, text] : scripts) {
        WriteFile(drive.File(name), text);
        chmod(drive.File(name).c_str(), std::string(name) == "plain.txt" ? 0644 : 0755);
    }
    constexpr std::uint32_t kJunk = 0xCCCCCCCC;

    struct StartRow {
        const char* program;
        int answer;
    };
    const StartRow failures[] = {
        {"Q:\\exits.sh", kDriveNotReady},
        {"D:\\missing", ENOENT},
        {"D:\\plain.txt", EACCES},
        {"D:\\", EACCES},
        {"", ENOENT}, // an empty name names no file
    };
    int row = 0;
    for (const StartRow& r : failures) {
        ProcessResult result = {kJunk, kJunk};
        EXPECT_EQ(ProcessStart(r.program, &result), r.answer) << "row " << row;
        EXPECT_EQ(result.pidOrEnding, kJunk) << "row " << row;
        EXPECT_EQ(result.codeOrSignal, kJunk) << "row " << row;
        ++row;
    }
    ProcessResult result = {kJunk, kJunk};
    EXPECT_EQ(ProcessStart(nullptr, &result), EINVAL);
    EXPECT_EQ(ProcessStart("D:\\exits.sh", nullptr), EINVAL);

    struct EndRow {
        const char* program;
        bool waitForAny; // wait with process id 0
        std::uint32_t how;
        std::uint32_t code;
    };
    const EndRow ends[] = {
        {"D:\\exits.sh", false, kProcessExited, 42},
        {"D:\\killed.sh", false, kProcessKilled, SIGTERM},
        {"D:\\exits.sh", true, kProcessExited, 42},
    };
    row = 0;
    for (const EndRow& r : ends) {
        result = {kJunk, kJunk};
        ASSERT_EQ(ProcessStart(r.program, &result), 0) << "row " << row;
        const std::uint32_t pid = result.pidOrEnding;
        EXPECT_EQ(result.codeOrSignal, 0u) << "row " << row;
        std::uint32_t ended = kJunk;
        ASSERT_EQ(ProcessWait(r.waitForAny ? 0 : pid, &result, &ended), 0) << "row " << row;
        EXPECT_EQ(ended, pid) << "row " << row;
        EXPECT_EQ(result.pidOrEnding, r.how) << "row " << row;
        EXPECT_EQ(result.codeOrSignal, r.code) << "row " << row;
        ++row;
    }

    // No child left: a wait fails at once, also for any child and for an id that is no
    // process (never a process-group wait).
    for (std::uint32_t pid : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        result = {kJunk, kJunk};
        std::uint32_t ended = kJunk;
        EXPECT_EQ(ProcessWait(pid, &result, &ended), ECHILD) << "pid " << pid;
        EXPECT_EQ(result.pidOrEnding, kJunk) << "pid " << pid;
        EXPECT_EQ(ended, kJunk) << "pid " << pid;
    }
    std::uint32_t ended = 0;
    EXPECT_EQ(ProcessWait(0, nullptr, &ended), EINVAL);
    EXPECT_EQ(ProcessWait(0, &result, nullptr), EINVAL);
}

// Holding the end signals takes only those that would end the process: one the process was
// started ignoring stays ignored, and the release gives every one its earlier action back.
TEST(Process, EndSignalsHeldAndGivenBack) {
    struct sigaction ignore = {}, before[3] = {};
    ignore.sa_handler = SIG_IGN;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        sigaction(signals[i], nullptr, &before[i]);
    }
    sigaction(SIGHUP, &ignore, nullptr);
    const auto action = [](int signal) {
        struct sigaction now = {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    const auto terminate = action(SIGTERM);
    const auto subreaper = [] {
        int value = -1;
        prctl(PR_GET_CHILD_SUBREAPER, &value, 0, 0, 0);
        return value;
    };
    const int wasSubreaper = subreaper(); // the test process is one itself
    ASSERT_EQ(ProcessHoldEndSignals(), 0);
    EXPECT_NE(action(SIGTERM), terminate);
    EXPECT_NE(action(SIGINT), SIG_IGN);
    EXPECT_EQ(action(SIGHUP), SIG_IGN);
    EXPECT_EQ(subreaper(), 1); // what the host leaves behind comes to this process
    EXPECT_EQ(ProcessPassEndSignals(0), EINVAL);
    EXPECT_EQ(ProcessReleaseEndSignals(), 0);
    EXPECT_EQ(action(SIGTERM), terminate);
    EXPECT_EQ(action(SIGHUP), SIG_IGN);
    EXPECT_EQ(subreaper(), wasSubreaper);
    for (int i = 0; i < 3; ++i) {
        sigaction(signals[i], &before[i], nullptr);
    }
}

} // namespace
