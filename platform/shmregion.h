// Internal to the shared-memory units (shmregion.cpp, shmplace.cpp, shmchange.cpp), not for
// use elsewhere: the layout of a region file's header page, the regions this process holds,
// the fault record behind ShmLastFailure, and where a region of a name lives. The public
// header is sharedmem.h.
//
// A region is a file in the folder of the user's regions. Its first page is a header that
// records the reserved size and carries the change stamp; the region's bytes follow from
// the second page on, so the committed extent is the file's size less one page. The header
// page is mapped together with the region, just below the address callers get, so the stamp
// is read and written in memory.
#pragma once

#include "descriptor.h"
#include "sharedmem.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shmregion {

constexpr std::uint32_t kHeaderMagic = 0x6d687354; // "Tshm"
constexpr off_t kHeaderSize = kPageSize;
constexpr std::uint32_t kMaxReserve = 1u << 30;

// The start of the header page.
struct Header {
    std::uint32_t magic;
    std::uint32_t reserved;
};
// Where the change stamp lies in the header page, on a cache line of its own; behind it the
// length of the bytes kept aside for undoing the change under way, and from kUndoOffset on
// those bytes (kShmUndoLimit of them at most).
constexpr std::size_t kStampOffset = 64;
constexpr std::size_t kUndoLengthOffset = 68;
constexpr std::size_t kUndoOffset = 128;
static_assert(kUndoOffset + kShmUndoLimit == kPageSize);

// A region this process holds.
struct Region {
    unsigned char* base;
    std::uint32_t reserved;
    int protection;
    UniqueFd fd; // holds the shared lock: the process's access
    std::string path;
};

// The regions this process holds; whatever is still held when the process exits is
// released then.
std::vector<Region>& Regions();

// The held region that `address` lies in, or null.
Region* FindRegion(const void* address);

// The committed extent; 0 when none is committed, or when it cannot be measured (then the
// failure is recorded, so that whoever finds no pages says why).
std::uint32_t CommittedBytes(const Region& region);

// The last fault of this thread, as ShmLastFailure gives it.
extern thread_local std::string lastFailure;

// Records `text` as the last fault and gives `error` back.
int Fail(int error, const std::string& text);

// Where region `name` may live now: the override's file, or its file in each of the user's
// private places that exist, in the rule's order. Nothing is made.
std::vector<std::string> LookupPaths(const char* name);

// Where a new region `name` is made: the override's file, or its file in the first usable
// private place (made when missing). Empty, with the fault recorded and its errno in
// *error, when the user has no usable place.
std::string CreationPath(const char* name, int* error);

} // namespace shmregion
