// The watch over the toolkit's start: a fatal fault while it is armed runs the program again
// as with no display, as a stall does; once disarmed, faults act as they always did; an
// address space too small for the toolkit is refused before anything is loaded. The cases
// run as children of this test program, each its own process, so that the run again is
// this test run again.
#include "guistart.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// How a child faults: as the toolkit does under a tight address-space limit.
void Fault(const std::string& how) {
    if (how == "throw-in-thread") {
        std::thread([] { throw std::runtime_error("no memory"); }).join();
    } else if (how == "segv") {
        raise(SIGSEGV);
    } else if (how == "abort") {
        std::abort();
    }
}

// In the child: the first run arms the watch and faults; the run again says so and passes.
TEST(GuiStartChild, FaultWhileWatched) {
    const char* how = std::getenv("TOVIX_TEST_FAULT");
    if (how == nullptr) {
        GTEST_SKIP() << "run as a child";
    }
    if (GuiStartStalledBefore()) {
        std::printf("run again after: %s\n", how);
        return;
    }
    ASSERT_TRUE(GuiStartWatchArm(std::chrono::seconds(60)));
    if (std::getenv("TOVIX_TEST_DISARM") != nullptr) {
        GuiStartWatchDisarm();
    }
    Fault(how);
    FAIL() << "no fault";
}

TEST(GuiStart, AFatalFaultWhileWatchedRunsTheProgramAgainAsWithNoDisplay) {
    for (const char* how : {"throw-in-thread", "segv", "abort"}) {
        SCOPED_TRACE(how);
        const RunResult child =
            RunChildTest("GuiStartChild.FaultWhileWatched",
                         {std::string("TOVIX_TEST_FAULT=") + how, "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(child.signal, 0);
        EXPECT_EQ(child.exitCode, 0) << child.out;
        EXPECT_NE(child.out.find(std::string("run again after: ") + how), std::string::npos)
            << child.out;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out;
    }
}

TEST(GuiStart, AfterTheWatchFaultsActAsBefore) {
    for (const auto& [how, signal] : {std::pair<const char*, int>{"segv", SIGSEGV},
                                      {"abort", SIGABRT},
                                      {"throw-in-thread", SIGABRT}}) {
        SCOPED_TRACE(how);
        const RunResult child =
            RunChildTest("GuiStartChild.FaultWhileWatched",
                         {std::string("TOVIX_TEST_FAULT=") + how, "TOVIX_TEST_DISARM=1",
                          // The sanitizer would report the fault and exit in its own way.
                          "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"});
        EXPECT_EQ(child.signal, signal) << child.out;
        EXPECT_EQ(child.out.find("run again after"), std::string::npos) << child.out;
    }
}

// In the child: under an address-space limit `TOVIX_TEST_ROOM` bytes above what it maps now.
TEST(GuiStartChild, ArmUnderALimit) {
    const char* room = std::getenv("TOVIX_TEST_ROOM");
    if (room == nullptr) {
        GTEST_SKIP() << "run as a child";
    }
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         std::strtoull(room, nullptr, 10);
    const rlimit bound = {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bound), 0);
    const bool armed = GuiStartWatchArm(std::chrono::seconds(60));
    GuiStartWatchDisarm();
    std::printf("armed: %d\n", armed ? 1 : 0);
}

TEST(GuiStart, TooLittleAddressSpaceLeftLoadsNoToolkit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
    struct Row {
        std::uint64_t room;
        bool armed;
    };
    const Row rows[] = {{kGuiStartAddressSpace - (std::uint64_t{1} << 20), false},
                        {kGuiStartAddressSpace + (std::uint64_t{16} << 20), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.room);
        const RunResult child = RunChildTest("GuiStartChild.ArmUnderALimit",
                                             {"TOVIX_TEST_ROOM=" + std::to_string(row.room)});
        EXPECT_EQ(child.exitCode, 0) << child.out;
        EXPECT_NE(child.out.find(row.armed ? "armed: 1" : "armed: 0"), std::string::npos)
            << child.out;
    }
}

} // namespace
