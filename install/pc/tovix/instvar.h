// Installer variables: the values through which the installer host tells the exits what it
// is doing, and the context queries built on them. Compiled into every exit.
//
// The host publishes its variables in the variable pool, a named shared block of packed
// "NAME=value" entries, or in the exits' environment; where both hold a name, the pool wins.
#pragma once

// The calls an exit makes (QueryInstallVar, SetInstallVar, QueryOwnerWindow, SetDisableFlag,
// QueryInstalledProduct) and the record ProductPaths are declared, with C linkage, in the
// header that exits of other authors include too; what follows is for this system's own
// programs and tests.
#include <tovix/vars.h>

#include <cstdint>
#include <string>

// ---- Constants -------------------------------------------------------------------------

// The largest block the pool holds, end mark included.
inline constexpr std::uint32_t kPoolLimit = TOVIX_POOL_LIMIT;
// Pages are committed in this unit as the block grows.
inline constexpr std::uint32_t kPoolPage = 4096;
// Area sizes of the pool prefix and the pool name.
inline constexpr std::uint32_t kPoolPrefixArea = 8;
inline constexpr std::uint32_t kPoolNameArea = 28;

// ---- Records ---------------------------------------------------------------------------

static_assert(sizeof(ProductPaths) == 258);
static_assert(__builtin_offsetof(ProductPaths, WorkPath) == 129);

// ---- Variable access -------------------------------------------------------------------

// The size the exits read a variable with: a value of up to 254 characters arrives whole.
inline constexpr std::uint32_t kExitValueLimit = TOVIX_VALUE_SIZE;
static_assert(kExitValueLimit + 1 == TOVIX_VALUE_AREA);

// Reads `name` as the exits do, with kExitValueLimit, into a 256-byte area. True when the
// variable is present (pool or environment) and arrived whole; a value too long to arrive
// whole counts as absent, so that no cut value is ever taken for the real one.
bool QueryWholeVariable(const char* name, char (&area)[256]);

// ---- Pool internals (used by the variable access, the host tool and the tests) ---------
// `extent` is the committed part of the block: no operation reads at or past it.

// The pool prefix and its NUL, into an area of kPoolPrefixArea bytes.
void QueryPoolPrefix(char* area);

// The pool name, "\SHAREMEM\VARS" and the prefix, into an area of kPoolNameArea bytes.
void FormPoolName(char* area);

// Opens the pool region `poolName` with read and write access: its block, or nullptr when
// it cannot be opened (there is none, or what stands at its name is no region of the user's).
unsigned char* OpenPool(const char* poolName);

// Makes the pool region `poolName`, commits its first page and lays the empty block in it.
// Returns 1 and the block, or 0 when the region could not be made. When the first page
// cannot be committed the region stays without a block (its extent is 0).
std::int32_t CreatePool(const char* poolName, unsigned char** block);

// How OpenOrCreatePool came by the pool.
inline constexpr std::int32_t kPoolNotHeld = 0;
inline constexpr std::int32_t kPoolOpened = 1;
inline constexpr std::int32_t kPoolCreated = 2; // this process keeps it until it ends

// Opens the pool region `poolName` with read and write access or, when that fails, makes it
// (CreatePool); a make that fails, as when another process made the pool meanwhile, is
// followed by one more open. Gives the block, or kPoolNotHeld when none of the three
// worked, with the last open's answer (an errno value) in *openAnswer when asked for.
// With `createFault`, the region's recorded fault is cleared before the make, and a pool
// made here gets in *createFault what the make alone met (ShmLastFailure: why a pool made
// without its first page holds no block; empty when nothing went wrong). Without it, the
// recorded fault is left as the three calls leave it.
std::int32_t OpenOrCreatePool(const char* poolName, unsigned char** block,
                              int* openAnswer = nullptr, std::string* createFault = nullptr);

// The committed extent of the pool at `block`, at most kPoolLimit; 0 when not committed.
std::uint32_t QueryPoolExtent(const unsigned char* block);

// Block length through the end mark: 2 for the empty block, else i + 2 for the smallest
// i >= 1 at which bytes i and i+1 are both NUL. 0 when no end mark lies inside `extent`.
std::uint32_t QueryPoolLength(const unsigned char* block, std::uint32_t extent);

// The entry of the upper-case `name`: 1 and its first byte in *entry, or 0. A match is the
// whole name followed by '='. 0 also when the walk reaches `extent` without an end mark.
std::int32_t FindPoolEntry(const char* name, const unsigned char* block, std::uint32_t extent,
                           const unsigned char** entry);

// Removes the entry of the upper-case `name` from a block of `length` bytes (its
// QueryPoolLength). Returns 1 when an entry was removed, 0 when the name had none, or when
// the block no longer ends at `length` (changed meanwhile): nothing is changed then.
std::int32_t DeletePoolEntry(const char* name, unsigned char* block, std::uint32_t length);

// What the block showed when the last SetInstallVar of this thread failed: nothing amiss,
// a block rewritten under it by a program that does not take turns with our writers, or a
// block without an end mark inside its committed pages (a region without any committed
// page shows nothing amiss: the region's own fault tells why).
inline constexpr std::int32_t kPoolSetFine = 0;
inline constexpr std::int32_t kPoolSetRewritten = 1;
inline constexpr std::int32_t kPoolSetNoEndMark = 2;
std::int32_t QueryPoolSetFault();

// The bytes that must be committed from the block's start to hold `total` bytes (rounded
// up to whole pages), or 0 when enough is committed.
std::uint32_t QueryCommitSize(std::uint32_t total, const unsigned char* block);

// The bytes the entry "NAME=value" of a name and a value of these lengths takes in the
// block, its NUL included.
inline constexpr std::uint64_t PoolEntrySize(std::uint64_t nameLength, std::uint64_t valueLength) {
    return nameLength + valueLength + 2;
}

// True when a block of `length` bytes, end mark included, can take `entrySize` bytes more
// and stay within kPoolLimit.
inline constexpr bool PoolHasRoom(std::uint64_t length, std::uint64_t entrySize) {
    return length + entrySize <= kPoolLimit;
}
