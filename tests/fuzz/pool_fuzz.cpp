// The pool block operations over a block whose bytes are the input.
//
// The block is a heap copy of exactly the input's size, and that size is its committed
// extent, so any read or write past the extent is caught. Names come from a table and from
// the block's own first bytes (the name of its first entry). Checked: the block length
// ends in its end mark inside the extent; a found entry lies inside the block, before its
// end mark, starts an entry and carries the name and "="; a delete removes exactly that
// entry and leaves everything else in place, whether it is given the block's length or
// its whole extent; a name without an entry leaves the block untouched.
#include "instvar.h"

#include "fuzz_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kNames[] = {"A", "AB", "KPXIWORKDIR", "KPXIOWNER", "", "="};

// The name of the block's first entry: its bytes up to "=" or NUL, at most 64 of them.
std::string FirstName(const std::uint8_t* data, std::size_t size) {
    std::string name;
    for (std::size_t i = 0; i < size && i < 64 && data[i] != '=' && data[i] != 0; ++i) {
        name += static_cast<char>(data[i]);
    }
    return name;
}

// The length a block must have: 2 for the empty block, else i + 2 for the first i >= 1
// with bytes i and i + 1 both NUL; 0 without such a pair inside the extent.
std::uint32_t ModelLength(const std::uint8_t* block, std::uint32_t extent) {
    if (extent < 2) {
        return 0;
    }
    if (block[0] == 0 && block[1] == 0) {
        return 2;
    }
    for (std::uint32_t i = 1; i + 1 < extent; ++i) {
        if (block[i] == 0 && block[i + 1] == 0) {
            return i + 2;
        }
    }
    return 0;
}

void CheckName(const std::string& name, const std::uint8_t* data, std::uint32_t extent,
               std::uint32_t length) {
    std::vector<unsigned char> block(data, data + extent);
    const unsigned char* entry = nullptr;
    const std::int32_t found = FindPoolEntry(name.c_str(), block.data(), extent, &entry);
    FUZZ_CHECK(found == 0 || found == 1);
    std::uint32_t at = 0;
    std::uint32_t size = 0; // the entry's bytes, its NUL included
    if (found == 1) {
        FUZZ_CHECK(entry >= block.data() && entry < block.data() + extent);
        at = static_cast<std::uint32_t>(entry - block.data());
        FUZZ_CHECK(at == 0 || block[at - 1] == 0);
        FUZZ_CHECK(at + name.size() < extent);
        FUZZ_CHECK(std::memcmp(entry, name.data(), name.size()) == 0);
        FUZZ_CHECK(entry[name.size()] == '=');
        FUZZ_CHECK(length == 0 || at + name.size() < length);
        const void* nul = std::memchr(entry, 0, extent - at);
        size = nul != nullptr
                   ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - entry) + 1
                   : 0;
        FUZZ_CHECK(length == 0 || (size != 0 && at + size < length));
    }
    FUZZ_CHECK(std::memcmp(block.data(), data, extent) == 0); // a lookup writes nothing

    // Deleting with the block's length, and with its whole extent: the same outcome.
    std::vector<unsigned char> byExtent(data, data + extent);
    const std::int32_t deletedByExtent = DeletePoolEntry(name.c_str(), byExtent.data(), extent);
    if (length == 0) {
        // No end mark: nothing is removed, nothing is written.
        FUZZ_CHECK(deletedByExtent == 0);
        FUZZ_CHECK(std::memcmp(byExtent.data(), data, extent) == 0);
        return;
    }
    const std::int32_t deleted = DeletePoolEntry(name.c_str(), block.data(), length);
    FUZZ_CHECK(deleted == found);
    FUZZ_CHECK(deletedByExtent == found);
    FUZZ_CHECK(block == byExtent);
    if (found == 0) {
        FUZZ_CHECK(std::memcmp(block.data(), data, extent) == 0);
        return;
    }
    // Before the entry: unchanged. From it on: the rest of the block through its end mark.
    FUZZ_CHECK(std::memcmp(block.data(), data, at) == 0);
    const std::uint32_t rest = length - (at + size);
    FUZZ_CHECK(std::memcmp(block.data() + at, data + at + size, rest) == 0);
    const std::uint32_t shorter = length - size;
    FUZZ_CHECK(ModelLength(block.data(), extent) == (shorter < 2 ? 2 : shorter));
    FUZZ_CHECK(QueryPoolLength(block.data(), extent) == (shorter < 2 ? 2 : shorter));
    // Behind the new end mark, only the byte that closes a block whose last entry went may
    // have changed; nothing at or past the old length.
    FUZZ_CHECK(std::memcmp(block.data() + length, data + length, extent - length) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kPoolLimit) {
        return 0;
    }
    if (size == 0) {
        // No committed byte: nothing is read, nothing is found.
        unsigned char none = 0;
        const unsigned char* entry = nullptr;
        FUZZ_CHECK(QueryPoolLength(&none, 0) == 0);
        FUZZ_CHECK(FindPoolEntry("A", &none, 0, &entry) == 0);
        FUZZ_CHECK(DeletePoolEntry("A", &none, 0) == 0);
        return 0;
    }
    const auto extent = static_cast<std::uint32_t>(size);
    // The block is read from a heap copy of exactly its extent: a read past it is caught.
    const std::vector<unsigned char> copy(data, data + size);
    const std::uint32_t length = QueryPoolLength(copy.data(), extent);
    FUZZ_CHECK(length == ModelLength(copy.data(), extent));
    FUZZ_CHECK(length <= extent);

    for (const char* name : kNames) {
        CheckName(name, copy.data(), extent, length);
    }
    CheckName(FirstName(data, size), copy.data(), extent, length);
    return 0;
}
