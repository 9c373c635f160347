// Named shared memory: a region of reserved address space, shared between processes by
// name, whose pages are committed from the start onward as its contents grow.
//
// A region is a file named after the region name, mode 0600, owned by the user, in the
// user's private folder (userdir.h, with /dev/shm as the common base), or, when
// TOVIX_SHM_DIR is set, in that folder under a name that also carries the user id.
// Anything else at a region's name (another user's file, a file open to others, a link, a
// folder, a FIFO, a device) is never followed nor blocked on, and never opened as a
// region. Reserving maps the whole size; committing grows the file (and reserves real
// memory for it), never shrinks it. The committed extent follows the file's size, so every
// process sees the same extent; touching memory beyond it faults.
//
// Lifetime: a region lives while any process has access. Access is a shared lock on the
// file, held from allocation or open until release or process end; descriptors are
// close-on-exec, so a child never inherits access by accident. The last process to release
// a region removes its name. A region whose holders all died counts as absent.
//
// Where: with TOVIX_SHM_DIR set, only there (every program a host starts inherits it). Else a
// lookup takes the first live region of the name in the places where the user's objects may
// be (ExistingUserFolders: the runtime folder alone when there is one), without making a
// folder; an allocation fails while one lives in any of them, and makes the new one in the
// first usable place. So a host and everything it starts meet at one region, even when the
// first choice of place changed between them.
//
// Changes: writers take turns through a change lock on the region (an advisory lock of
// its own, independent of the access lock, freed by the kernel when its holder dies) and
// mark the region as being changed while they move its bytes; readers copy what they need
// and keep the copy only when no change began or ended meanwhile (ShmReadWhole). A change
// whose writer died before it ended is undone from the bytes it kept aside in the header
// page; one too large for that leaves the region broken until a writer lays its contents
// anew. None of this touches the region's own bytes beyond putting them back.
//
// The calls that return an int give 0 for success, an errno value, or, from ShmLockChanges
// and ShmReadWhole, kShmChangeInterrupted, which lies outside the range of errno values, so
// no errno is ever taken for it.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kShmRead = 0x1;
inline constexpr std::uint32_t kShmWrite = 0x2;
inline constexpr std::uint32_t kPageCommit = 0x10;
inline constexpr std::uint32_t kPageDefault = 0x400; // the access given at allocation
inline constexpr std::uint32_t kPageFree = 0x4000;   // query: the pages are not committed
inline constexpr std::uint32_t kPageSize = 4096;
inline constexpr int kShmChangeInterrupted = 0x10006; // a writer died in the middle of a change

// `bytes` rounded up to whole pages; `bytes` at most 2^32 - kPageSize, so that it fits.
inline constexpr std::uint32_t RoundUpToPage(std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + kPageSize - 1) & ~std::uint64_t{kPageSize - 1});
}

// Makes the region `name` of `size` bytes (1 to 2^30, rounded up to whole pages), no page
// committed, and gives its address. EINVAL for a size outside that range or a null
// argument; EEXIST when a live region of that name exists, or when anything that is not a
// region file of the user's stands at the name where the region would be made; a stale one
// (all holders died) is replaced.
int ShmAllocate(const char* name, std::uint32_t size, std::uint32_t flags, void** base);

// Opens the live region `name` and gives its address in this process. ENOENT when there is
// none (or only a stale one); EACCES when what stands at the name is not the user's own
// private regular file.
int ShmOpen(const char* name, std::uint32_t access, void** base);

// Sets `bytes` bytes of pages from `address` (inside a region of this process):
// kPageDefault | kPageCommit commits them, growing the committed extent to cover them
// (ENOSPC or EFBIG when the memory cannot be had; nothing is committed then);
// kPageDefault alone succeeds only for pages that are committed already (ENOMEM otherwise).
// EINVAL for pages that do not lie inside one region of this process.
int ShmSetPages(void* address, std::uint32_t bytes, std::uint32_t flags);

// The run of pages from `address` that share the first page's state, at most `*size`
// bytes: `*size` becomes its length and `*flags` kPageDefault | kPageCommit for committed
// pages, kPageFree for uncommitted ones.
int ShmQueryPages(const void* address, std::uint32_t* size, std::uint32_t* flags);

// Ends this process's access to the region at `base`. The last holder removes the name.
int ShmRelease(void* base);

// Takes the region's change lock, waiting a few seconds at most for another writer. 0: the
// lock is held and the region is whole (put back first when a writer died mid-change with
// its bytes kept aside). kShmChangeInterrupted: the lock is held, but the last change never
// ended and cannot be undone, so the bytes are not to be trusted; the caller either lays them
// all anew or lets go with ShmUnlockChanges. ETIMEDOUT when another writer kept the lock
// too long, else the errno of the lock call, or EINVAL when `base` is not the start of a
// region of this process; the lock is not held then. Every result but 0 and EINVAL is
// recorded (ShmLastFailure).
int ShmLockChanges(void* base);

// The most bytes a change can keep aside for its undoing (ShmMarkChanging).
inline constexpr std::uint32_t kShmUndoLimit = 3968;

// Marks the region as being changed: from here until ShmEndChange, readers take no copy.
// Only while the change lock is held. With `undo` (1 to kShmUndoLimit, inside the committed
// pages), the region's first `undo` bytes are kept aside first: when the writer dies before
// ShmEndChange, the next ShmLockChanges puts them back and the region is whole again; a
// change that kept nothing aside leaves the region broken.
void ShmMarkChanging(void* base, std::uint32_t undo = 0);

// Marks the region whole again (when it was marked) and lets the change lock go.
void ShmEndChange(void* base);

// Lets the change lock go and leaves the mark as it is (a broken region stays broken).
void ShmUnlockChanges(void* base);

// What ShmReadWhole hands its reader: `extent` bytes from `bytes` to read, as they stand.
using ShmReader = void (*)(void* context, const unsigned char* bytes, std::uint32_t extent);

// Calls `read` until one call ran while nobody changed the region: 0 then, with the copy
// `read` made. `read` gets the region's committed pages; while a change that kept the
// region's first bytes aside (ShmMarkChanging) is under way, it gets those bytes instead,
// the region as it was before the change, so that a writer stopped in its change holds up
// no reader. A reader that keeps meeting changes that kept nothing aside waits for the
// change lock (5 seconds at most, by the monotonic clock) and reads once more under it; a
// reader with write access puts back a change whose writer died, as ShmLockChanges does.
// kShmChangeInterrupted when the region is broken; ETIMEDOUT when the lock could not be had
// in time, or the errno of the lock call; EINVAL for an address outside the regions of this
// process or a null `read`. `read`'s copy is worthless then. `read` may run several times
// and must only read the bytes it is handed.
int ShmReadWhole(const void* base, ShmReader read, void* context);

// Says what the last fault of the calls above in this thread was, as one line for a
// person: the step, the file or folder concerned, and the cause ("committing 8192 bytes of
// /dev/shm/tovix-1000/shm.X: posix_fallocate: No space left on device", "... is a FIFO, not
// a region file of this user"). The ordinary answers "no such region" (ShmOpen) and "a live
// region has that name" (ShmAllocate) are no faults and leave it as it was. Empty when no
// fault happened since ShmClearFailure.
const char* ShmLastFailure();
void ShmClearFailure();
