// Installer variables: the lookup and the set of a variable (pool first, then the
// environment), and the turn the library's calls take in one process.
//
// Our writers take turns through the region's change lock and mark the region while they
// move bytes; a lookup copies the value out and keeps it only when no change ran meanwhile
// (sharedmem.h). Callers take no lock of their own. A region whose last change never ended
// (its writer was killed in the middle) counts as no pool until a host lays its block anew.
#include "instvar.h"

#include "callturn.h"
#include "environment.h"
#include "poolblock.h"
#include "sharedmem.h"

#include <cstdlib>
#include <cstring>

std::recursive_mutex& CallTurn() {
    static std::recursive_mutex turn;
    return turn;
}

bool ArrivedWhole(const char* area, std::uint32_t size) {
    return std::memchr(area, 0, size) != nullptr;
}

namespace {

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

// The environment's answer: TOVIX_FOUND_IN_ENVIRONMENT and the value, or TOVIX_NOT_FOUND
// with the empty value and a size of 0.
std::int32_t QueryEnvironment(const char* upperName, char* value, std::uint32_t* size) {
    const char* text = EnvironmentLookup(upperName);
    if (text != nullptr) {
        Deliver(text, std::strlen(text), value, size);
        return TOVIX_FOUND_IN_ENVIRONMENT;
    }
    if (*size > 0) {
        value[0] = '\0';
    }
    *size = 0;
    return TOVIX_NOT_FOUND;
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

std::int32_t QueryInstallVar(const char* name, char* value, std::uint32_t* size) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (name == nullptr || value == nullptr || size == nullptr) {
        return TOVIX_NOT_FOUND;
    }
    char* upper = UpperCopy(name);
    if (upper == nullptr) {
        return TOVIX_NOT_FOUND;
    }
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    std::int32_t result = TOVIX_NOT_FOUND;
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
            result = -1; // no memory: the area and size stay untouched
        } else if (whole && copy.found) {
            Deliver(copy.text, copy.length, value, size);
            result = TOVIX_FOUND_IN_POOL;
        } else {
            result = QueryEnvironment(upper, value, size);
        }
        ShmRelease(block);
    }
    std::free(upper);
    return result < 0 ? TOVIX_NOT_FOUND : result;
}

std::int32_t SetInstallVar(const char* name, const char* value) {
    const std::lock_guard<std::recursive_mutex> turn(CallTurn());
    if (name == nullptr) {
        return 0;
    }
    g_setFault = kPoolSetFine;
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    unsigned char* block = nullptr;
    const std::int32_t held = OpenOrCreatePool(poolName, &block);
    if (held == kPoolNotHeld) {
        return 0; // neither made nor, made by a newcomer meanwhile, opened
    }
    const bool created = held == kPoolCreated;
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
        e = PoolEntrySize(nameLength, valueLength);
        const std::uint64_t total = old + e;
        if (PoolHasRoom(old, e) &&
            (entry = static_cast<unsigned char*>(std::calloc(e, 1))) != nullptr) {
            std::memcpy(entry, upper, nameLength);
            entry[nameLength] = '=';
            std::memcpy(entry + nameLength + 1, value, valueLength);
            const std::uint32_t need = QueryCommitSize(static_cast<std::uint32_t>(total), block);
            int answer = 0;
            if (need != 0) {
                const std::uint32_t start = RoundUpToPage(old);
                answer = ShmSetPages(block + start, need - start, kPageDefault | kPageCommit);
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
    return QueryInstallVar(name, area, &size) != TOVIX_NOT_FOUND && ArrivedWhole(area, size);
}
