// The pool under concurrent writers. Our writers take turns, so every value a lookup gets is
// one that a writer wrote, and the block they leave is well formed; a writer killed at any
// moment leaves either a whole block or one that counts as no pool. A program that does not
// take turns (a scribbler) can spoil content, but no process may then read or write outside
// the committed pages.
#include "instvar.h"
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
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

// ---- Values that tell who wrote them ---------------------------------------------------
// "NAME/writer/step/length/" and `length` copies of one letter that the writer and step
// pick: a value cut, shifted or run into another entry no longer parses as one written.

const char* const kCheckedNames[] = {"A", "B", "LONGER_NAME", "C"};

std::string WrittenValue(const std::string& name, std::uint32_t writer, std::uint32_t step,
                         std::uint32_t length) {
    return name + "/" + std::to_string(writer) + "/" + std::to_string(step) + "/" +
           std::to_string(length) + "/" +
           std::string(length, static_cast<char>('a' + (writer * 31 + step) % 26));
}

// True when `value` is one that WrittenValue gives for `name`.
bool WasWritten(const std::string& name, const std::string& value) {
    std::uint32_t writer = 0, step = 0, length = 0;
    int used = 0;
    if (value.compare(0, name.size() + 1, name + "/") != 0 ||
        std::sscanf(value.c_str() + name.size() + 1, "%u/%u/%u/%n", &writer, &step, &length,
                    &used) != 3 ||
        used == 0) {
        return false;
    }
    return value == WrittenValue(name, writer, step, length);
}

// A writer's step: sets (values that cross pages now and then) or deletes one of the names.
bool WriteChecked(Random& random, std::uint32_t writer, std::uint32_t step) {
    const std::string name = kCheckedNames[random.Next() % 4];
    if (random.Next() % 4 == 0) {
        return SetInstallVar(name.c_str(), nullptr) == 1;
    }
    const std::string value = WrittenValue(name, writer, step, random.Next() % 6000);
    // Names arrive in lower case as well: the pool stores them in upper case.
    const std::string given =
        random.Next() % 2 ? name : std::string(1, name[0] | 0x20) + name.substr(1);
    return SetInstallVar(given.c_str(), value.c_str()) == 1;
}

// A lookup of one of the names: found nowhere (no environment variable has these names), or
// a value that was written for that name.
bool ReadChecked(Random& random) {
    static char area[8192];
    const std::string name = kCheckedNames[random.Next() % 4];
    std::uint32_t size = sizeof area;
    const std::int32_t result = QueryInstallVar(name.c_str(), area, &size);
    if (result == 0) {
        return true;
    }
    if (result != 1 || size == 0 || std::memchr(area, 0, size) == nullptr ||
        !WasWritten(name, area)) {
        std::fprintf(stderr, "lookup of %s: result %d, size %u, value [%.80s]\n", name.c_str(),
                     result, size, result == 1 ? area : "");
        return false;
    }
    return true;
}

// What a block holds, as "" when it is well formed and holds only values written for their
// names, each name once; else what is wrong with it.
std::string CheckBlock(const unsigned char* block, std::uint32_t extent) {
    const std::uint32_t length = QueryPoolLength(block, extent);
    if (length == 0) {
        return "no end mark";
    }
    std::set<std::string> seen;
    for (std::uint32_t at = 0; at + 1 < length && block[at] != 0;) { // the empty block: none
        const std::string entry(reinterpret_cast<const char*>(block) + at);
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            return "an entry without '=': " + entry.substr(0, 80);
        }
        const std::string name = entry.substr(0, equals);
        if (!WasWritten(name, entry.substr(equals + 1)) || !seen.insert(name).second) {
            return "an entry nobody wrote, or a name twice: " + entry.substr(0, 80);
        }
        at += static_cast<std::uint32_t>(entry.size()) + 1;
    }
    return {};
}

enum class Role { kWriter, kReader, kScribbler, kCheckedWriter, kCheckedReader };

// Forks a child that plays `role` until the time is up and ends with 0, 1 when a read went
// outside its area or got a value nobody wrote, 2 when a set failed.
pid_t StartChild(Role role, std::uint32_t seed) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    const auto end = Clock::now() + kRunFor;
    Random random{seed};
    std::uint32_t step = 0;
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
        case Role::kCheckedWriter:
            if (!WriteChecked(random, seed, step++)) {
                _exit(2); // with turns taken, no set of ours may fail
            }
            break;
        case Role::kCheckedReader:
            if (!ReadChecked(random)) {
                _exit(1);
            }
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
        // A set spoilt by the scribbler says so; it is no lack of memory.
        EXPECT_EQ(run.err.find("memory ran short"), std::string::npos) << run.err;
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

TEST(PoolStress, WritersTakingTurnsLeaveOnlyValuesTheyWrote) {
    TempDir folder;
    ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
    ASSERT_EQ(SetInstallVar("HOLDER", "1"), 1); // this process keeps the pool
    ASSERT_EQ(SetInstallVar("HOLDER", nullptr), 1);

    std::vector<pid_t> children;
    for (std::uint32_t i = 0; i < 3; ++i) {
        children.push_back(StartChild(Role::kCheckedWriter, 21 + i));
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        children.push_back(StartChild(Role::kCheckedReader, 31 + i));
    }
    // kpxrun hosts beside them write through the same library, every set of theirs too.
    const auto end = Clock::now() + kRunFor;
    for (std::uint32_t n = 0; Clock::now() < end; ++n) {
        RunResult run =
            RunProgram({ProgramPath("kpxrun"), "--set", "A=" + WrittenValue("A", 100, n, n % 5000),
                        "--unset", "B", "--set", "B=" + WrittenValue("B", 100, n, 7)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a child ended with " << status << " (1: a value nobody wrote, 2: a set failed)";
    }

    // The block they left, and every lookup of it.
    char name[kPoolNameArea];
    FormPoolName(name);
    void* base = nullptr;
    ASSERT_EQ(ShmOpen(name, kShmRead, &base), 0);
    const auto* block = static_cast<const unsigned char*>(base);
    EXPECT_EQ(CheckBlock(block, QueryPoolExtent(block)), "");
    ShmRelease(base);
    for (const char* checked : kCheckedNames) {
        char area[8192];
        std::uint32_t size = sizeof area;
        const std::int32_t result = QueryInstallVar(checked, area, &size);
        EXPECT_TRUE(result == 0 || (result == 1 && WasWritten(checked, area))) << checked;
    }
}

// Writers killed at random moments, some of them in the middle of a change: every block
// left behind is whole and holds only written values, or counts as no pool (lookups answer
// from the environment, sets fail) until a host lays it anew.
TEST(PoolStress, WritersKilledAtAnyMomentLeaveAWholeBlockOrNoPool) {
    TempDir folder;
    ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
    // A large entry makes every change move about 400 kB, so that kills land inside one.
    ASSERT_EQ(SetInstallVar("FILLER", WrittenValue("FILLER", 0, 0, 400000).c_str()), 1);
    // The block a host lays to mend a broken pool: the large entry alone.
    const std::string mended = folder.File("mended-block");
    WriteFile(mended, "FILLER=" + WrittenValue("FILLER", 0, 0, 400000) + std::string(2, '\0'));
    Random random{77};
    int rounds = 0, broken = 0;
    const auto end = Clock::now() + kRunFor;
    while (Clock::now() < end) {
        ++rounds;
        const pid_t writer = StartChild(Role::kCheckedWriter, 41 + rounds);
        std::this_thread::sleep_for(std::chrono::microseconds(random.Next() % 3000));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_FALSE(WIFEXITED(status)) << "the writer ended by itself with " << status;

        char name[kPoolNameArea];
        FormPoolName(name);
        void* base = nullptr;
        ASSERT_EQ(ShmOpen(name, kShmRead | kShmWrite, &base), 0);
        const int locked = ShmLockChanges(base);
        ASSERT_TRUE(locked == 0 || locked == kShmChangeInterrupted) << locked;
        const auto* block = static_cast<const unsigned char*>(base);
        const std::string whole = locked == 0 ? CheckBlock(block, QueryPoolExtent(block)) : "";
        ShmUnlockChanges(base);
        ShmRelease(base);
        ASSERT_EQ(whole, "") << "round " << rounds;
        if (locked == kShmChangeInterrupted) {
            ++broken;
            ScopedEnv env("FILLER", "env");
            char area[8];
            std::uint32_t size = sizeof area;
            EXPECT_EQ(QueryInstallVar("FILLER", area, &size), 2);
            EXPECT_EQ(SetInstallVar("A", WrittenValue("A", 1, 1, 1).c_str()), 0);
            // A host mends it by laying the block anew.
            RunResult run = RunProgram({ProgramPath("kpxrun"), "--block", mended});
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }
    // How often a kill landed inside a change depends on the machine; both outcomes were
    // checked whenever they came.
    std::printf("%d writers killed, %d in the middle of a change\n", rounds, broken);
}
