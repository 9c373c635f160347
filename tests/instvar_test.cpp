// The variable pool: block bytes, delivery, sources, limits, pages, lifetime, corrupt
// blocks.
#include "instvar.h"
#include "pooltest.h"
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct Op {
    const char* name;
    const char* value; // nullptr: delete
};

struct GoldenRow {
    std::vector<Op> ops;
    std::string block; // expected bytes from offset 0, through the end mark and beyond
};

TEST_F(PoolTest, BlockBytesAfterSetsReplacesAndDeletes) {
    const GoldenRow rows[] = {
        {{{"A", "1"}}, "A=1\0\0\0"s},
        {{{"a", "1"}, {"b", "2"}}, "B=2\0A=1\0\0"s},
        {{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"A", "9"}}, "A=9\0C=3\0B=2\0\0"s},
        {{{"A", "1"}, {"B", "2"}, {"B", nullptr}}, "A=1\0\0"s},
        // Removing the last entry moves only the end mark and closes the block anew.
        {{{"A", "1"}, {"B", "2"}, {"A", nullptr}}, "B=2\0\0\0"s},
        {{{"A", "1"}, {"A", nullptr}}, "\0\0"s},
        {{{"A", "1"}, {"Z", nullptr}}, "A=1\0\0"s},
        {{{"Z", nullptr}}, "\0\0"s},
        {{{"E", ""}}, "E=\0\0"s},
        {{{"mIxEd_9", "Value v"}}, "MIXED_9=Value v\0\0"s},
        {{{"\xe4x", "\xe4"}}, "\xe4X=\xe4\0\0"s},
        {{{"LONGNAME", "xyz"}, {"A", "1"}, {"LONGNAME", nullptr}}, "A=1\0\0"s},
    };
    int row = 0;
    for (const GoldenRow& golden : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        for (const Op& op : golden.ops) {
            EXPECT_EQ(SetInstallVar(op.name, op.value), 1);
        }
        EXPECT_EQ(Block(static_cast<std::uint32_t>(golden.block.size())), golden.block);
    }
}

TEST_F(PoolTest, FirstSetCreatesPoolWithOnePageAndLengthFive) {
    EXPECT_EQ(Block(), std::nullopt);
    ASSERT_EQ(SetInstallVar("A", "1"), 1);
    EXPECT_EQ(Block(), "A=1\0\0"s);
    EXPECT_EQ(Extent(), 4096u);
    // The creating process keeps the pool: it is still there after this call returned.
    ASSERT_EQ(SetInstallVar("B", "2"), 1);
    EXPECT_EQ(Block(), "B=2\0A=1\0\0"s);
}

TEST_F(PoolTest, NullArgumentsFailWithoutTouchingAnything) {
    EXPECT_EQ(SetInstallVar(nullptr, "1"), 0);
    EXPECT_EQ(Block(), std::nullopt); // not created
    char area[8];
    std::memset(area, 0xCC, sizeof area);
    std::uint32_t size = 7;
    EXPECT_EQ(QueryInstallVar(nullptr, area, &size), 0);
    EXPECT_EQ(QueryInstallVar("A", nullptr, &size), 0);
    EXPECT_EQ(QueryInstallVar("A", area, nullptr), 0);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(static_cast<unsigned char>(area[0]), 0xCC);
    EXPECT_EQ(SetDisableFlag(nullptr), 0);
    EXPECT_EQ(Block(), std::nullopt);
}

struct DeliveryRow {
    std::uint32_t size;
    std::int32_t result;
    std::uint32_t sizeAfter;
    std::string written; // the bytes written; the rest of the area keeps its sentinel
};

TEST_F(PoolTest, DeliveryFromPoolAndEnvironmentAlike) {
    const DeliveryRow rows[] = {
        {255, 0, 4, "abc\0"s}, {4, 0, 4, "abc\0"s}, {3, 0, 3, "abc"}, {1, 0, 1, "a"}, {0, 0, 0, ""},
    };
    ASSERT_EQ(SetInstallVar("INPOOL", "abc"), 1);
    ScopedEnv env("INENV", "abc");
    for (const char* name : {"inpool", "InEnv"}) {
        const std::int32_t expected = std::string(name) == "inpool" ? 1 : 2;
        int row = 0;
        for (const DeliveryRow& delivery : rows) {
            SCOPED_TRACE(std::string(name) + " row " + std::to_string(row++));
            char area[300];
            std::memset(area, 0xCC, sizeof area);
            std::uint32_t size = delivery.size;
            EXPECT_EQ(QueryInstallVar(name, area, &size), expected);
            EXPECT_EQ(size, delivery.sizeAfter);
            EXPECT_EQ(std::string(area, delivery.written.size()), delivery.written);
            EXPECT_EQ(static_cast<unsigned char>(area[delivery.written.size()]), 0xCC);
        }
    }
}

TEST_F(PoolTest, NotFoundGivesEmptyTextAndSizeZero) {
    char area[16];
    std::memset(area, 0xCC, sizeof area);
    std::uint32_t size = 16;
    EXPECT_EQ(QueryInstallVar("NOWHERE", area, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(static_cast<unsigned char>(area[1]), 0xCC);
    EXPECT_EQ(Block(), std::nullopt); // a lookup never creates the pool
}

struct SourceRow {
    const char* pool; // value in the pool, or nullptr
    const char* env;  // value in the environment, or nullptr
    std::int32_t result;
    const char* value;
};

TEST_F(PoolTest, PoolWinsOverEnvironmentWhichServesOtherwise) {
    const SourceRow rows[] = {
        {nullptr, nullptr, 0, ""},
        {nullptr, "fromenv", 2, "fromenv"},
        {"frompool", nullptr, 1, "frompool"},
        {"frompool", "fromenv", 1, "frompool"},
    };
    int row = 0;
    for (const SourceRow& source : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        ScopedEnv env("KPXIACTION", source.env);
        if (source.pool != nullptr) {
            ASSERT_EQ(SetInstallVar("KPXIACTION", source.pool), 1);
        } else {
            ASSERT_EQ(SetInstallVar("OTHER", "x"), 1); // a pool without the name
        }
        char area[256];
        std::uint32_t size = 255;
        EXPECT_EQ(QueryInstallVar("kpxiaction", area, &size), source.result);
        EXPECT_STREQ(area, source.value);
    }
}

TEST_F(PoolTest, NoPoolEnvironmentServesAndPoolIsNotCreated) {
    ScopedEnv env("KPXIWORKDIR", "C:\\WORK");
    char area[256];
    std::uint32_t size = 255;
    EXPECT_EQ(QueryInstallVar("KPXIWORKDIR", area, &size), 2);
    EXPECT_STREQ(area, "C:\\WORK");
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(Block(), std::nullopt);
}

struct MatchRow {
    std::string block;
    const char* name;
    std::int32_t result;
    const char* value;
};

TEST_F(PoolTest, NamesMatchWholeAndUpperCaseOnly) {
    const MatchRow rows[] = {
        {"AB=1\0\0"s, "A", 0, ""},
        {"AB=1\0A=2\0\0"s, "a", 1, "2"},
        {"A=B=C\0\0"s, "A", 1, "B=C"},
        {"E=\0\0"s, "E", 1, ""},
        // An entry written by another program with a lower-case name is never found.
        {"abc=1\0\0"s, "abc", 0, ""},
        {"abc=1\0ABC=2\0\0"s, "abc", 1, "2"},
        {"X=1\0Y=2\0Z=3\0\0"s, "Z", 1, "3"},
        // Bytes behind the end mark mean nothing.
        {"X=1\0\0Z=3\0\0"s, "Z", 0, ""},
    };
    int row = 0;
    for (const MatchRow& match : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        LayBlock(match.block);
        char area[256];
        std::uint32_t size = 255;
        EXPECT_EQ(QueryInstallVar(match.name, area, &size), match.result);
        EXPECT_STREQ(area, match.value);
    }
}

TEST_F(PoolTest, TotalOfExactlyTheLimitFitsOneMoreFailsAndOldValueIsGone) {
    // Empty block (2 bytes) + "A=" + value + NUL + ... : total = 2 + (1 + v + 2).
    const std::string fits(kPoolLimit - 5, 'v');
    ASSERT_EQ(SetInstallVar("A", fits.c_str()), 1);
    EXPECT_EQ(Block()->size(), kPoolLimit - 1);
    EXPECT_EQ(SetInstallVar("A", (fits + "v").c_str()), 0);
    EXPECT_EQ(Block(), "\0\0"s); // the old value was removed and the new one not written
    ScopedEnv env("A", "env");
    char area[8];
    std::uint32_t size = 8;
    EXPECT_EQ(QueryInstallVar("A", area, &size), 2);
}

TEST_F(PoolTest, CommitsTheNextPagesOnlyWhenTheBlockCrossesTheCommittedPart) {
    ASSERT_EQ(SetInstallVar("P", std::string(3992, 'p').c_str()), 1); // 3996 bytes
    ASSERT_EQ(SetInstallVar("S", "s"), 1);                            // 4000: still one page
    EXPECT_EQ(Block()->size(), 4000u);
    EXPECT_EQ(Extent(), 4096u);
    // An entry of 200 bytes makes the total 4200: the next page is committed.
    ASSERT_EQ(SetInstallVar("E", std::string(197, 'e').c_str()), 1);
    EXPECT_EQ(Block()->size(), 4200u);
    EXPECT_EQ(Extent(), 8192u);
    ASSERT_EQ(SetInstallVar("T", "t"), 1); // within the committed part: nothing more
    EXPECT_EQ(Extent(), 8192u);
    // An entry that needs several pages commits exactly up to the rounded new length.
    ASSERT_EQ(SetInstallVar("BIG", std::string(10000, 'b').c_str()), 1);
    EXPECT_EQ(Block()->size(), 4204u + 10005u);
    EXPECT_EQ(Extent(), 16384u);
    char area[16];
    std::uint32_t size = 16;
    EXPECT_EQ(QueryInstallVar("S", area, &size), 1);
    EXPECT_STREQ(area, "s");
}

TEST_F(PoolTest, QueryCommitSizeFollowsPageRounding) {
    ASSERT_EQ(SetInstallVar("A", "1"), 1);
    char name[kPoolNameArea];
    FormPoolName(name);
    void* base = nullptr;
    ASSERT_EQ(ShmOpen(name, kShmRead | kShmWrite, &base), 0);
    const auto* block = static_cast<const unsigned char*>(base);
    EXPECT_EQ(QueryCommitSize(4096, block), 0u);
    EXPECT_EQ(QueryCommitSize(4097, block), 8192u);
    EXPECT_EQ(QueryCommitSize(4200, block), 8192u);
    EXPECT_EQ(QueryCommitSize(kPoolLimit, block), 1003520u);
    ShmRelease(base);
}

TEST_F(PoolTest, PoolNameAndPrefix) {
    char prefix[kPoolPrefixArea];
    QueryPoolPrefix(prefix);
    EXPECT_STREQ(prefix, "KPX");
    char name[kPoolNameArea];
    FormPoolName(name);
    EXPECT_STREQ(name, "\\SHAREMEM\\VARSKPX");
}

// Acts as a second process for the lifetime tests: sets A=1 and ends as told.
TEST(PoolChild, SetAndEnd) {
    const char* how = getenv("POOL_CHILD_END");
    if (getenv("TOVIX_TEST_CHILD") == nullptr || how == nullptr) {
        GTEST_SKIP() << "runs only as a child of another test";
    }
    ASSERT_EQ(SetInstallVar("A", "child"), 1);
    if (std::string(how) == "kill") {
        raise(SIGKILL);
    }
}

TEST_F(PoolTest, PoolMadeByAProcessIsGoneAfterItEnds) {
    for (const char* how : {"exit", "kill"}) {
        SCOPED_TRACE(how);
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        RunResult child = RunChildTest("PoolChild.SetAndEnd", {"POOL_CHILD_END="s + how});
        EXPECT_EQ(child.signal, std::string(how) == "kill" ? SIGKILL : 0);
        char area[16];
        std::uint32_t size = 16;
        EXPECT_EQ(QueryInstallVar("A", area, &size), 0);
        EXPECT_EQ(Block(), std::nullopt);
        // A stale object left by a killed process is replaced by the next set.
        ASSERT_EQ(SetInstallVar("B", "2"), 1);
        EXPECT_EQ(Block(), "B=2\0\0"s);
    }
}

TEST_F(PoolTest, LookupAfterThePoolWasMadeAnewSeesTheNewBlock) {
    char name[kPoolNameArea];
    FormPoolName(name);
    for (const char* value : {"1", "2", "3"}) {
        SCOPED_TRACE(value);
        void* base = nullptr;
        ASSERT_EQ(ShmAllocate(name, kPoolLimit, kShmRead | kShmWrite, &base), 0);
        ASSERT_EQ(ShmSetPages(base, kPoolPage, kPageDefault | kPageCommit), 0);
        std::memcpy(base, ("A="s + value + "\0\0"s).data(), 5);
        char area[8];
        std::uint32_t size = 8;
        EXPECT_EQ(QueryInstallVar("A", area, &size), 1);
        EXPECT_STREQ(area, value);
        ShmRelease(base); // the last holder: the pool is gone
        EXPECT_EQ(QueryInstallVar("A", area, &(size = 8)), 0);
    }
}

TEST_F(PoolTest, PoolHeldByThisProcessIsSeenByAChild) {
    ASSERT_EQ(SetInstallVar("A", "parent"), 1);
    RunResult child = RunChildTest("PoolChild.SetAndEnd", {"POOL_CHILD_END=exit"});
    EXPECT_EQ(child.exitCode, 0);
    // The child replaced A in our pool, and our pool outlived the child.
    EXPECT_EQ(Block(), "A=child\0\0"s);
}

TEST_F(PoolTest, CommitFailureRemovesTheOldEntryAndLeavesTheRest) {
    // Run in a child process whose file-size limit stops the pool from growing.
    RunResult child = RunChildTest("PoolChild.CommitFails", {"POOL_CHILD_END=commit"});
    EXPECT_EQ(child.exitCode, 0) << child.out;
}

TEST(PoolChild, CommitFails) {
    if (getenv("TOVIX_TEST_CHILD") == nullptr || getenv("POOL_CHILD_END") == nullptr) {
        GTEST_SKIP() << "runs only as a child of another test";
    }
    ASSERT_EQ(SetInstallVar("A", "1"), 1);
    ASSERT_EQ(SetInstallVar("B", "old"), 1);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {8192, 8192}; // header page + the first page of the block
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string big(5000, 'b');
    EXPECT_EQ(SetInstallVar("B", big.c_str()), 0);
    char area[16];
    std::uint32_t size = 16;
    EXPECT_EQ(QueryInstallVar("B", area, &size), 0);
    EXPECT_EQ(QueryInstallVar("A", area, &(size = 16)), 1);
    EXPECT_EQ(SetInstallVar("C", "3"), 1); // a set within the committed page still works
}

struct CorruptRow {
    std::string block;    // laid down from offset 0
    std::uint32_t commit; // committed bytes (0: the first page)
    char fill;            // fills the committed pages before the block is laid
};

TEST_F(PoolTest, BlockWithoutEndMarkIsNeverReadPastItsPagesNorWritten) {
    const CorruptRow rows[] = {
        {"", 0, 'x'},                             // one page of 'x', no NUL at all
        {"", 3 * 4096, 'x'},                      // several pages of 'x'
        {"A=1\0"s, 0, 'y'},                       // an entry, then no end mark
        {"A=1\0B=2\0"s, 8192, 'z'},               // entries, then garbage to the end
        {std::string(4095, 'q') + "\0"s, 0, 'q'}, // a single NUL in the very last byte
        {"\0"s, 0, 'w'},                          // NUL then garbage
    };
    int row = 0;
    for (const CorruptRow& corrupt : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        const std::uint32_t commit = corrupt.commit != 0 ? corrupt.commit : 4096;
        LayBlock(std::string(commit, corrupt.fill), commit);
        LayBlock(corrupt.block, commit);
        const std::string before = *Block(commit);
        ScopedEnv env("A", "env");
        char area[256];
        std::uint32_t size = 255;
        EXPECT_EQ(QueryInstallVar("A", area, &size), 2);
        EXPECT_STREQ(area, "env");
        EXPECT_EQ(QueryInstallVar("Q", area, &(size = 255)), 0);
        EXPECT_EQ(SetInstallVar("B", "2"), 0);
        EXPECT_EQ(SetInstallVar("A", nullptr), 0);
        EXPECT_EQ(*Block(commit), before);
        EXPECT_EQ(Extent(), commit);
    }
}

// A removal is given the length an earlier walk measured; another process may have rewritten
// the block since. A length in which the entry no longer ends in the end mark changes
// nothing. (The race itself is exercised by the stress test.)
TEST(PoolEntryRemoval, LengthWithoutEndMarkChangesNothing) {
    struct Row {
        std::string block;
        std::uint32_t length; // as an earlier walk measured it
        std::int32_t result;
        std::string after;
    };
    const Row rows[] = {
        {"A=1\0B=2\0\0xx"s, 9, 1, "B=2\0\0=2\0\0xx"s}, // as measured: removed
        {"A=1234567\0\0x"s, 5, 0, "A=1234567\0\0x"s},  // the entry grew since
        {"A=1\0\0"s, 1, 0, "A=1\0\0"s},                // a length too short for any
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        std::string block = r.block;
        EXPECT_EQ(DeletePoolEntry("A", reinterpret_cast<unsigned char*>(block.data()), r.length),
                  r.result);
        EXPECT_EQ(block, r.after);
    }
}

TEST_F(PoolTest, RegionWithoutCommittedPagesIsNoBlock) {
    char name[kPoolNameArea];
    FormPoolName(name);
    void* base = nullptr;
    ASSERT_EQ(ShmAllocate(name, kPoolLimit, kShmRead | kShmWrite, &base), 0);
    ScopedEnv env("A", "env");
    char area[256];
    std::uint32_t size = 255;
    EXPECT_EQ(QueryInstallVar("A", area, &size), 2);
    EXPECT_EQ(SetInstallVar("A", "1"), 0);
    EXPECT_EQ(Extent(), 0u);
}

// An end mark in the very last two bytes of the committed page, right after an entry of
// one or two bytes: every scan must reach it, so the block is a pool (its lookups answer from
// it and a set moves it on), not a block without an end mark.
TEST_F(PoolTest, EndMarkInTheLastTwoBytesOfTheCommittedPageIsFound) {
    struct Row {
        std::string block; // exactly one page
        const char* name;  // looked up
        std::string value;
    };
    const Row rows[] = {
        {"A=" + std::string(4090, 'x') + "\0=\0\0"s, "a", std::string(4090, 'x')},
        {"A=" + std::string(4089, 'x') + "\0B=\0\0"s, "b", ""},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        ASSERT_EQ(r.block.size(), 4096u);
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        LayBlock(r.block);
        ASSERT_EQ(Extent(), 4096u);
        EXPECT_EQ(Block(), r.block); // read through QueryPoolLength
        std::vector<char> area(8192, '\x7f');
        std::uint32_t size = static_cast<std::uint32_t>(area.size());
        EXPECT_EQ(QueryInstallVar(r.name, area.data(), &size), 1);
        EXPECT_EQ(size, r.value.size() + 1);
        EXPECT_EQ(std::string(area.data()), r.value);
        EXPECT_EQ(SetInstallVar("N", "1"), 1);
        EXPECT_EQ(Block(), "N=1\0"s + r.block);
    }
}

// A writer killed in the middle of a change leaves bytes that no set meant (here: the block
// half moved, so that B reads "B=2"). When it kept the block aside first, the next lookup or
// set puts the block back as it was; when it could not (a block too large for that), the
// pool counts as absent for lookups, and sets leave it as it is, until a host lays the block
// anew.
TEST_F(PoolTest, AWriterKilledMidChangeLeavesNoValueThatNobodyWrote) {
    const std::string before = "B=2\0A=1\0\0"s;
    const std::string half = "B=B=2\0A=1\0\0"s;
    for (const bool keptAside : {true, false}) {
        SCOPED_TRACE(keptAside ? "kept aside" : "nothing kept aside");
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        ASSERT_EQ(SetInstallVar("A", "1"), 1); // this process holds the pool
        ASSERT_EQ(SetInstallVar("B", "2"), 1);
        ASSERT_TRUE(KillPoolWriterMidChange(half, keptAside ? before.size() : 0));
        ScopedEnv env("B", "env");
        char area[256];
        std::uint32_t size = 255;
        if (keptAside) {
            EXPECT_EQ(QueryInstallVar("b", area, &size), 1);
            EXPECT_STREQ(area, "2");
            EXPECT_EQ(Block(), before);
            EXPECT_EQ(SetInstallVar("C", "3"), 1);
            EXPECT_EQ(Block(), "C=3\0"s + before);
            continue;
        }
        EXPECT_EQ(QueryInstallVar("b", area, &size), 2);
        EXPECT_STREQ(area, "env");
        EXPECT_EQ(QueryInstallVar("a", area, &(size = 255)), 0);
        EXPECT_EQ(SetInstallVar("C", "3"), 0);
        EXPECT_EQ(SetInstallVar("A", nullptr), 0);
        EXPECT_EQ(Block(static_cast<std::uint32_t>(half.size())), half);
    }
}

// A writer stopped in the middle of its change (SIGSTOP, as a debugger or a suspended job
// leaves it) holds the change lock for as long as it is stopped. Every lookup still answers
// at once, with the values of the block as it was before the change; every other writer
// gives up within the stated bound.
TEST_F(PoolTest, AWriterStoppedMidChangeHoldsUpNoLookupAndEveryWriterForBoundedTime) {
    ASSERT_EQ(SetInstallVar("A", "1"), 1); // this process holds the pool
    ASSERT_EQ(SetInstallVar("B", "2"), 1);
    const std::string before = *Block();
    std::fflush(nullptr);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        char name[kPoolNameArea];
        FormPoolName(name);
        void* base = nullptr;
        if (ShmOpen(name, kShmRead | kShmWrite, &base) != 0 || ShmLockChanges(base) != 0) {
            _exit(1);
        }
        ShmMarkChanging(base, static_cast<std::uint32_t>(before.size()));
        std::memcpy(base, "B=B=2\0A", 8); // half moved
        (void)!write(ready[1], "x", 1);
        raise(SIGSTOP);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(status));

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    char area[256];
    std::uint32_t size = 255;
    EXPECT_EQ(QueryInstallVar("a", area, &size), 1);
    EXPECT_STREQ(area, "1");
    EXPECT_EQ(QueryInstallVar("b", area, &(size = 255)), 1);
    EXPECT_STREQ(area, "2");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "lookups waited for the writer";
    start = Clock::now();
    EXPECT_EQ(SetInstallVar("C", "3"), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(7500)) << "the writers' wait is 5 s";

    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_EQ(SetInstallVar("C", "3"), 1); // the dead writer's change is undone first
    EXPECT_EQ(Block(), "C=3\0"s + before);
}

// Any number of threads of one process read and write at once: every value read is one a
// set wrote, in whole, and the block they leave is well formed with the last value of each.
TEST_F(PoolTest, ThreadsOfOneProcessReadAndWriteAtOnce) {
    struct Mix {
        int writers;
        int readers;
    };
    for (const Mix mix : {Mix{1, 1}, Mix{3, 3}, Mix{6, 2}}) {
        SCOPED_TRACE(std::to_string(mix.writers) + " writers, " + std::to_string(mix.readers) +
                     " readers");
        TempDir folder;
        ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
        // Writer w's value of round n: "w<w>:<n>:" and a tail of 'x' whose length follows n,
        // so that a value torn from two sets, or from two writers, reads as none written.
        auto value = [](int w, int n) {
            return "w" + std::to_string(w) + ":" + std::to_string(n) + ":" +
                   std::string(static_cast<std::size_t>(n % 97), 'x');
        };
        auto written = [&value](int w, const std::string& text) {
            const std::string head = "w" + std::to_string(w) + ":";
            if (text.rfind(head, 0) != 0) {
                return false;
            }
            const std::string::size_type colon = text.find(':', head.size());
            if (colon == std::string::npos || colon == head.size()) {
                return false;
            }
            return text == value(w, std::stoi(text.substr(head.size(), colon - head.size())));
        };
        ASSERT_EQ(SetInstallVar("SEED", "1"), 1);
        std::atomic<bool> stop{false};
        std::atomic<long> bad{0}, reads{0};
        std::vector<std::thread> threads;
        std::vector<int> last(static_cast<std::size_t>(mix.writers), -1);
        for (int w = 0; w < mix.writers; ++w) {
            threads.emplace_back([&, w] {
                const std::string name = "V" + std::to_string(w);
                for (int n = 0; !stop; ++n) {
                    if (SetInstallVar(name.c_str(), value(w, n).c_str()) != 1) {
                        ++bad;
                    }
                    last[static_cast<std::size_t>(w)] = n;
                }
            });
        }
        for (int r = 0; r < mix.readers; ++r) {
            threads.emplace_back([&, r] {
                for (int n = r; !stop; ++n) {
                    const int w = n % mix.writers;
                    char area[256];
                    std::uint32_t size = 255;
                    const std::int32_t found =
                        QueryInstallVar(("v" + std::to_string(w)).c_str(), area, &size);
                    if (found == 1 ? !written(w, area) : found != 0) {
                        ++bad;
                    }
                    ++reads;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(bad.load(), 0);
        EXPECT_GT(reads.load(), 0);
        for (int w = 0; w < mix.writers; ++w) {
            char area[256];
            std::uint32_t size = 255;
            ASSERT_EQ(QueryInstallVar(("V" + std::to_string(w)).c_str(), area, &size), 1);
            EXPECT_EQ(area, value(w, last[static_cast<std::size_t>(w)]));
        }
        const std::optional<std::string> block = Block();
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->substr(block->size() - 2), "\0\0"s); // the end mark, as the scan found
    }
}

} // namespace
