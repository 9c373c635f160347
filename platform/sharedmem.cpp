// Named shared memory on a Linux host.
//
// A region is a file in the folder of the user's regions. Its first page is a header that
// records the reserved size and carries the change stamp; the region's bytes follow from
// the second page on, so the committed extent is the file's size less one page. A file is
// published under its name only when it is complete (made under a temporary name, locked,
// then linked), so whoever finds the name finds a header and a holder.
//
// The header page is mapped together with the region, just below the address callers get,
// so the stamp is read and written in memory. The stamp is even while the region is whole
// and odd while a writer moves its bytes. The change lock is an open-file-description lock
// on the header's first byte: independent of the flock that means access, held per open
// (two opens in one process take turns too) and freed when its holder dies.
#include "sharedmem.h"

#include "descriptor.h"
#include "environment.h"
#include "failure.h"
#include "userdir.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kHeaderMagic = 0x6d687354; // "Tshm"
constexpr off_t kHeaderSize = kPageSize;
constexpr std::uint32_t kMaxReserve = 1u << 30;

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
// How long a writer or a reader waits for the change lock: far longer than any change
// takes, short enough that a stopped writer cannot hold an installation.
constexpr long kChangeLockWaitNs = 5'000'000'000L;
// Copies a reader tries before it waits for the change lock.
constexpr int kOptimisticReads = 4;

struct Region {
    unsigned char* base;
    std::uint32_t reserved;
    int protection;
    UniqueFd fd; // holds the shared lock: the process's access
    std::string path;
};

// The mapping of the region released last, kept for the next open of the same file: a
// process that looks variables up one call at a time then sets up the page tables of a
// full region once, not at every call. A spare mapping holds the file's memory, never
// access: the name still goes as soon as the last holder releases it.
struct SpareMapping {
    unsigned char* base = nullptr;
    std::uint32_t reserved = 0;
    int protection = 0;
    dev_t device = 0;
    ino_t inode = 0;
};
SpareMapping g_spare;

// Unmaps the region at `base` together with its header page.
void Unmap(unsigned char* base, std::uint32_t reserved) {
    munmap(base - kHeaderSize, reserved + static_cast<std::size_t>(kHeaderSize));
}

void DropSpare() {
    if (g_spare.base != nullptr) {
        Unmap(g_spare.base, g_spare.reserved);
        g_spare = SpareMapping();
    }
}

std::vector<Region>& Regions();

void ReleaseAllAtExit() {
    while (!Regions().empty()) {
        ShmRelease(Regions().back().base);
    }
}

std::vector<Region>& Regions() {
    static std::vector<Region>* regions = [] {
        auto* made = new std::vector<Region>(); // never destroyed: released at exit instead
        atexit(ReleaseAllAtExit);
        return made;
    }();
    return *regions;
}

Region* FindRegion(const void* address) {
    const auto* at = static_cast<const unsigned char*>(address);
    for (Region& region : Regions()) {
        if (at >= region.base && at < region.base + region.reserved) {
            return &region;
        }
    }
    return nullptr;
}

// A fault, recorded for ShmLastFailure, and its errno value.
thread_local std::string g_failure;

int Fail(int error, const std::string& text) {
    g_failure = text;
    return error;
}

// The file of region `name` in the user's folder `folder`.
std::string RegionFile(const UserFolder& folder, const char* name) {
    return UserObjectPath(folder, "shm", name);
}

// The file of region `name` in the TOVIX_SHM_DIR folder, or empty when that variable names
// none: named, that folder is the one place of the user's regions. Other users may keep
// their regions in that folder too, so the file's name carries the user id: a user never
// meets another user's region of the same name.
std::string OverridePath(const char* name) {
    const char* folder = EnvironmentLookup("TOVIX_SHM_DIR");
    if (folder == nullptr || folder[0] == '\0') {
        return {};
    }
    return std::string(folder) + "/tovix-" + std::to_string(geteuid()) + ObjectFileName(name);
}

// Where region `name` may live now: the override's file, or its file in each of the user's
// private places that exist, in the rule's order. Nothing is made.
std::vector<std::string> LookupPaths(const char* name) {
    if (std::string path = OverridePath(name); !path.empty()) {
        return {path};
    }
    std::vector<std::string> paths;
    for (const UserFolder& folder : ExistingUserFolders("/dev/shm")) {
        paths.push_back(RegionFile(folder, name));
    }
    return paths;
}

// Where a new region `name` is made: the override's file, or its file in the first usable
// private place (made when missing). Empty, with the fault recorded and its errno in
// *error, when the user has no usable place.
std::string CreationPath(const char* name, int* error) {
    if (std::string path = OverridePath(name); !path.empty()) {
        return path;
    }
    UserFolder place;
    std::string failure;
    if ((*error = FindUserFolder("/dev/shm", &place, &failure)) != 0) {
        Fail(*error, failure);
        return {};
    }
    return RegionFile(place, name);
}

// The folder part of a region file's path.
std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

int LockFile(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// True when `path` still names the file open as `fd`.
bool NamesFile(const std::string& path, int fd) {
    struct stat byName, byFd;
    return lstat(path.c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

std::string NotARegion(const std::string& path, const struct stat& st) {
    return RefusedObject(path, st, "a region file");
}

// Opens the region file at `path` for `flags` (O_RDONLY or O_RDWR), as OpenPrivateFile
// does. The descriptor, or -1 with *error: ENOENT when nothing is there, EACCES (recorded)
// for any other object, else the errno of the call that failed (recorded).
UniqueFd OpenRegionFile(const std::string& path, int flags, int* error) {
    ObjectAtPath found;
    UniqueFd fd = OpenPrivateFile(path, flags, &found);
    if (fd.valid()) {
        return fd;
    }
    if (found.other) {
        *error = Fail(EACCES, NotARegion(path, found.object));
    } else if (found.error == ENOENT && std::string_view(found.call) == "open") {
        *error = ENOENT;
    } else {
        *error = Fail(found.error, CallFailure("opening " + path, found.call, found.error));
    }
    return fd;
}

// Removes the region file at `path` when it is stale (its holders all died). True when
// it was stale; the caller then treats the name as free.
bool RemoveIfStale(const std::string& path, int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    if (NamesFile(path, fd)) {
        unlink(path.c_str());
    }
    return true;
}

int Protection(std::uint32_t access) {
    return ((access & kShmRead) != 0 ? PROT_READ : 0) |
           ((access & kShmWrite) != 0 ? PROT_WRITE : 0);
}

// Maps the region of `fd` and records it with its descriptor, which then holds this
// process's access until ShmRelease. On failure `fd` stays with the caller.
int MapRegion(UniqueFd& fd, std::uint32_t reserved, std::uint32_t access, const std::string& path,
              void** base) {
    const int protection = Protection(access);
    struct stat st;
    void* at = nullptr;
    if (g_spare.base != nullptr && fstat(fd.get(), &st) == 0 && g_spare.device == st.st_dev &&
        g_spare.inode == st.st_ino && g_spare.reserved == reserved &&
        g_spare.protection == protection) {
        at = g_spare.base;
        g_spare = SpareMapping();
    } else {
        void* mapped = mmap(nullptr, reserved + static_cast<std::size_t>(kHeaderSize), protection,
                            MAP_SHARED, fd.get(), 0);
        if (mapped == MAP_FAILED) {
            return Fail(errno, CallFailure("mapping " + path, "mmap", errno));
        }
        at = static_cast<unsigned char*>(mapped) + kHeaderSize;
    }
    Regions().push_back(
        Region{static_cast<unsigned char*>(at), reserved, protection, std::move(fd), path});
    *base = at;
    return 0;
}

// The committed extent; 0 when none is committed, or when it cannot be measured (then the
// failure is recorded, so that whoever finds no pages says why).
std::uint32_t CommittedBytes(const Region& region) {
    struct stat st;
    if (fstat(region.fd.get(), &st) != 0) {
        const int error = errno;
        Fail(error, CallFailure("measuring " + region.path, "fstat", error));
        return 0;
    }
    if (st.st_size <= kHeaderSize) {
        return 0;
    }
    std::uint64_t committed = static_cast<std::uint64_t>(st.st_size - kHeaderSize);
    return committed < region.reserved ? static_cast<std::uint32_t>(committed) : region.reserved;
}

} // namespace

int ShmAllocate(const char* name, std::uint32_t size, std::uint32_t flags, void** base) {
    if (name == nullptr || base == nullptr || size == 0 || size > kMaxReserve) {
        return EINVAL;
    }
    const std::uint32_t reserved = RoundUpToPage(size);
    int result = 0;
    // A live region of the name in any of the user's places is the one region of that name.
    // What stands elsewhere is no fault of this allocation.
    const std::string failureBefore = g_failure;
    for (const std::string& elsewhere : LookupPaths(name)) {
        int opened = 0;
        const UniqueFd existing = OpenRegionFile(elsewhere, O_RDONLY, &opened);
        if (existing.valid() && !RemoveIfStale(elsewhere, existing.get())) {
            g_failure = failureBefore;
            return EEXIST;
        }
    }
    g_failure = failureBefore;
    const std::string path = CreationPath(name, &result);
    if (path.empty()) {
        return result;
    }
    std::string temporary = FolderOf(path) + "/.tovix-new-XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC)); // mode 0600
    if (!fd.valid()) {
        return Fail(errno, CallFailure("creating " + path, "mkostemp", errno));
    }
    const Header header = {kHeaderMagic, reserved};
    errno = 0;
    if (ftruncate(fd.get(), kHeaderSize) != 0) {
        result = Fail(errno, CallFailure("creating " + path, "ftruncate", errno));
    } else if (pwrite(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        result = errno != 0 ? errno : EIO;
        Fail(result, CallFailure("creating " + path, "pwrite", result));
    } else if ((result = LockFile(fd.get(), LOCK_SH)) != 0) {
        Fail(result, CallFailure("creating " + path, "flock", result));
    }
    // Publish under the name; a stale file of that name is replaced, a live one is not,
    // and anything else there is a fault.
    for (int attempt = 0; result == 0; ++attempt) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            break;
        }
        result = errno;
        if (result != EEXIST || attempt == 8) {
            Fail(result, CallFailure("creating " + path, "link", result));
            break;
        }
        int opened = 0;
        const UniqueFd existing = OpenRegionFile(path, O_RDONLY, &opened);
        if (!existing.valid()) {
            result = opened == ENOENT ? 0 : EEXIST;
            continue;
        }
        result = RemoveIfStale(path, existing.get()) ? 0 : EEXIST;
    }
    unlink(temporary.c_str());
    if (result == 0) {
        result = MapRegion(fd, reserved, flags, path, base);
        if (result != 0) {
            unlink(path.c_str());
        }
    }
    return result;
}

namespace {

// Opens the live region at `path`, as ShmOpen does for one place.
int OpenAt(const std::string& path, std::uint32_t access, void** base) {
    int result = 0;
    UniqueFd fd = OpenRegionFile(path, (access & kShmWrite) != 0 ? O_RDWR : O_RDONLY, &result);
    if (!fd.valid()) {
        return result;
    }
    struct stat st;
    Header header = {};
    if (RemoveIfStale(path, fd.get())) {
        result = ENOENT;
    } else if ((result = LockFile(fd.get(), LOCK_SH)) != 0) {
        Fail(result, CallFailure("opening " + path, "flock", result));
    } else if (fstat(fd.get(), &st) != 0 || st.st_nlink == 0) {
        // The last holder removed the name while we waited for the lock.
        result = ENOENT;
    } else if (pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
               header.magic != kHeaderMagic || header.reserved == 0 ||
               header.reserved > kMaxReserve || header.reserved % kPageSize != 0) {
        result = Fail(EINVAL, path + " holds no region header");
    } else {
        result = MapRegion(fd, header.reserved, access, path, base);
    }
    return result;
}

} // namespace

int ShmOpen(const char* name, std::uint32_t access, void** base) {
    if (name == nullptr || base == nullptr) {
        return EINVAL;
    }
    // The first live region in the places' order; what stood in the way elsewhere is told
    // only when none was found.
    const std::string failureBefore = g_failure;
    int fault = 0;
    std::string faultText;
    for (const std::string& path : LookupPaths(name)) {
        const int result = OpenAt(path, access, base);
        if (result == 0) {
            g_failure = failureBefore;
            return 0;
        }
        if (result != ENOENT && fault == 0) {
            fault = result;
            faultText = g_failure;
        }
    }
    if (fault != 0) {
        g_failure = faultText;
        return fault;
    }
    return ENOENT;
}

int ShmSetPages(void* address, std::uint32_t bytes, std::uint32_t flags) {
    Region* region = FindRegion(address);
    if (region == nullptr) {
        return EINVAL;
    }
    const std::uint64_t offset = static_cast<unsigned char*>(address) - region->base;
    const std::uint64_t end = RoundUpToPage(offset + bytes);
    if (end > region->reserved) {
        return EINVAL;
    }
    if (end <= CommittedBytes(*region)) {
        return 0;
    }
    if ((flags & kPageCommit) == 0) {
        return ENOMEM; // access can only be set on committed pages
    }
    // Reserves the memory now, so that a full folder fails here and not on a later touch.
    const int result = posix_fallocate(region->fd.get(), 0, kHeaderSize + static_cast<off_t>(end));
    if (result != 0) {
        const std::string doing = "committing " + std::to_string(end) + " bytes of ";
        Fail(result, CallFailure(doing + region->path, "posix_fallocate", result));
    }
    return result;
}

int ShmQueryPages(const void* address, std::uint32_t* size, std::uint32_t* flags) {
    const Region* region = FindRegion(address);
    if (region == nullptr || size == nullptr || flags == nullptr) {
        return EINVAL;
    }
    const std::uint32_t offset =
        static_cast<std::uint32_t>(static_cast<const unsigned char*>(address) - region->base);
    const std::uint32_t committed = CommittedBytes(*region);
    std::uint32_t run;
    if (offset < committed) {
        run = committed - offset;
        *flags = kPageDefault | kPageCommit;
    } else {
        run = region->reserved - offset;
        *flags = kPageFree;
    }
    if (run < *size) {
        *size = run;
    }
    return 0;
}

namespace {

std::atomic_ref<std::uint32_t> Stamp(const Region& region) {
    return std::atomic_ref<std::uint32_t>(
        *reinterpret_cast<std::uint32_t*>(region.base - kHeaderSize + kStampOffset));
}

std::uint32_t& UndoLength(const Region& region) {
    return *reinterpret_cast<std::uint32_t*>(region.base - kHeaderSize + kUndoLengthOffset);
}

unsigned char* UndoBytes(const Region& region) {
    return region.base - kHeaderSize + kUndoOffset;
}

// Under the change lock, with the stamp odd (a writer died mid-change): puts back the bytes
// that writer kept aside and marks the region whole. False when it kept none, or when what
// the header says cannot be so: the region stays broken then.
bool UndoInterruptedChange(const Region& region) {
    const std::uint32_t length = UndoLength(region);
    if (length == 0 || length > kShmUndoLimit || length > CommittedBytes(region)) {
        return false;
    }
    std::memcpy(region.base, UndoBytes(region), length);
    UndoLength(region) = 0;
    std::atomic_ref<std::uint32_t> stamp = Stamp(region);
    stamp.store(stamp.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

// Takes (`type` F_WRLCK or F_RDLCK) or frees (F_UNLCK) the change lock of `region`,
// waiting at most kChangeLockWaitNs for it. 0, ETIMEDOUT or the errno of fcntl.
int ChangeLock(const Region& region, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // A blocking wait could not be bounded; short sleeps, growing up to a millisecond, let a
    // change of any size end first without spinning. The bound is elapsed time on the
    // monotonic clock, not a count of sleeps: a sleep takes longer than asked on a busy
    // machine.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(kChangeLockWaitNs);
    long pause = 20'000;
    while (fcntl(region.fd.get(), F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EACCES) {
            return Fail(errno, CallFailure("locking " + region.path, "fcntl", errno));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return Fail(ETIMEDOUT, "locking " + region.path +
                                       ": another writer kept the change lock for over " +
                                       std::to_string(kChangeLockWaitNs / 1'000'000'000L) + " s");
        }
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count());
        const struct timespec nap = {0, pause < left ? pause : left};
        nanosleep(&nap, nullptr);
        pause = pause < 1'000'000 ? pause * 2 : pause;
    }
    return 0;
}

// True when a writer holds the change lock of `region` (or when that cannot be told).
bool ChangeLockHeld(const Region& region) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(region.fd.get(), F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

} // namespace

int ShmLockChanges(void* base) {
    const Region* region = FindRegion(base);
    if (region == nullptr || region->base != base) {
        return EINVAL;
    }
    if (const int locked = ChangeLock(*region, F_WRLCK); locked != 0) {
        return locked;
    }
    // Under the lock, an odd stamp can only be the mark of a writer that died mid-change.
    if ((Stamp(*region).load(std::memory_order_acquire) & 1u) != 0 &&
        !UndoInterruptedChange(*region)) {
        Fail(kShmChangeInterrupted, region->path + ": a change was interrupted (its writer died)");
        return kShmChangeInterrupted;
    }
    return 0;
}

void ShmMarkChanging(void* base, std::uint32_t undo) {
    if (const Region* region = FindRegion(base); region != nullptr) {
        std::atomic_ref<std::uint32_t> stamp = Stamp(*region);
        const std::uint32_t now = stamp.load(std::memory_order_relaxed);
        if ((now & 1u) == 0) {
            // The bytes kept aside, then their length, then the mark: a writer killed before
            // the mark leaves a whole region, and one killed after it a region that can be
            // put back.
            const bool keep = undo != 0 && undo <= kShmUndoLimit && undo <= CommittedBytes(*region);
            if (keep) {
                std::memcpy(UndoBytes(*region), region->base, undo);
            }
            UndoLength(*region) = keep ? undo : 0;
            stamp.store(now + 1, std::memory_order_relaxed);
            // The mark is visible before any byte of the change.
            std::atomic_thread_fence(std::memory_order_release);
        }
    }
}

void ShmEndChange(void* base) {
    if (const Region* region = FindRegion(base); region != nullptr) {
        std::atomic_ref<std::uint32_t> stamp = Stamp(*region);
        const std::uint32_t now = stamp.load(std::memory_order_relaxed);
        if ((now & 1u) != 0) {
            UndoLength(*region) = 0;
            stamp.store(now + 1, std::memory_order_release);
        }
        ChangeLock(*region, F_UNLCK);
    }
}

void ShmUnlockChanges(void* base) {
    if (const Region* region = FindRegion(base); region != nullptr) {
        ChangeLock(*region, F_UNLCK);
    }
}

int ShmReadWhole(const void* base, ShmReader read, void* context) {
    const Region* region = FindRegion(base);
    if (region == nullptr || read == nullptr) {
        return EINVAL;
    }
    std::atomic_ref<std::uint32_t> stamp = Stamp(*region);
    for (int attempt = 0; attempt < kOptimisticReads; ++attempt) {
        const std::uint32_t before = stamp.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            read(context, region->base, CommittedBytes(*region));
        } else {
            // A change is under way. The bytes it kept aside are still what the region was
            // before it, and stay so until it ends, which moves the stamp on: kept bytes
            // being rewritten for a later change are never taken.
            const std::uint32_t kept = UndoLength(*region);
            if (kept == 0 || kept > kShmUndoLimit || kept > CommittedBytes(*region)) {
                sched_yield();
                continue;
            }
            if (!ChangeLockHeld(*region)) {
                break; // its writer died: put it back below, as the next writer would
            }
            read(context, UndoBytes(*region), kept);
        }
        // The copy's loads are done before the stamp is read again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (stamp.load(std::memory_order_relaxed) == before) {
            return 0;
        }
        sched_yield();
    }
    // Changes keep coming, or a writer died mid-change: read under the lock, which no
    // writer holds while the region is marked, unless it died.
    if (const int locked = ChangeLock(*region, F_RDLCK); locked != 0) {
        return locked;
    }
    if ((stamp.load(std::memory_order_acquire) & 1u) == 0) {
        read(context, region->base, CommittedBytes(*region));
        ChangeLock(*region, F_UNLCK);
        return 0;
    }
    // A writer died mid-change: a reader that may write puts the region back as a writer
    // would, and reads it then; else (or when it cannot be put back) it is broken.
    ChangeLock(*region, F_UNLCK);
    if ((region->protection & PROT_WRITE) == 0) {
        return Fail(kShmChangeInterrupted,
                    region->path + ": a change was interrupted (its writer died)");
    }
    const int locked = ShmLockChanges(region->base);
    if (locked == 0) {
        read(context, region->base, CommittedBytes(*region));
    }
    if (locked == 0 || locked == kShmChangeInterrupted) {
        ChangeLock(*region, F_UNLCK);
    }
    return locked;
}

const char* ShmLastFailure() {
    return g_failure.c_str();
}

void ShmClearFailure() {
    g_failure.clear();
}

int ShmRelease(void* base) {
    std::vector<Region>& regions = Regions();
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        if (it->base != base) {
            continue;
        }
        DropSpare();
        struct stat st;
        if (fstat(it->fd.get(), &st) == 0) {
            g_spare = SpareMapping{it->base, it->reserved, it->protection, st.st_dev, st.st_ino};
        } else {
            Unmap(it->base, it->reserved);
        }
        // Whoever can lock the file exclusively holds the last access: the name goes.
        if (flock(it->fd.get(), LOCK_EX | LOCK_NB) == 0 && NamesFile(it->path, it->fd.get())) {
            unlink(it->path.c_str());
        }
        regions.erase(it); // closes the descriptor
        return 0;
    }
    return EINVAL;
}
