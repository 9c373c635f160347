// The shared-memory regions: the results of their own that the region calls give, and what
// a request for pages beyond the region gets.
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

// The shared-memory layer's code of its own can never be taken for an errno value that a
// system call passed on (Linux keeps errno values below 4096).
TEST(SharedMemoryResults, CodesOfTheirOwnLieOutsideTheErrnoRange) {
    EXPECT_GE(kShmChangeInterrupted, 4096);
}

// Pages past the reserved size are refused, also when the length is so large that the end,
// rounded to whole pages, would wrap around 4 GiB; nothing is committed then.
TEST(SharedMemoryPages, APageRunPastTheRegionIsRefusedWhateverItsLength) {
    TempDir folder;
    ScopedEnv shm("TOVIX_SHM_DIR", folder.path.c_str());
    void* base = nullptr;
    ASSERT_EQ(ShmAllocate("\\SHAREMEM\\PAGES", 4 * kPageSize, kShmRead | kShmWrite, &base), 0);
    auto* at = static_cast<unsigned char*>(base);
    const std::uint32_t commit = kPageDefault | kPageCommit;
    struct Row {
        std::uint32_t offset;
        std::uint32_t bytes;
        int result;
    };
    const Row rows[] = {
        {0, 4 * kPageSize, 0},
        {0, 4 * kPageSize + 1, EINVAL},
        {kPageSize, 3 * kPageSize + 1, EINVAL},
        {kPageSize, 0xFFFFEF9Cu, EINVAL}, // ends 100 bytes short of 4 GiB: rounds to 2^32
        {kPageSize, 0xFFFFFFFFu, EINVAL}, // ends past 4 GiB
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.offset) + " + " + std::to_string(row.bytes));
        EXPECT_EQ(ShmSetPages(at + row.offset, row.bytes, commit), row.result);
    }
    std::uint32_t size = 4 * kPageSize;
    std::uint32_t flags = 0;
    ASSERT_EQ(ShmQueryPages(base, &size, &flags), 0);
    EXPECT_EQ(size, 4 * kPageSize); // the first row's pages, and no others
    EXPECT_EQ(ShmRelease(base), 0);
}

} // namespace
