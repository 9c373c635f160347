// Installer variables: the values through which the installer host tells the exits what it
// is doing, and the context queries built on them. One unit, compiled into every exit.
//
// The host publishes its variables in the variable pool, a named shared block of packed
// "NAME=value" entries, or in the exits' environment; where both hold a name, the pool wins.
#pragma once

#include <cstdint>

// ---- Constants -------------------------------------------------------------------------

// The largest block the pool holds, end mark included.
inline constexpr std::uint32_t kPoolLimit = 1000000;
// Pages are committed in this unit as the block grows.
inline constexpr std::uint32_t kPoolPage = 4096;
// Area sizes of the pool prefix and the pool name.
inline constexpr std::uint32_t kPoolPrefixArea = 8;
inline constexpr std::uint32_t kPoolNameArea = 28;

// ---- Records ---------------------------------------------------------------------------

// The two directories of an installed product, as the host's catalogue profile gives them.
struct ProductPaths {
    char FilePath[129];
    char WorkPath[129];
};
static_assert(sizeof(ProductPaths) == 258);
static_assert(__builtin_offsetof(ProductPaths, WorkPath) == 129);

// ---- Variable access -------------------------------------------------------------------

// Looks `name` (any letter case) up in the pool, then in the environment.
// On entry *size is how many bytes `value` may receive. When found, the value and its NUL
// are copied and *size becomes their count; a value that does not fit arrives cut to *size
// bytes without a NUL and *size stays as it was. When found nowhere, value[0] is NUL and
// *size 0.
// Returns 1 found in the pool, 2 found in the environment, 0 not found, or 0 for a null
// argument or a lack of memory (area and size then untouched). Never creates the pool.
// The value is one that a set wrote: a block in the middle of a change is read again once
// the change is over, and a block whose last change never ended counts as no pool.
std::int32_t QueryInstallVar(const char* name, char* value, std::uint32_t* size);

// Adds or replaces `name` (stored in upper case) with `value` (stored unchanged) as the
// first entry of the pool; a null value deletes the variable. Creates the pool when there
// is none; this process then keeps it until it ends.
// Returns 1 done, 0 failed. A set that fails after the old entry was removed (no memory,
// the block would exceed kPoolLimit, the pages cannot be committed) leaves the variable
// out of the pool. A pool whose block has no end mark is left untouched, and so is one whose
// last change never ended (its writer was killed): the set fails with 0. Sets of all our
// programs take turns; the caller takes no lock. A set that finds the block rewritten by a
// program that does not take turns fails with 0 (QueryPoolSetFault); it may have removed
// the old entry by then, but it never reads or writes outside the committed pages.
std::int32_t SetInstallVar(const char* name, const char* value);

// The size the exits read a variable with: a value of up to 254 characters arrives whole.
inline constexpr std::uint32_t kExitValueLimit = 255;

// Reads `name` as the exits do, with kExitValueLimit, into a 256-byte area. True when the
// variable is present (pool or environment) and arrived whole; a value too long to arrive
// whole counts as absent, so that no cut value is ever taken for the real one.
bool QueryWholeVariable(const char* name, char (&area)[256]);

// ---- Installer context -----------------------------------------------------------------

// The host window that owns the exits' message boxes: KPXIOWNER read as a decimal number
// (each character adds its code minus '0', wrapping), 0 when absent, empty or too long.
std::uint32_t QueryOwnerWindow();

// Sets KPXIDISABLE to "TRUE" when `answer` is "yes" in any letter case, else "FALSE".
// Returns 1 when "TRUE" was meant, else 0 (also for a null answer, which writes nothing).
std::int32_t SetDisableFlag(const char* answer);

// Looks the product KPXINST_<product>_<part2>_<part3> up in the catalogue profile named by
// KPXINIFILENAME (the user's and system's profiles when that cannot be opened). Returns 1
// when its "ApplicationName" equals `product`, and copies its non-empty "FilePath" and
// "WorkPath" into `paths`; a field whose value is absent, empty or too long for the field
// keeps what the caller put there. Returns 0 otherwise, `paths` untouched.
std::int32_t QueryInstalledProduct(const char* product, const char* part2, const char* part3,
                                   ProductPaths* paths);

// ---- Pool internals (used by the variable access, the host tool and the tests) ---------
// `extent` is the committed part of the block: no operation reads at or past it.

// The pool prefix and its NUL, into an area of kPoolPrefixArea bytes.
void QueryPoolPrefix(char* area);

// The pool name, "\SHAREMEM\VARS" and the prefix, into an area of kPoolNameArea bytes.
void FormPoolName(char* area);

// Makes the pool region `poolName`, commits its first page and lays the empty block in it.
// Returns 1 and the block, or 0 when the region could not be made. When the first page
// cannot be committed the region stays without a block (its extent is 0).
std::int32_t CreatePool(const char* poolName, unsigned char** block);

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
