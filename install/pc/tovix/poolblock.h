// The pool block's format, as the library's own units walk and change it: packed
// "NAME=value" entries, each ended by a NUL, the last one followed by a second NUL (the end
// mark); the empty block is two NULs.
//
// Every operation is bounded by the extent or length it is given: the block is shared with
// other programs and may hold anything, so a block without an end mark inside its
// committed extent is never read past that extent nor written.
#pragma once

#include <cstdint>

// What one walk of the block tells: where the entry of a name stands, and the block length.
struct PoolScan {
    bool found;
    std::uint32_t entry;  // offset of the entry's first byte, when found
    std::uint32_t length; // QueryPoolLength; 0 when no end mark lies inside the extent
};

// Walks the entries from the block's start as a lookup does, then on to the end mark, so
// that a lookup or a set reads the block once. The key is the upper-case name followed by
// "="; the "=" is compared in place rather than copied into a key.
PoolScan ScanPool(const char* name, const unsigned char* block, std::uint32_t extent);

// True when the end mark that closed a block of `length` bytes is still in its place: the
// last check before bytes are moved, since a program that does not take the change lock
// may rewrite the block at any time.
inline bool EndMarkAt(const unsigned char* block, std::uint32_t length) {
    return length >= 2 && block[length - 2] == 0 && block[length - 1] == 0;
}

// The offset just past the NUL that ends the entry at `entry` in a block of `length`
// bytes, all inside the committed extent; 0 when the block no longer looks as the scan
// found it: no end mark at `length`, or no NUL ending the entry before it.
std::uint32_t EntryEnd(const unsigned char* block, std::uint32_t entry, std::uint32_t length);

// The length of a block of `length` bytes once the entry [entry, next) is gone.
inline std::uint32_t LengthWithout(std::uint32_t entry, std::uint32_t next, std::uint32_t length) {
    const std::uint32_t left = length - (next - entry);
    return left < 2 ? 2 : left;
}

// Removes the entry at `entry` from a block of `length` bytes, all inside the committed
// extent, and gives the new length in *shorter. False, with nothing changed, when the
// block no longer looks as the scan found it (EntryEnd). Every byte read or moved lies in
// [entry, length).
bool RemoveEntry(unsigned char* block, std::uint32_t entry, std::uint32_t length,
                 std::uint32_t* shorter);
