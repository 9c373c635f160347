// The pool under concurrent writers: the pool has no lock, so content may be lost when two
// processes write at once, but no process may read or write outside the committed pages.
// Writers, a reader and a process that scribbles over the block run at the same time for a
// few seconds; every one of them must end by itself with exit code 0.
#include "instvar.h"
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunFor = std::chrono::milliseconds(2500);

// A small deterministic generator, so that each child's sequence is its own.
struct Random {
    std::uint32_t state;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// One step of a writer: sets, replaces or deletes a name, with values of varying lengths,
// some long enough to cross pages.
void Write(Random& random) {
    const char* names[] = {"A", "B", "LONGER_NAME", "a", "C"};
    const char* name = names[random.Next() % 5];
    if (random.Next() % 4 == 0) {
        SetInstallVar(name, nullptr);
        return;
    }
    const std::string value(1 + random.Next() % 6000, static_cast<char>('a' + random.Next() % 26));
    SetInstallVar(name, value.c_str());
}

// One step of a reader: looks a name up and checks that what arrives stays inside the area
// given.
bool Read(Random& random) {
    static char area[8192 + 16];
    std::memset(area, 0xCC, sizeof area);
    std::uint32_t size = 1 + random.Next() % 8192;
    const std::uint32_t given = size;
    const std::int32_t result = QueryInstallVar(random.Next() % 2 ? "A" : "b", area, &size);
    if (result < 0 || result > 2 || size > given) {
        return false;
    }
    for (std::size_t i = given; i < sizeof area; ++i) {
        if (static_cast<unsigned char>(area[i]) != 0xCC) {
            return false;
        }
    }
    return true;
}

// Writes arbitrary bytes anywhere in the committed pages, as a foreign program might.
void Scribble(Random& random) {
    char name[kPoolNameArea];
    FormPoolName(name);
    void* base = nullptr;
    if (ShmOpen(name, kShmRead | kShmWrite, &base) != 0) {
        return;
    }
    auto* block = static_cast<unsigned char*>(base);
    const std::uint32_t extent = QueryPoolExtent(block);
    for (int i = 0; i < 64 && extent > 0; ++i) {
        const std::uint32_t at = random.Next() % extent;
        block[at] = static_cast<unsigned char>(random.Next() % 3 == 0 ? 0 : random.Next());
    }
    ShmRelease(base);
}

enum class Role { kWriter, kReader, kScribbler };

// Forks a child that plays `role` until the time is up and ends with 0, or 1 when a read
// went outside its area.
pid_t StartChild(Role role, std::uint32_t seed) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    const auto end = Clock::now() + kRunFor;
    Random random{seed};
    while (Clock::now() < end) {
        switch (role) {
        case Role::kWriter:
            Write(random);
            break;
        case Role::kReader:
            if (!Read(random)) {
                _exit(1);
            }
            break;
        case Role::kScribbler:
            Scribble(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        }
    }
    _exit(0);
}

} // namespace

TEST(PoolStress, ConcurrentWritersNeverFaultAndReadsStayInTheirArea) {
    TempDir folder;
    ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
    ASSERT_EQ(SetInstallVar("HOLDER", "1"), 1); // this process keeps the pool

    struct Child {
        pid_t pid;
        const char* what;
    };
    std::vector<Child> children;
    for (std::uint32_t i = 0; i < 3; ++i) {
        children.push_back({StartChild(Role::kWriter, 11 + i), "writer"});
    }
    children.push_back({StartChild(Role::kReader, 7), "reader"});
    children.push_back({StartChild(Role::kScribbler, 5), "scribbler"});

    // Real hosts beside them: kpxrun processes setting and unsetting, one after another.
    int hosts = 0;
    int hostsSignalled = 0;
    const auto end = Clock::now() + kRunFor;
    for (std::uint32_t n = 0; Clock::now() < end; ++n) {
        const std::string value(1 + (n * 977) % 5000, 'k');
        RunResult run = RunProgram({ProgramPath("kpxrun"), "--set", "A=" + value, "--unset", "B",
                                    "--set", "B=" + value, "--query", "A:64"});
        ++hosts;
        if (run.signal != 0) {
            ++hostsSignalled;
        }
    }

    for (const Child& child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        SCOPED_TRACE(child.what);
        EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_GT(hosts, 0);
    EXPECT_EQ(hostsSignalled, 0) << "of " << hosts << " kpxrun processes";
}
