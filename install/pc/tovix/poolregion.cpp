// The pool as a shared region: its name, opening and making it (the one place that does
// either), and how much of it is committed.
#include "instvar.h"

#include "sharedmem.h"

#include <cstring>

namespace {

// The prefix sits in the constant data behind its tag, where a tool can find and patch it.
const char kPrefixText[] = "KPXPREFIX:KPX";
constexpr std::size_t kPrefixTag = 10; // strlen("KPXPREFIX:")
const char kRegionBase[] = "\\SHAREMEM\\VARS";

// The pool's pages are the region's pages.
static_assert(kPoolPage == kPageSize);

// ShmOpen with read and write access: 0 and the block, or its answer.
int OpenRegion(const char* poolName, unsigned char** block) {
    void* base = nullptr;
    const int answer = ShmOpen(poolName, kShmRead | kShmWrite, &base);
    if (answer == 0) {
        *block = static_cast<unsigned char*>(base);
    }
    return answer;
}

} // namespace

void QueryPoolPrefix(char* area) {
    const char* prefix = kPrefixText + kPrefixTag;
    std::size_t length = std::strlen(prefix);
    if (length > kPoolPrefixArea - 1) {
        length = kPoolPrefixArea - 1;
    }
    std::memcpy(area, prefix, length);
    area[length] = '\0';
}

void FormPoolName(char* area) {
    char prefix[kPoolPrefixArea];
    QueryPoolPrefix(prefix);
    std::memcpy(area, kRegionBase, sizeof kRegionBase - 1);
    std::memcpy(area + sizeof kRegionBase - 1, prefix, std::strlen(prefix) + 1);
}

unsigned char* OpenPool(const char* poolName) {
    unsigned char* block = nullptr;
    return OpenRegion(poolName, &block) == 0 ? block : nullptr;
}

std::int32_t CreatePool(const char* poolName, unsigned char** block) {
    void* base = nullptr;
    if (ShmAllocate(poolName, kPoolLimit, kShmRead | kShmWrite, &base) != 0) {
        return 0;
    }
    *block = static_cast<unsigned char*>(base);
    // Without its first page the region holds no block; lookups and sets then leave it be.
    // The region is published already, so the empty block is laid in a turn of its own, and
    // only over a page that holds no block yet: a set that came in first is never cut.
    const bool turn = ShmLockChanges(base) == 0;
    if (ShmSetPages(base, kPoolPage, kPageDefault | kPageCommit) == 0 && turn &&
        QueryPoolLength(*block, kPoolPage) == 0) {
        ShmMarkChanging(base);
        (*block)[0] = 0;
        (*block)[1] = 0;
    }
    if (turn) {
        ShmEndChange(base);
    }
    return 1;
}

std::int32_t OpenOrCreatePool(const char* poolName, unsigned char** block, int* openAnswer,
                              std::string* createFault) {
    // Another host may make or end the pool between the open and the create: one more open
    // settles a create that lost to a newcomer.
    if (OpenRegion(poolName, block) == 0) {
        return kPoolOpened;
    }
    if (createFault != nullptr) {
        ShmClearFailure();
    }
    if (CreatePool(poolName, block) == 1) {
        if (createFault != nullptr) {
            *createFault = ShmLastFailure();
        }
        return kPoolCreated;
    }
    const int answer = OpenRegion(poolName, block);
    if (openAnswer != nullptr) {
        *openAnswer = answer;
    }
    return answer == 0 ? kPoolOpened : kPoolNotHeld;
}

std::uint32_t QueryPoolExtent(const unsigned char* block) {
    std::uint32_t size = kPoolLimit;
    std::uint32_t flags = 0;
    if (ShmQueryPages(block, &size, &flags) != 0 || (flags & kPageCommit) == 0) {
        return 0;
    }
    return size;
}

std::uint32_t QueryCommitSize(std::uint32_t total, const unsigned char* block) {
    std::uint32_t size = kPoolLimit;
    std::uint32_t flags = 0;
    ShmQueryPages(block, &size, &flags);
    const std::uint32_t have = (flags & kPageCommit) != 0 ? RoundUpToPage(size) : 0;
    const std::uint32_t need = RoundUpToPage(total);
    return need > have ? need : 0;
}
