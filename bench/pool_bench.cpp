// The variable pool's costs, each beside the least that the same work can cost on the same
// bytes: a lookup of the last entry of a full pool beside a plain memchr walk, a set of a new
// entry beside the memmove it implies, and the fixed cost of one call on an empty pool; and
// what the writers' turns and the readers' checks add.
//
// Every pool lives in a private folder made for this run (TOVIX_SHM_DIR), so no real pool
// is touched; the folder and everything in it go when the run ends.
#include "instvar.h"
#include "sharedmem.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The name queried by the fixed-cost runs: in neither the pool nor the environment.
const char kAbsentName[] = "TOVIXBENCHABSENT";
// The entry the set runs add and delete again: 11 + 100 + 2 = 113 bytes.
const char kNewName[] = "BENCHNEWVAR";
const std::string kNewValue(100, 'v');
const std::size_t kNewEntryBytes = PoolEntrySize(sizeof kNewName - 1, kNewValue.size());
// The full block leaves room for one entry of up to 256 bytes, the new one included.
constexpr std::uint32_t kFullTarget = kPoolLimit - 256;

std::string gRoot; // the private region folder of this run

// Makes the pool folders use `folder` (below the private root) from now on.
void UsePoolFolder(const char* folder) {
    const std::string path = gRoot + "/" + folder;
    mkdir(path.c_str(), 0700);
    setenv("TOVIX_SHM_DIR", path.c_str(), 1);
}

// A block of realistic entries (names of 8 to 12 characters, values of 20 to 200 bytes),
// as long as fits `target` bytes with its end mark; the same bytes on every run.
struct Block {
    std::string bytes; // the entries with their NULs and the end mark
    std::string lastName;
    std::string lastValue;
};

Block MakeBlock(std::uint32_t target) {
    std::mt19937 random(20240611u);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    static const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char kValueChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789\\:._- ";
    Block block;
    for (int index = 0;; ++index) {
        // "V" and a five-digit index keep the names apart; letters fill them up to length.
        char head[16];
        std::snprintf(head, sizeof head, "V%05d", index);
        std::string name = head;
        const int nameLength = pick(8, 12);
        while (static_cast<int>(name.size()) < nameLength) {
            name += kNameChars[pick(0, sizeof kNameChars - 2)];
        }
        std::string value;
        const int valueLength = pick(20, 200);
        for (int i = 0; i < valueLength; ++i) {
            value += kValueChars[pick(0, sizeof kValueChars - 2)];
        }
        const std::size_t entry = name.size() + 1 + value.size() + 1;
        if (block.bytes.size() + entry + 1 > target) {
            break;
        }
        block.bytes += name + "=" + value;
        block.bytes += '\0';
        block.lastName = name;
        block.lastValue = value;
    }
    block.bytes += '\0';
    return block;
}

const Block& FullBlock() {
    static const Block block = MakeBlock(kFullTarget);
    return block;
}

// Creates the pool in `folder` through the library (this process then holds it), and lays
// `bytes` as its block through a second view, committing the pages it needs.
bool MakePool(const char* folder, const std::string& bytes) {
    UsePoolFolder(folder);
    if (SetInstallVar(kNewName, nullptr) != 1) { // a delete on no pool makes an empty one
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    void* base = nullptr;
    if (ShmOpen(poolName, kShmRead | kShmWrite, &base) != 0) {
        return false;
    }
    auto* block = static_cast<unsigned char*>(base);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    bool laid = ShmSetPages(block, length, kPageDefault | kPageCommit) == 0 &&
                QueryPoolExtent(block) >= length;
    if (laid) {
        std::memcpy(block, bytes.data(), length);
        std::memset(block + length, 0, QueryPoolExtent(block) - length);
        laid = QueryPoolLength(block, QueryPoolExtent(block)) == length;
    }
    ShmRelease(base); // the pool stays: the SetInstallVar above holds it
    return laid;
}

// The floor of a lookup: step from entry to entry with memchr, compare the key ("NAME="),
// and copy the value with its NUL. Works on an ordinary, already mapped copy of the block.
std::uint32_t WalkLookup(const unsigned char* block, std::size_t length, const std::string& key,
                         char* area) {
    const unsigned char* at = block;
    const unsigned char* end = block + length;
    while (at < end && *at != 0) {
        if (std::memcmp(at, key.data(), key.size()) == 0) {
            const char* value = reinterpret_cast<const char*>(at) + key.size();
            const std::size_t size = std::strlen(value) + 1;
            std::memcpy(area, value, size);
            return static_cast<std::uint32_t>(size);
        }
        at = static_cast<const unsigned char*>(std::memchr(at, 0, end - at)) + 1;
    }
    return 0;
}

// ---- 1. Lookup of the last entry of a full pool ---------------------------------------

void BM_Query_FullPoolLast(benchmark::State& state) {
    const Block& block = FullBlock();
    UsePoolFolder("full");
    char area[256];
    for (auto _ : state) {
        std::uint32_t size = 255;
        const std::int32_t result = QueryInstallVar(block.lastName.c_str(), area, &size);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    std::uint32_t size = 255;
    if (QueryInstallVar(block.lastName.c_str(), area, &size) != 1 ||
        block.lastValue != std::string(area)) {
        state.SkipWithError("the last entry was not found in the pool");
    }
}

void BM_Floor_MemchrWalkLast(benchmark::State& state) {
    const Block& block = FullBlock();
    const std::vector<unsigned char> copy(block.bytes.begin(), block.bytes.end());
    const std::string key = block.lastName + "=";
    char area[256];
    for (auto _ : state) {
        std::uint32_t size = WalkLookup(copy.data(), copy.size(), key, area);
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    }
    if (WalkLookup(copy.data(), copy.size(), key, area) == 0 || block.lastValue != area) {
        state.SkipWithError("the walk did not find the last entry");
    }
}

// ---- 2. Set of a new entry into a nearly full pool -------------------------------------

// Set and delete again, so every iteration starts from the same block; compared with two
// memmoves of the block (up by the entry size, then down again).
void BM_SetDelete_NearlyFull(benchmark::State& state) {
    UsePoolFolder("full");
    for (auto _ : state) {
        const std::int32_t set = SetInstallVar(kNewName, kNewValue.c_str());
        const std::int32_t deleted = SetInstallVar(kNewName, nullptr);
        if (set != 1 || deleted != 1) {
            state.SkipWithError("the set or the delete failed");
            break;
        }
    }
}

void BM_Floor_TwoMemmoves(benchmark::State& state) {
    const Block& block = FullBlock();
    const std::size_t old = block.bytes.size();
    const std::size_t e = kNewEntryBytes;
    std::vector<unsigned char> copy(kPoolLimit, 0);
    std::memcpy(copy.data(), block.bytes.data(), old);
    std::vector<unsigned char> entry(e, 'v');
    for (auto _ : state) {
        std::memmove(copy.data() + e, copy.data(), old);
        std::memcpy(copy.data(), entry.data(), e);
        benchmark::ClobberMemory();
        std::memmove(copy.data(), copy.data() + e, old);
        benchmark::ClobberMemory();
    }
}

// The set alone: the delete that restores the block runs with the clock paused.
void BM_SetOnly_NearlyFull(benchmark::State& state) {
    UsePoolFolder("full");
    for (auto _ : state) {
        const std::int32_t set = SetInstallVar(kNewName, kNewValue.c_str());
        state.PauseTiming();
        const std::int32_t deleted = SetInstallVar(kNewName, nullptr);
        state.ResumeTiming();
        if (set != 1 || deleted != 1) {
            state.SkipWithError("the set or the delete failed");
            break;
        }
    }
}

void BM_Floor_OneMemmove(benchmark::State& state) {
    const Block& block = FullBlock();
    const std::size_t old = block.bytes.size();
    const std::size_t e = kNewEntryBytes;
    std::vector<unsigned char> copy(kPoolLimit, 0);
    std::memcpy(copy.data(), block.bytes.data(), old);
    for (auto _ : state) {
        std::memmove(copy.data() + e, copy.data(), old);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::memmove(copy.data(), copy.data() + e, old);
        state.ResumeTiming();
    }
}

// ---- 3. Fixed cost of one call ---------------------------------------------------------

// Open, map and release a pool whose block is empty, plus the environment lookup.
void BM_Query_EmptyPool(benchmark::State& state) {
    UsePoolFolder("empty");
    char area[256];
    for (auto _ : state) {
        std::uint32_t size = 255;
        benchmark::DoNotOptimize(QueryInstallVar(kAbsentName, area, &size));
    }
}

// No pool at all (the case of an exit run without a host): the open fails at once.
void BM_Query_NoPool(benchmark::State& state) {
    UsePoolFolder("none");
    char area[256];
    for (auto _ : state) {
        std::uint32_t size = 255;
        benchmark::DoNotOptimize(QueryInstallVar(kAbsentName, area, &size));
    }
}

// ---- Parts of the calls above, to tell what costs what ---------------------------------

// Open and release alone, on the empty and on the full pool (the mapping of the full one
// is populated page by page).
void OpenRelease(benchmark::State& state, const char* folder) {
    UsePoolFolder(folder);
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    for (auto _ : state) {
        void* base = nullptr;
        if (ShmOpen(poolName, kShmRead | kShmWrite, &base) != 0) {
            state.SkipWithError("the pool did not open");
            break;
        }
        ShmRelease(base);
    }
}
void BM_OpenRelease_EmptyPool(benchmark::State& state) {
    OpenRelease(state, "empty");
}
void BM_OpenRelease_FullPool(benchmark::State& state) {
    OpenRelease(state, "full");
}

// One walk of the whole full block by the library: finding a name that is not there (as a
// set does before it adds a new entry), and measuring the block length.
void BM_Part_FindAbsent_Full(benchmark::State& state) {
    const Block& block = FullBlock();
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.bytes.data());
    const auto length = static_cast<std::uint32_t>(block.bytes.size());
    for (auto _ : state) {
        const unsigned char* entry = nullptr;
        benchmark::DoNotOptimize(FindPoolEntry(kNewName, bytes, length, &entry));
    }
}

void BM_Part_PoolLength_Full(benchmark::State& state) {
    const Block& block = FullBlock();
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.bytes.data());
    const auto length = static_cast<std::uint32_t>(block.bytes.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(QueryPoolLength(bytes, length));
    }
}

// What taking turns costs beside the work: a writer's turn around a change (the lock, the
// mark, the end), and a reader's check that no change ran while it copied.
// Opens the pool in `folder` for a run that works on its region; nullptr, with the run
// skipped, when it does not open.
void* OpenForRun(benchmark::State& state, const char* folder) {
    UsePoolFolder(folder);
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    void* base = nullptr;
    if (ShmOpen(poolName, kShmRead | kShmWrite, &base) != 0) {
        state.SkipWithError("the pool did not open");
        return nullptr;
    }
    return base;
}

void BM_Part_WriterTurn(benchmark::State& state) {
    void* base = OpenForRun(state, "empty");
    if (base == nullptr) {
        return;
    }
    for (auto _ : state) {
        if (ShmLockChanges(base) != 0) {
            state.SkipWithError("no turn");
            break;
        }
        ShmMarkChanging(base);
        ShmEndChange(base);
    }
    ShmRelease(base);
}

void BM_Part_ReaderCheck(benchmark::State& state) {
    void* base = OpenForRun(state, "empty");
    if (base == nullptr) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShmReadWhole(
            base, [](void*, const unsigned char*, std::uint32_t) {}, nullptr));
    }
    ShmRelease(base);
}

BENCHMARK(BM_Query_FullPoolLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_MemchrWalkLast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetDelete_NearlyFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_TwoMemmoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetOnly_NearlyFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_OneMemmove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Query_EmptyPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Query_NoPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRelease_EmptyPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRelease_FullPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Part_FindAbsent_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Part_PoolLength_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Part_WriterTurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Part_ReaderCheck)->Unit(benchmark::kMicrosecond);

// Removes the private folder and everything below it (two levels: pool folders, files).
void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* item = readdir(dir)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string child = path + "/" + name;
            if (unlink(child.c_str()) != 0) {
                RemoveTree(child);
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// An interrupted or aborted run still removes its folder (best effort), then ends as the
// signal would have ended it.
void RemoveAndRaise(int signal) {
    RemoveTree(gRoot);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char** argv) {
    char root[] = "/dev/shm/tovix-bench-XXXXXX";
    if (mkdtemp(root) == nullptr) {
        std::perror("mkdtemp /dev/shm/tovix-bench-XXXXXX");
        return 1;
    }
    gRoot = root;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
        std::signal(signal, RemoveAndRaise);
    }
    unsetenv(kAbsentName);

    int status = 0;
    if (!MakePool("empty", std::string()) || !MakePool("full", FullBlock().bytes)) {
        std::fprintf(stderr, "bench_pool: could not lay the benchmark pools in %s\n", root);
        status = 1;
    } else {
        const Block& full = FullBlock();
        benchmark::AddCustomContext("full_block_bytes", std::to_string(full.bytes.size()));
        benchmark::AddCustomContext(
            "full_block_entries",
            std::to_string(std::count(full.bytes.begin(), full.bytes.end() - 1, '\0')));
        benchmark::AddCustomContext("new_entry_bytes", std::to_string(kNewEntryBytes));
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    // The pools this process holds are released at exit; their names go with the folder.
    RemoveTree(gRoot);
    return status;
}
