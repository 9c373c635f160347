// The change protocol of a shared-memory region: the change stamp, the bytes a change keeps
// aside for its undoing, the change lock, and the reads that take a whole copy.
//
// The stamp is even while the region is whole and odd while a writer moves its bytes. The
// change lock is an open-file-description lock on the header's first byte: independent of
// the flock that means access, held per open (two opens in one process take turns too) and
// freed when its holder dies.
#include "sharedmem.h"

#include "failure.h"
#include "shmregion.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

using namespace shmregion;

namespace {

// How long a writer or a reader waits for the change lock: far longer than any change
// takes, short enough that a stopped writer cannot hold an installation.
constexpr long kChangeLockWaitNs = 5'000'000'000L;
// Copies a reader tries before it waits for the change lock.
constexpr int kOptimisticReads = 4;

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

// True when `length` bytes from the region's start can be kept aside: 1 to kShmUndoLimit of
// them, all inside the committed pages.
bool FitsAside(const Region& region, std::uint32_t length) {
    return length != 0 && length <= kShmUndoLimit && length <= CommittedBytes(region);
}

// Records that the last change of `region` never ended and cannot be undone.
int ChangeInterrupted(const Region& region) {
    return Fail(kShmChangeInterrupted,
                region.path + ": a change was interrupted (its writer died)");
}

// Under the change lock, with the stamp odd (a writer died mid-change): puts back the bytes
// that writer kept aside and marks the region whole. False when it kept none, or when what
// the header says cannot be so: the region stays broken then.
bool UndoInterruptedChange(const Region& region) {
    const std::uint32_t length = UndoLength(region);
    if (!FitsAside(region, length)) {
        return false;
    }
    std::memcpy(region.base, UndoBytes(region), length);
    UndoLength(region) = 0;
    std::atomic_ref<std::uint32_t> stamp = Stamp(region);
    stamp.store(stamp.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
}

// A lock of `type` (F_WRLCK, F_RDLCK, F_UNLCK) on the change lock's byte, the header's first.
struct flock ChangeLockByte(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

// Takes (`type` F_WRLCK or F_RDLCK) or frees (F_UNLCK) the change lock of `region`,
// waiting at most kChangeLockWaitNs for it. 0, ETIMEDOUT or the errno of fcntl.
int ChangeLock(const Region& region, short type) {
    struct flock lock = ChangeLockByte(type);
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
            const int error = errno; // before the text is built
            return Fail(error, CallFailure("locking " + region.path, "fcntl", error));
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
    struct flock lock = ChangeLockByte(F_WRLCK);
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
        return ChangeInterrupted(*region);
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
            const bool keep = FitsAside(*region, undo);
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
            if (!FitsAside(*region, kept)) {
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
        return ChangeInterrupted(*region);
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
