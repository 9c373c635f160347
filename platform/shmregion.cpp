// Named shared memory on a Linux host: the region file and its mapping, from allocation and
// open to release, and the committed pages.
//
// A file is published under its name only when it is complete (made under a temporary name,
// locked, then linked), so whoever finds the name finds a header and a holder (the header's
// layout: shmregion.h).
#include "sharedmem.h"

#include "descriptor.h"
#include "failure.h"
#include "shmregion.h"
#include "userdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shmregion {

thread_local std::string lastFailure;

int Fail(int error, const std::string& text) {
    lastFailure = text;
    return error;
}

} // namespace shmregion

using namespace shmregion;

namespace {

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

void ReleaseAllAtExit() {
    while (!Regions().empty()) {
        ShmRelease(Regions().back().base);
    }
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
            const int error = errno; // before the text is built
            return Fail(error, CallFailure("mapping " + path, "mmap", error));
        }
        at = static_cast<unsigned char*>(mapped) + kHeaderSize;
    }
    Regions().push_back(
        Region{static_cast<unsigned char*>(at), reserved, protection, std::move(fd), path});
    *base = at;
    return 0;
}

} // namespace

namespace shmregion {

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

} // namespace shmregion

int ShmAllocate(const char* name, std::uint32_t size, std::uint32_t flags, void** base) {
    if (name == nullptr || base == nullptr || size == 0 || size > kMaxReserve) {
        return EINVAL;
    }
    const std::uint32_t reserved = RoundUpToPage(size);
    int result = 0;
    // A live region of the name in any of the user's places is the one region of that name.
    // What stands elsewhere is no fault of this allocation.
    const std::string failureBefore = lastFailure;
    for (const std::string& elsewhere : LookupPaths(name)) {
        int opened = 0;
        const UniqueFd existing = OpenRegionFile(elsewhere, O_RDONLY, &opened);
        if (existing.valid() && !RemoveIfStale(elsewhere, existing.get())) {
            lastFailure = failureBefore;
            return EEXIST;
        }
    }
    lastFailure = failureBefore;
    const std::string path = CreationPath(name, &result);
    if (path.empty()) {
        return result;
    }
    std::string temporary = FolderOf(path) + "/.tovix-new-XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC)); // mode 0600
    if (!fd.valid()) {
        const int error = errno; // before the text is built
        return Fail(error, CallFailure("creating " + path, "mkostemp", error));
    }
    const Header header = {kHeaderMagic, reserved};
    errno = 0;
    if (ftruncate(fd.get(), kHeaderSize) != 0) {
        const int error = errno; // before the text is built
        result = Fail(error, CallFailure("creating " + path, "ftruncate", error));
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
    const std::string failureBefore = lastFailure;
    int fault = 0;
    std::string faultText;
    for (const std::string& path : LookupPaths(name)) {
        const int result = OpenAt(path, access, base);
        if (result == 0) {
            lastFailure = failureBefore;
            return 0;
        }
        if (result != ENOENT && fault == 0) {
            fault = result;
            faultText = lastFailure;
        }
    }
    if (fault != 0) {
        lastFailure = faultText;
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
    // Checked before rounding: rounded in 32 bits, a length near 4 GiB would wrap to a small
    // end and pass for pages that are committed already. The reserved size is whole pages,
    // so the rounded end then lies inside it too.
    if (offset + bytes > region->reserved) {
        return EINVAL;
    }
    const std::uint64_t end = RoundUpToPage(offset + bytes);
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

const char* ShmLastFailure() {
    return lastFailure.c_str();
}

void ShmClearFailure() {
    lastFailure.clear();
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
