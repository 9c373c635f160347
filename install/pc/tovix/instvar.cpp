// Installer variables: the variable pool, its lookup and update, and the context queries.
//
// The pool block is shared with other programs and may hold anything: every scan is
// bounded by the block's committed extent, and a block without an end mark inside it is
// never read past that extent nor written.
//
// Our writers take turns through the region's change lock and mark the region while they
// move bytes; a lookup copies the value out and keeps it only when no change ran meanwhile
// (sharedmem.h). Callers take no lock of their own. A region whose last change never ended
// (its writer was killed in the middle) counts as no pool until a host lays its block anew.
#include "instvar.h"

#include "environment.h"
#include "profile.h"
#include "sharedmem.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace {

// The calls of one process share its open regions, the spare mapping and the failure texts
// below them: they take turns, one call at a time per process (a call made from inside
// another, as the context queries make them, goes on). Between processes, the pool's own
// change lock does the same for writers.
std::recursive_mutex& CallTurn() {
    static std::recursive_mutex turn;
    return turn;
}

} // namespace

namespace {

// The prefix sits in the constant data behind its tag, where a tool can find and patch it.
const char kPrefixText[] = "KPXPREFIX:KPX";
constexpr std::size_t kPrefixTag = 10; // strlen("KPXPREFIX:")
const char kRegionBase[] = "\\SHAREMEM\\VARS";

// The pool's pages are the region's pages.
static_assert(kPoolPage == kPageSize);

// A heap copy of `name` with "a" to "z" made upper case; nullptr when memory is short.
char* UpperCopy(const char* name) {
    std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) {
        for (std::size_t i = 0; i <= length; ++i) {
            char c = name[i];
            copy[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
        }
    }
    return copy;
}

// Copies the value and its NUL when they fit *size bytes (*size becomes their count), else
// exactly *size bytes of it, without a NUL and with *size unchanged.
void Deliver(const char* text, std::size_t length, char* area, std::uint32_t* size) {
    if (length + 1 <= *size) {
        std::memcpy(area, text, length + 1);
        *size = static_cast<std::uint32_t>(length + 1);
    } else {
        std::memcpy(area, text, *size);
    }
}

// The environment's answer: 2 and the value, or 0 with the empty value and a size of 0.
std::int32_t QueryEnvironment(const char* upperName, char* value, std::uint32_t* size) {
    const char* text = EnvironmentLookup(upperName);
    if (text != nullptr) {
        Deliver(text, std::strlen(text), value, size);
        return 2;
    }
    if (*size > 0) {
        value[0] = '\0';
    }
    *size = 0;
    return 0;
}

// First index i >= from with bytes i and i+1 both NUL, plus 2; 0 when none inside extent.
std::uint32_t EndAfter(const unsigned char* block, std::uint32_t extent, std::uint32_t from) {
    std::uint32_t at = from;
    while (at + 1 < extent) {
        const void* nul = std::memchr(block + at, 0, extent - 1 - at);
        if (nul == nullptr) {
            return 0;
        }
        at = static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - block);
        if (block[at + 1] == 0) {
            return at + 2;
        }
        at += 2; // block[at + 1] is not NUL, so no pair can start there
    }
    return 0;
}

// True when `area` of `size` bytes holds a NUL, that is, a value that arrived whole.
bool ArrivedWhole(const char* area, std::uint32_t size) {
    return std::memchr(area, 0, size) != nullptr;
}

// Opens the pool with read and write access: the block, or nullptr when it is not there.
unsigned char* OpenPool(const char* poolName) {
    void* base = nullptr;
    return ShmOpen(poolName, kShmRead | kShmWrite, &base) == 0 ? static_cast<unsigned char*>(base)
                                                               : nullptr;
}

// What one walk of the block tells: where the entry of a name stands, and the block length.
struct PoolScan {
    bool found;
    std::uint32_t entry;  // offset of the entry's first byte, when found
    std::uint32_t length; // QueryPoolLength; 0 when no end mark lies inside the extent
};

// Walks the entries from the block's start as a lookup does, then on to the end mark, so
// that a lookup or a set reads the block once. The key is the upper-case name followed by
// "="; the "=" is compared in place rather than copied into a key.
PoolScan ScanPool(const char* name, const unsigned char* block, std::uint32_t extent) {
    PoolScan scan = {false, 0, 0};
    if (extent < 2) {
        return scan;
    }
    if (block[0] == 0 && block[1] == 0) {
        scan.length = 2;
        return scan;
    }
    const std::size_t nameLength = std::strlen(name);
    std::uint32_t at = 0;
    for (;;) {
        // The candidate starts here, or past the NUL that ended the previous entry.
        const std::uint32_t candidate = block[at] == 0 ? at + 1 : at;
        if (candidate + nameLength < extent &&
            std::memcmp(block + candidate, name, nameLength) == 0 &&
            block[candidate + nameLength] == '=') {
            scan.found = true;
            scan.entry = candidate;
            scan.length = EndAfter(block, extent, candidate);
            return scan;
        }
        const void* nul = std::memchr(block + candidate, 0, extent - candidate);
        if (nul == nullptr) {
            return scan;
        }
        at = static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - block);
        if (at + 1 >= extent) {
            return scan;
        }
        if (block[at + 1] == 0) {
            scan.length = at + 2;
            return scan;
        }
    }
}

// True when the end mark that closed a block of `length` bytes is still in its place: the
// last check before bytes are moved, since a program that does not take the change lock
// may rewrite the block at any time.
bool EndMarkAt(const unsigned char* block, std::uint32_t length) {
    return length >= 2 && block[length - 2] == 0 && block[length - 1] == 0;
}

// The offset just past the NUL that ends the entry at `entry` in a block of `length`
// bytes, all inside the committed extent; 0 when the block no longer looks as the scan
// found it: no end mark at `length`, or no NUL ending the entry before it.
std::uint32_t EntryEnd(const unsigned char* block, std::uint32_t entry, std::uint32_t length) {
    if (entry + 2 > length || !EndMarkAt(block, length)) {
        return 0;
    }
    const auto* nul =
        static_cast<const unsigned char*>(std::memchr(block + entry, 0, length - 1 - entry));
    return nul != nullptr ? static_cast<std::uint32_t>(nul - block) + 1 : 0;
}

// The length of a block of `length` bytes once the entry [entry, next) is gone.
std::uint32_t LengthWithout(std::uint32_t entry, std::uint32_t next, std::uint32_t length) {
    const std::uint32_t left = length - (next - entry);
    return left < 2 ? 2 : left;
}

// Removes the entry at `entry` from a block of `length` bytes, all inside the committed
// extent, and gives the new length in *shorter. False, with nothing changed, when the
// block no longer looks as the scan found it (EntryEnd). Every byte read or moved lies in
// [entry, length).
bool RemoveEntry(unsigned char* block, std::uint32_t entry, std::uint32_t length,
                 std::uint32_t* shorter) {
    const std::uint32_t next = EntryEnd(block, entry, length);
    if (next == 0) {
        return false;
    }
    const std::uint32_t rest = length - next;
    std::memmove(block + entry, block + next, rest);
    if (rest == 1) {
        block[entry + 1] = 0; // only the end mark moved: keep the block closed by two NULs
    }
    *shorter = LengthWithout(entry, next, length);
    return true;
}

// A lookup's copy of a value, taken while no writer changes the block: the scan and the
// copy run again until one ran on a whole block. Values up to the inline area's size need
// no heap.
struct ValueCopy {
    const unsigned char* block;
    const char* name;         // upper case
    std::uint32_t wanted;     // the caller's size: more is never delivered
    bool found = false;       // the entry and its value's NUL lie inside the extent
    bool noMemory = false;    // the value needed a heap area that could not be had
    std::uint32_t length = 0; // the value's length, NUL not counted
    char* text = inline_;     // `copied` bytes of the value
    std::uint32_t capacity = sizeof inline_;
    char inline_[256];

    ValueCopy(const unsigned char* block, const char* name, std::uint32_t wanted)
        : block(block), name(name), wanted(wanted) {}
    ValueCopy(const ValueCopy&) = delete;
    ValueCopy& operator=(const ValueCopy&) = delete;
    ~ValueCopy() {
        if (text != inline_) {
            std::free(text);
        }
    }
};

void CopyValue(void* context, const unsigned char* bytes, std::uint32_t extent) {
    ValueCopy& copy = *static_cast<ValueCopy*>(context);
    copy.found = false;
    copy.noMemory = false;
    // The bytes and extent of this try: a change may have committed more pages since the
    // last one, or be under way (the block as it was before it, then).
    copy.block = bytes;
    extent = extent < kPoolLimit ? extent : kPoolLimit; // as QueryPoolExtent reads it
    const PoolScan scan = ScanPool(copy.name, copy.block, extent);
    const std::uint32_t start = static_cast<std::uint32_t>(scan.entry + std::strlen(copy.name) + 1);
    // The value's NUL is searched for inside the extent only: the bytes may be in motion.
    const void* end = scan.found && scan.length != 0 && start < extent
                          ? std::memchr(copy.block + start, 0, extent - start)
                          : nullptr;
    if (end == nullptr) {
        return;
    }
    const auto length =
        static_cast<std::uint32_t>(static_cast<const unsigned char*>(end) - (copy.block + start));
    const std::uint32_t count = length < copy.wanted ? length + 1 : copy.wanted;
    if (count > copy.capacity) {
        char* larger = static_cast<char*>(std::malloc(count));
        if (larger == nullptr) {
            copy.noMemory = true;
            return;
        }
        if (copy.text != copy.inline_) {
            std::free(copy.text);
        }
        copy.text = larger;
        copy.capacity = count;
    }
    std::memcpy(copy.text, copy.block + start, count);
    copy.length = length;
    copy.found = true;
}

// What the last SetInstallVar of this thread found amiss in the block (QueryPoolSetFault).
thread_local std::int32_t g_setFault = kPoolSetFine;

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

std::uint32_t QueryPoolExtent(const unsigned char* block) {
    std::uint32_t size = kPoolLimit;
    std::uint32_t flags = 0;
    if (ShmQueryPages(block, &size, &flags) != 0 || (flags & kPageCommit) == 0) {
        return 0;
    }
    return size;
}

std::uint32_t QueryPoolLength(const unsigned char* block, std::uint32_t extent) {
    if (extent < 2) {
        return 0;
    }
    if (block[0] == 0 && block[1] == 0) {
        return 2;
    }
    return EndAfter(block, extent, 1);
}

std::int32_t FindPoolEntry(const char* name, const unsigned char* block, std::uint32_t extent,
                           const unsigned char** entry) {
    const PoolScan scan = ScanPool(name, block, extent);
    if (scan.found) {
        *entry = block + scan.entry;
    }
    return scan.found ? 1 : 0;
}

std::int32_t DeletePoolEntry(const char* name, unsigned char* block, std::uint32_t length) {
    const PoolScan scan = ScanPool(name, block, length);
    std::uint32_t shorter = 0;
    return scan.found && scan.length != 0 && RemoveEntry(block, scan.entry, scan.length, &shorter)
               ? 1
               : 0;
}

std::uint32_t QueryCommitSize(std::uint32_t total, const unsigned char* block) {
    std::uint32_t size = kPoolLimit;
    std::uint32_t flags = 0;
    ShmQueryPages(block, &size, &flags);
    const std::uint32_t have = (flags & kPageCommit) != 0 ? RoundUpToPage(size) : 0;
    const std::uint32_t need = RoundUpToPage(total);
    return need > have ? need : 0;
}

std::int32_t QueryInstallVar(const char* name, char* value, std::uint32_t* size) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (name == nullptr || value == nullptr || size == nullptr) {
        return 0;
    }
    char* upper = UpperCopy(name);
    if (upper == nullptr) {
        return 0;
    }
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    std::int32_t result = 0;
    unsigned char* block = OpenPool(poolName);
    if (block == nullptr) {
        result = QueryEnvironment(upper, value, size);
    } else {
        // Deliver only from a block whose end mark lies inside its committed pages, copied
        // while no writer changed it; a block without one, or one whose last change never
        // ended, counts as no pool at all.
        ValueCopy copy(block, upper, *size);
        const bool whole = ShmReadWhole(block, CopyValue, &copy) == 0;
        if (whole && copy.noMemory) {
            result = -1;
        } else if (whole && copy.found) {
            Deliver(copy.text, copy.length, value, size);
            result = 1;
        } else {
            result = QueryEnvironment(upper, value, size);
        }
        ShmRelease(block);
    }
    std::free(upper);
    return result < 0 ? 0 : result;
}

std::int32_t SetInstallVar(const char* name, const char* value) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (name == nullptr) {
        return 0;
    }
    g_setFault = kPoolSetFine;
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    bool created = false;
    unsigned char* block = OpenPool(poolName);
    if (block == nullptr) {
        if (CreatePool(poolName, &block) == 1) {
            created = true;
        } else if ((block = OpenPool(poolName)) == nullptr) {
            return 0; // neither made nor, made by a newcomer meanwhile, opened
        }
    }
    char* upper = UpperCopy(name);
    if (upper == nullptr) {
        if (!created) {
            ShmRelease(block);
        }
        return 0;
    }
    std::int32_t result = 0;
    const int locked = ShmLockChanges(block);
    if (locked != 0) {
        if (locked == kShmChangeInterrupted) {
            ShmUnlockChanges(block); // a broken block is left for a host to lay anew
        }
        std::free(upper);
        if (!created) {
            ShmRelease(block);
        }
        return 0;
    }
    // A block without an end mark inside its pages is left as it is. Everything the change
    // needs is worked out, and the pages committed, before the first byte moves, so that
    // the bytes are in motion for as short a time as can be.
    const std::uint32_t extent = QueryPoolExtent(block);
    const PoolScan scan = ScanPool(upper, block, extent);
    std::uint32_t old = scan.length;
    if (scan.length == 0) {
        // Without a committed page the region's own fault tells why.
        g_setFault = extent != 0 ? kPoolSetNoEndMark : kPoolSetFine;
    } else if (scan.found) {
        const std::uint32_t next = EntryEnd(block, scan.entry, scan.length);
        old = next != 0 ? LengthWithout(scan.entry, next, scan.length) : 0;
        g_setFault = next == 0 ? kPoolSetRewritten : kPoolSetFine;
    }
    unsigned char* entry = nullptr;
    std::uint64_t e = 0;
    bool insert = false; // the new entry goes in once the old one is out
    if (old != 0 && value != nullptr) {
        const std::size_t nameLength = std::strlen(upper);
        const std::size_t valueLength = std::strlen(value);
        e = std::uint64_t{nameLength} + valueLength + 2;
        const std::uint64_t total = old + e;
        if (total <= kPoolLimit &&
            (entry = static_cast<unsigned char*>(std::calloc(e, 1))) != nullptr) {
            std::memcpy(entry, upper, nameLength);
            entry[nameLength] = '=';
            std::memcpy(entry + nameLength + 1, value, valueLength);
            const std::uint32_t need = QueryCommitSize(static_cast<std::uint32_t>(total), block);
            int answer = 0;
            if (need != 0) {
                const std::uint32_t start = RoundUpToPage(old);
                answer = ShmSetPages(block + start, need - start, kPageDefault | kPageCommit);
                if (answer == kShmAccessDenied) {
                    answer = ShmSetPages(block + start, need - start, kPageDefault);
                }
            }
            insert = answer == 0;
        }
    }
    if (old != 0 && !scan.found && !insert) {
        // Nothing to move: a delete of a name without an entry, or a set that failed first.
        result = value == nullptr ? 1 : 0;
        ShmUnlockChanges(block);
    } else if (old != 0) {
        // Keeps the block as it stands aside (when small enough), so that a kill in the middle
        // of the move can be undone by the next writer or reader.
        ShmMarkChanging(block, scan.length);
        std::uint32_t shorter = old;
        const bool removed = !scan.found || RemoveEntry(block, scan.entry, scan.length, &shorter);
        if (removed && value == nullptr) {
            result = 1;
        } else if (removed && insert) {
            // The end mark must still stand where the scan put it: only a program outside
            // the change lock can have moved it, and then the block is not what was
            // measured. Both ranges lie inside the committed pages.
            if (EndMarkAt(block, old)) {
                // Move the old block up, end mark included, and put the new entry first.
                std::memmove(block + e, block, old);
                std::memcpy(block, entry, e);
                result = 1;
            } else {
                g_setFault = kPoolSetRewritten;
            }
        } else if (!removed) {
            g_setFault = kPoolSetRewritten;
        }
        ShmEndChange(block);
    } else {
        ShmUnlockChanges(block);
    }
    std::free(entry);
    std::free(upper);
    if (!created) {
        ShmRelease(block);
    }
    return result;
}

std::int32_t QueryPoolSetFault() {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    return g_setFault;
}

bool QueryWholeVariable(const char* name, char (&area)[256]) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    std::uint32_t size = kExitValueLimit;
    return QueryInstallVar(name, area, &size) != 0 && ArrivedWhole(area, size);
}

std::uint32_t QueryOwnerWindow() {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    char area[50];
    std::uint32_t size = sizeof area;
    if (QueryInstallVar("KPXIOWNER", area, &size) == 0 || !ArrivedWhole(area, size)) {
        return 0;
    }
    std::uint32_t handle = 0;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(area); *at; ++at) {
        handle = handle * 10u + (static_cast<std::uint32_t>(*at) - 48u);
    }
    return handle;
}

std::int32_t SetDisableFlag(const char* answer) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (answer == nullptr) {
        return 0;
    }
    static const char kYes[] = "yes";
    std::size_t i = 0;
    for (;; ++i) {
        char c = answer[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
        if (c != kYes[i] || c == '\0') {
            break;
        }
    }
    const bool yes = answer[i] == '\0' && kYes[i] == '\0';
    SetInstallVar("KPXIDISABLE", yes ? "TRUE" : "FALSE");
    return yes ? 1 : 0;
}

namespace {

// Reads `key` of `application` into a 256-byte area; a value too long for it reads as
// absent, so that no cut text is taken for the real one.
void ReadCatalogueText(ProfileHandle profile, const char* application, const char* key,
                       char (&area)[256]) {
    area[0] = '\0';
    if (ProfileQueryText(profile, application, key, nullptr, area, sizeof area) >= sizeof area) {
        area[0] = '\0';
    }
}

// Copies a non-empty value into a record field when it fits there with its NUL; a value
// that does not fit leaves the field as it was.
template <std::size_t N> void FillField(char (&field)[N], const char (&text)[256]) {
    std::size_t length = std::strlen(text);
    if (length > 0 && length < N) {
        std::memcpy(field, text, length + 1);
    }
}

} // namespace

std::int32_t QueryInstalledProduct(const char* product, const char* part2, const char* part3,
                                   ProductPaths* paths) {
    if (product == nullptr || part2 == nullptr || part3 == nullptr || paths == nullptr) {
        return 0;
    }
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    char path[256] = "";
    char application[256] = "";
    char text[256] = "";
    std::uint32_t size = sizeof path;
    QueryInstallVar("KPXINIFILENAME", path, &size);
    if (!ArrivedWhole(path, sizeof path)) {
        path[0] = '\0'; // too long to be the real name: as if absent
    }
    const std::size_t lengths[] = {std::strlen(product), std::strlen(part2), std::strlen(part3)};
    if (8 + lengths[0] + 1 + lengths[1] + 1 + lengths[2] >= sizeof application) {
        return 0; // a name that does not fit names no product of the catalogue
    }
    char* at = application;
    for (const char* piece : {"KPXINST_", product, "_", part2, "_", part3}) {
        std::size_t length = std::strlen(piece);
        std::memcpy(at, piece, length);
        at += length;
    }
    *at = '\0';
    ProfileHandle profile = ProfileOpen(path);
    ReadCatalogueText(profile, application, "ApplicationName", text);
    if (std::strcmp(text, product) != 0) {
        ProfileClose(profile);
        return 0;
    }
    ReadCatalogueText(profile, application, "FilePath", text);
    FillField(paths->FilePath, text);
    ReadCatalogueText(profile, application, "WorkPath", text);
    FillField(paths->WorkPath, text);
    ProfileClose(profile);
    return 1;
}
