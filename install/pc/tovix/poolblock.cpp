// The pool block's format: finding the end mark and the entry of a name, and removing an
// entry, every scan bounded by the extent or length it is given (poolblock.h).
#include "poolblock.h"

#include "instvar.h"

#include <cstring>

namespace {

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

} // namespace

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

std::uint32_t EntryEnd(const unsigned char* block, std::uint32_t entry, std::uint32_t length) {
    if (entry + 2 > length || !EndMarkAt(block, length)) {
        return 0;
    }
    const auto* nul =
        static_cast<const unsigned char*>(std::memchr(block + entry, 0, length - 1 - entry));
    return nul != nullptr ? static_cast<std::uint32_t>(nul - block) + 1 : 0;
}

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
