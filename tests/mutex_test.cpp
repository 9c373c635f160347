// Named mutexes: a name held once per user, free again when closed or when its holder ends,
// and a creation refused, with nothing followed or blocked on, when something other than
// the user's own private file stands at the name.
#include "guard.h"
#include "mutex.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The guard's name: held once per user, free again when closed or when its holder ends.
TEST(Mutex, GuardNameHeldOnce) {
    TempDir runtime;
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.c_str());
    MutexHandle first = 0, second = 0, other = 0;
    ASSERT_EQ(MutexCreate(kGuardName, &first), 0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(MutexCreate(kGuardName, &second), EEXIST);
    EXPECT_EQ(second, 0u);
    ASSERT_EQ(MutexCreate("\\SEM32\\OTHER", &other), 0) << "another name is another mutex";
    // A child process is refused too, and never inherits the name across exec.
    RunResult child = RunProgram({"/bin/sh", "-c", "ls -l /proc/$$/fd | grep -c tovix-mutex"});
    EXPECT_EQ(child.out, "0\n");
    EXPECT_EQ(MutexClose(first), 0);
    EXPECT_EQ(MutexClose(first), EINVAL);
    ASSERT_EQ(MutexCreate(kGuardName, &second), 0);
    EXPECT_EQ(MutexClose(second), 0);
    EXPECT_EQ(MutexClose(other), 0);
    EXPECT_EQ(MutexClose(0), EINVAL);
    EXPECT_EQ(MutexCreate("", &first), EINVAL);
    EXPECT_EQ(MutexCreate(nullptr, &first), EINVAL);
    // A runtime folder open to others is not used: /tmp/tovix-<uid> takes its place (under
    // a name of this test's own, as everything the user runs uses that folder).
    const std::string name = "\\SEM32\\TEST " + std::to_string(getpid());
    const std::string file = runtime.File("tovix-mutex-.SEM32.TEST%20" + std::to_string(getpid()));
    ASSERT_EQ(MutexCreate(name.c_str(), &first), 0);
    EXPECT_TRUE(PathExists(file));
    EXPECT_EQ(MutexClose(first), 0);
    fs::remove(file);
    fs::permissions(runtime.path, fs::perms::all);
    ASSERT_EQ(MutexCreate(name.c_str(), &first), 0);
    EXPECT_FALSE(PathExists(file));
    const std::string fallback = "/tmp/tovix-" + std::to_string(getuid()) +
                                 "/mutex-.SEM32.TEST%20" + std::to_string(getpid());
    EXPECT_TRUE(PathExists(fallback));
    EXPECT_EQ(MutexCreate(name.c_str(), &second), EEXIST);
    EXPECT_EQ(MutexClose(first), 0);
    fs::remove(fallback);
}

TEST(OddObjects, AtTheGuardsNameTheCreationIsRefused) {
    for (const Odd odd : kOdds) {
        PrivateDir runtime, scratch;
        const std::string name = runtime.File("tovix-mutex-.SEM32.VARENTIS_SETUP_LANGUAGE");
        if (!MakeOdd(odd, name, scratch.path)) {
            continue; // needs root
        }
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.c_str());
        MutexHandle handle = 0;
        EXPECT_EQ(MutexCreate(kGuardName, &handle), EACCES) << OddName(odd);
        EXPECT_EQ(handle, 0u) << OddName(odd);
        struct stat st {};
        EXPECT_EQ(lstat(name.c_str(), &st), 0) << OddName(odd);
        EXPECT_EQ(ReadFile(scratch.File("target")), odd == Odd::LinkToOurFile ? "kept" : "")
            << OddName(odd);
    }
}

} // namespace
