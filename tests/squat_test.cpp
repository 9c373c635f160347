// Names no one else can take: what happens when odd objects stand at the pool's name, and a
// second user who occupies first every name of the user's in the common folders.
#include "guard.h"
#include "instvar.h"
#include "mutex.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs `body` in a child that has become user and group `uid`; gives the child's exit
// code (the body's result), or -1 when the child did not end normally.
int AsUser(uid_t uid, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
            setresuid(uid, uid, uid) != 0) {
            _exit(90);
        }
        const int result = body();
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------------------------------
// Odd objects at the names: never blocked on, never followed, a clear failure.

TEST(OddObjects, AtThePoolsNameKpxrunEndsAt125WithOneLine) {
    const std::string uid = std::to_string(geteuid());
    for (const bool inRuntime : {false, true}) {
        for (const Odd odd : kOdds) {
            PrivateDir folder, scratch;
            // In a TOVIX_SHM_DIR folder the name carries the user id; in the user's
            // runtime folder it does not need to.
            const std::string name = folder.File(inRuntime ? "tovix-shm.SHAREMEM.VARSKPX"
                                                           : "tovix-" + uid + ".SHAREMEM.VARSKPX");
            const std::string what =
                std::string(OddName(odd)) + (inRuntime ? " in the runtime folder" : "");
            if (!MakeOdd(odd, name, scratch.path)) {
                continue; // needs root
            }
            RunOptions options;
            options.env = {inRuntime ? "TOVIX_SHM_DIR" : "TOVIX_SHM_DIR=" + folder.path,
                           "XDG_RUNTIME_DIR=" + folder.path};
            RunResult run = RunProgram({"/usr/bin/timeout", "10", ProgramPath("kpxrun"), "--set",
                                        "A=1", "--query", "a", "--", "sh", "-c", "echo started"},
                                       options);
            EXPECT_EQ(run.exitCode, 125) << what; // 124: it hung
            EXPECT_EQ(run.out, "") << what;
            EXPECT_EQ(run.err.rfind("kpxrun: the variable pool \\SHAREMEM\\VARSKPX", 0), 0u)
                << what << ": " << run.err;
            EXPECT_NE(run.err.find(name + " is "), std::string::npos) << what << ": " << run.err;
            EXPECT_NE(run.err.find("not a region file of this user"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
            // Nothing was followed or replaced.
            struct stat st {};
            EXPECT_EQ(lstat(name.c_str(), &st), 0) << what;
            EXPECT_EQ(ReadFile(scratch.File("target")), odd == Odd::LinkToOurFile ? "kept" : "")
                << what;

            // The exits' side: a lookup falls back to the environment, a set fails, and
            // neither blocks.
            ScopedEnv shm("TOVIX_SHM_DIR", inRuntime ? nullptr : folder.path.c_str());
            ScopedEnv xdg("XDG_RUNTIME_DIR", folder.path.c_str());
            ScopedEnv env("SQUAT_TEST_VAR", "env");
            char value[8];
            std::uint32_t size = sizeof value;
            EXPECT_EQ(QueryInstallVar("squat_test_var", value, &size), 2) << what;
            EXPECT_EQ(SetInstallVar("squat_test_var", "pool"), 0) << what;
            EXPECT_EQ(lstat(name.c_str(), &st), 0) << what;
        }
    }
}

// ---------------------------------------------------------------------------------------
// A second user who takes first every name of the first one in the common folders.

// What user B can put at a name: a folder open to all or closed to all but B, a link, a file.
enum class Squat { Folder, PrivateFolder, Link, File };

bool MakeSquat(Squat squat, const std::string& path, const std::string& bFolder) {
    switch (squat) {
    case Squat::Folder:
        return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
    case Squat::PrivateFolder:
        return mkdir(path.c_str(), 0700) == 0;
    case Squat::Link:
        return symlink(bFolder.c_str(), path.c_str()) == 0;
    case Squat::File:
        WriteFile(path, "");
        return chmod(path.c_str(), 0666) == 0;
    }
    return false;
}

TEST(OtherUser, SquattedNamesDenyTheUserNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    const uid_t a = UnusedUid(61000 + static_cast<uid_t>(getpid() % 1000) * 2);
    const uid_t b = a + 1;
    const std::string idA = std::to_string(a);
    // Every name in the common folders that user A's programs would take, or took before.
    const std::vector<std::string> names = {"/dev/shm/tovix-" + idA, "/tmp/tovix-" + idA,
                                            "/dev/shm/tovix-" + idA + ".SHAREMEM.VARSKPX"};
    struct Row {
        Squat shm, tmp, old;
    };
    const Row rows[] = {
        {Squat::Folder, Squat::Folder, Squat::File},
        {Squat::Link, Squat::File, Squat::Link},
        {Squat::File, Squat::Link, Squat::Folder},
        {Squat::PrivateFolder, Squat::PrivateFolder, Squat::File},
    };
    // kpxrun, where user A may run it whatever the build folder's modes.
    TempDir programs;
    chmod(programs.path.c_str(), 0755);
    const std::string kpxrun = programs.File("kpxrun");
    fs::copy_file(ProgramPath("kpxrun"), kpxrun);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        for (const std::string& name : names) {
            std::error_code ignored;
            fs::remove_all(name, ignored);
        }
        TempDir home, bFolder;
        ASSERT_EQ(chown(home.path.c_str(), a, a), 0);
        ASSERT_EQ(chmod(home.path.c_str(), 0700), 0);
        ASSERT_EQ(chown(bFolder.path.c_str(), b, b), 0);
        const Squat squats[] = {rows[i].shm, rows[i].tmp, rows[i].old};
        ASSERT_EQ(AsUser(b,
                         [&] {
                             for (std::size_t n = 0; n < names.size(); ++n) {
                                 if (!MakeSquat(squats[n], names[n], bFolder.path)) {
                                     return 20;
                                 }
                             }
                             return 0;
                         }),
                  0);
        for (const std::string& name : names) {
            struct stat st {};
            ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
            ASSERT_EQ(st.st_uid, b) << name;
        }

        // User A, with no runtime folder and no pool folder of the tests: the common
        // folders' names are B's, yet A's host sets and reads, and A's guard holds.
        const int result = AsUser(a, [&] {
            for (const char* name : {"TOVIX_SHM_DIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
                unsetenv(name);
            }
            setenv("HOME", home.path.c_str(), 1);
            MutexHandle guard = 0, second = 0;
            if (MutexCreate(kGuardName, &guard) != 0) {
                return 10;
            }
            if (MutexCreate(kGuardName, &second) != EEXIST) {
                return 11; // a guard that does not guard
            }
            RunResult run = RunProgram({"/usr/bin/timeout", "10", kpxrun, "--set", "A=1", "--query",
                                        "a", "--", kpxrun, "--query", "a"});
            if (run.exitCode != 0 || run.out != "1 2 1\\x00\n1 2 1\\x00\n" || !run.err.empty()) {
                std::fprintf(stderr, "kpxrun as user A: %d [%s] [%s]\n", run.exitCode,
                             run.out.c_str(), run.err.c_str());
                return 12;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << "row " << i;
        // A's names went to A's cache folder, private to A.
        struct stat st {};
        const std::string run = home.path + "/.cache/tovix/run";
        ASSERT_EQ(lstat(run.c_str(), &st), 0) << "row " << i;
        EXPECT_EQ(st.st_uid, a);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(PathExists(run + "/mutex-.SEM32.VARENTIS_SETUP_LANGUAGE")) << "row " << i;
        EXPECT_FALSE(PathExists(run + "/shm.SHAREMEM.VARSKPX")) << "the pool ends with kpxrun";
        for (const std::string& name : names) {
            std::error_code ignored;
            fs::remove_all(name, ignored);
        }
    }
}

// A host publishes while user B holds the common names; B lets go before the exit the host
// started looks: the exit still finds the host's pool (not an empty folder of its own), and a
// second guard taken then still finds the first one.
TEST(OtherUser, HostAndExitMeetAfterTheSquatterLetsGo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    const uid_t a = UnusedUid(63000 + static_cast<uid_t>(getpid() % 1000) * 2);
    const uid_t b = a + 1;
    const std::string idA = std::to_string(a);
    const std::vector<std::string> names = {"/dev/shm/tovix-" + idA, "/tmp/tovix-" + idA};
    for (const std::string& name : names) {
        std::error_code ignored;
        fs::remove_all(name, ignored);
    }
    TempDir programs, home, gate;
    chmod(programs.path.c_str(), 0755);
    chmod(gate.path.c_str(), 0755);
    const std::string kpxrun = programs.File("kpxrun");
    fs::copy_file(ProgramPath("kpxrun"), kpxrun);
    ASSERT_EQ(chown(home.path.c_str(), a, a), 0);
    ASSERT_EQ(chmod(home.path.c_str(), 0700), 0);
    ASSERT_EQ(AsUser(b,
                     [&] {
                         for (const std::string& name : names) {
                             if (!MakeSquat(Squat::PrivateFolder, name, "")) {
                                 return 20;
                             }
                         }
                         return 0;
                     }),
              0);
    const std::string go = gate.File("go");
    std::fflush(nullptr);
    const pid_t host = fork();
    if (host == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(a, a, a) != 0 || setresuid(a, a, a) != 0) {
            _exit(90);
        }
        for (const char* name : {"TOVIX_SHM_DIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            unsetenv(name);
        }
        setenv("HOME", home.path.c_str(), 1);
        MutexHandle guard = 0, second = 0;
        if (MutexCreate(kGuardName, &guard) != 0) {
            _exit(10);
        }
        // The exit waits for the squatter to let go, then looks the host's variable up.
        RunResult run =
            RunProgram({"/usr/bin/timeout", "20", kpxrun, "--set", "A=1", "--", "/bin/sh", "-c",
                        "while [ ! -e \"$0\" ]; do sleep 0.01; done; exec \"$1\" "
                        "--query a",
                        go, kpxrun});
        if (run.exitCode != 0 || run.out != "1 2 1\\x00\n" || !run.err.empty()) {
            std::fprintf(stderr, "host and exit as user A: %d [%s] [%s]\n", run.exitCode,
                         run.out.c_str(), run.err.c_str());
            _exit(12);
        }
        _exit(MutexCreate(kGuardName, &second) == EEXIST ? 0 : 11);
    }
    // Once the host's pool stands in A's cache folder, B lets go of the common names.
    const std::string pool = home.path + "/.cache/tovix/run/shm.SHAREMEM.VARSKPX";
    for (int waited = 0; waited < 1000 && !PathExists(pool); ++waited) {
        usleep(10000);
    }
    EXPECT_TRUE(PathExists(pool));
    for (const std::string& name : names) {
        std::error_code ignored;
        fs::remove_all(name, ignored);
    }
    WriteFile(go, "");
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status
        << " (10: no guard, 11: a second guard, 12: the exit missed the pool)";
    for (const std::string& name : names) {
        std::error_code ignored;
        fs::remove_all(name, ignored);
    }
}

// A guard that cannot be made at all (the common name is another user's file, and no cache
// folder is named) is no second instance: the launcher goes on without one.
TEST(OtherUser, AGuardThatCannotBeMadeIsNoSecondInstance) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    const uid_t a = UnusedUid(64000 + static_cast<uid_t>(getpid() % 1000) * 2);
    const uid_t b = a + 1;
    const std::string name = "/tmp/tovix-" + std::to_string(a);
    std::error_code ignored;
    fs::remove_all(name, ignored);
    ASSERT_EQ(AsUser(b, [&] { return MakeSquat(Squat::File, name, "") ? 0 : 20; }), 0);
    const int result = AsUser(a, [] {
        for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
            unsetenv(variable);
        }
        MutexHandle handle = 0;
        const int made = MutexCreate(kGuardName, &handle);
        if (made == 0 || made == EEXIST) {
            return 10; // the scene did not hold
        }
        TakeGuardOrRefuse(kGuiDesktop); // a refusal ends the process with 1
        return 0;
    });
    EXPECT_EQ(result, 0);
    fs::remove_all(name, ignored);
}

} // namespace
