// kpxrun's actions. The calls into the host system live here, each failure named after
// the call that failed.
#include "host.h"

#include "descriptor.h"
#include "failure.h"
#include "instvar.h"
#include "sharedmem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The process's own environment, handed unchanged to posix_spawnp so that PROGRAM inherits it.
extern char** environ;

namespace {

// What went wrong when the pool was made, when it was made without its first page.
std::string g_creationFault;

} // namespace

// stdout is flushed first so that lines already buffered for it come out before the error when
// both streams go to the same place.
void ReportError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kpxrun: %s\n", message.c_str());
    std::fflush(stderr);
}

// Reads in 64 KiB chunks until end of file; only reaching end of file makes the result true, and
// every error path leaves the loop with done still false.
bool ReadBlockFile(const std::string& path, std::string* bytes, std::string* error) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        const int failure = errno;
        *error = CallFailure("--block " + path, "open", failure);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    bool done = false;
    while (!done) {
        const ssize_t got = ReadSome(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            const int failure = errno;
            *error = CallFailure("--block " + path, "read", failure);
            break;
        }
        if (got == 0) {
            done = true;
        } else if (bytes->size() + static_cast<std::size_t>(got) > kPoolLimit) {
            *error = "--block " + path + ": more than " + std::to_string(kPoolLimit) +
                     " bytes, the largest block the pool holds";
            break;
        } else {
            bytes->append(buffer, static_cast<std::size_t>(got));
        }
    }
    return done;
}

bool HoldPool(unsigned char** block, std::string* error) {
    char poolName[kPoolNameArea];
    FormPoolName(poolName);
    ShmClearFailure();
    int answer = 0;
    std::string createFault;
    const std::int32_t held = OpenOrCreatePool(poolName, block, &answer, &createFault);
    if (held == kPoolCreated) {
        // A pool made without its first page holds no block; the sets say why.
        g_creationFault = createFault;
    }
    if (held != kPoolNotHeld) {
        return true;
    }
    const std::string fault = ShmLastFailure();
    const std::string what =
        "the variable pool " + std::string(poolName) + " can be neither opened nor created";
    *error = fault.empty() ? CallFailure(what, "ShmOpen", answer) : what + ": " + fault;
    return false;
}

bool LayBlock(unsigned char* block, const std::string& bytes, std::string* error) {
    ShmClearFailure();
    // The whole block is laid anew, so a block that a killed writer left broken is
    // mended here; any other failure to take the change lock stops the lay.
    if (const int locked = ShmLockChanges(block); locked != 0 && locked != kShmChangeInterrupted) {
        const std::string fault = ShmLastFailure();
        *error =
            fault.empty() ? CallFailure("--block", "ShmLockChanges", locked) : "--block: " + fault;
        return false;
    }
    // Fits in 32 bits because ReadBlockFile never returns more than kPoolLimit bytes; a length of
    // 0 commits nothing, and the memset below then zeroes every committed byte.
    const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    if (length > 0) {
        const int answer = ShmSetPages(block, RoundUpToPage(length), kPageDefault | kPageCommit);
        if (answer != 0) {
            // Each failure after the lock is taken releases it before returning, so other writers
            // are not left waiting.
            ShmUnlockChanges(block);
            const std::string fault = ShmLastFailure();
            const std::string what = "--block: committing " +
                                     std::to_string(RoundUpToPage(length)) + " bytes of the pool";
            *error = fault.empty() ? CallFailure(what, "ShmSetPages", answer) : "--block: " + fault;
            return false;
        }
    }
    const std::uint32_t extent = QueryPoolExtent(block);
    // This guard keeps the copy within the committed pages and keeps extent - length from wrapping
    // below.
    if (extent < length) {
        ShmUnlockChanges(block);
        *error = "--block: the pool has only " + std::to_string(extent) +
                 " bytes committed after committing " + std::to_string(length);
        return false;
    }
    ShmMarkChanging(block);
    std::memcpy(block, bytes.data(), length);
    // Zeroes the rest of the committed area: with an extent of 8192 and 5000 bytes laid, 3192
    // bytes are cleared, so nothing of the earlier contents follows the new ones.
    std::memset(block + length, 0, extent - length);
    ShmEndChange(block);
    return true;
}

// The checks run from the most specific cause to the least: the region's fault text, the set's own
// fault, then the block's committed extent, its end mark and its room, and last a lack of memory.
std::string ChangeFailure(const unsigned char* block, const VarChange& change) {
    if (const char* fault = ShmLastFailure(); fault[0] != '\0') {
        return fault;
    }
    // What the set itself met tells more than the block does now: it may have changed since.
    if (QueryPoolSetFault() == kPoolSetRewritten) {
        return "the pool block was rewritten meanwhile by a program that does not take turns "
               "with the pool's writers";
    }
    if (QueryPoolSetFault() == kPoolSetNoEndMark) {
        return "the pool block has no end mark";
    }
    const std::uint32_t extent = QueryPoolExtent(block);
    if (extent == 0) {
        return "the pool has no committed page" +
               (g_creationFault.empty() ? std::string() : " (" + g_creationFault + ")");
    }
    const std::uint32_t length = QueryPoolLength(block, extent);
    if (length == 0) {
        return "the pool block has no end mark";
    }
    // The old entry is gone by now, so the block's length tells what the new one needed.
    if (!change.remove &&
        !PoolHasRoom(length, PoolEntrySize(change.name.size(), change.value.size()))) {
        return "the block would exceed " + std::to_string(kPoolLimit) + " bytes";
    }
    return "memory ran short (" + std::string(std::strerror(ENOMEM)) + ")";
}

bool ApplyChanges(const unsigned char* block, const std::vector<VarChange>& changes) {
    bool all = true;
    for (const VarChange& change : changes) {
        // Clearing before each change makes ShmLastFailure in ChangeFailure speak of this change
        // alone.
        ShmClearFailure();
        const std::int32_t done =
            SetInstallVar(change.name.c_str(), change.remove ? nullptr : change.value.c_str());
        // Any result other than 1 counts as a failure; the loop goes on, so every change is tried
        // and each failure is reported.
        if (done != 1) {
            ReportError((change.remove ? "--unset " : "--set ") + change.name +
                        " failed: " + ChangeFailure(block, change));
            all = false;
        }
    }
    return all;
}

// For example, the bytes 'A', 0x0A and '\' become the text A\x0A\\; the reserve is only a lower
// bound, since escapes take two or four characters.
std::string EscapeBytes(const unsigned char* bytes, std::size_t count) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char byte = bytes[i];
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

std::string QueryLine(const VarQuery& query) {
    // The sentinel shows which bytes the lookup wrote; an area of at least one byte keeps
    // the address valid for a SIZE of 0.
    std::vector<unsigned char> area(query.size > 0 ? query.size : 1, 0xCC);
    std::uint32_t size = query.size;
    const std::int32_t result =
        QueryInstallVar(query.name.c_str(), reinterpret_cast<char*>(area.data()), &size);
    // At most the area's size is shown: with SIZE 255, a size of 5 after the lookup shows 5 bytes,
    // a size of 300 shows only the 255 the area holds, and SIZE 0 shows none.
    const std::uint32_t shown = size < query.size ? size : query.size;
    return std::to_string(result) + " " + std::to_string(size) + " " +
           EscapeBytes(area.data(), shown) + "\n";
}

// An empty text skips fwrite but is still flushed, so a pending write error still surfaces.
bool WriteStdout(const std::string& text, std::string* error) {
    if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) ||
        std::fflush(stdout) != 0) {
        const int failure = errno;
        *error = CallFailure("writing to standard output", "fwrite", failure);
        clearerr(stdout);
        return false;
    }
    return true;
}

namespace {

// The block's bytes as DumpBlock writes them, copied while no writer changes them.
struct BlockCopy {
    const unsigned char* block;
    std::string bytes;
};

// Runs as ShmReadWhole's callback; extent is capped at kPoolLimit, and the copy runs through the
// length QueryPoolLength finds, or the whole extent when it finds none: a length of 300 in 8192
// committed bytes copies 300.
void CopyBlock(void* context, const unsigned char* bytes, std::uint32_t extent) {
    BlockCopy& copy = *static_cast<BlockCopy*>(context);
    extent = extent < kPoolLimit ? extent : kPoolLimit; // as QueryPoolExtent reads it
    const std::uint32_t length = QueryPoolLength(bytes, extent);
    copy.bytes.assign(reinterpret_cast<const char*>(bytes), length != 0 ? length : extent);
}

} // namespace

// The block is copied inside ShmReadWhole and written only afterwards; a non-zero answer from that
// read ends the dump before anything is written.
bool DumpBlock(const unsigned char* block, const std::string& file, std::string* error) {
    // The copy is taken first, so that a slow reader of the dump never holds up a writer.
    BlockCopy copy{block, {}};
    ShmClearFailure();
    if (const int read = ShmReadWhole(block, CopyBlock, &copy); read != 0) {
        const std::string fault = ShmLastFailure();
        *error = fault.empty() ? CallFailure("--dump", "ShmReadWhole", read) : "--dump: " + fault;
        return false;
    }
    const std::string& bytes = copy.bytes;
    if (file == "-") {
        // Buffered query lines are flushed before the raw write to descriptor 1, so they come out
        // ahead of the dump.
        std::fflush(stdout);
        const int answer = WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
        if (answer != 0) {
            *error = CallFailure("--dump to standard output", "write", answer);
            return false;
        }
        return true;
    }
    UniqueFd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        const int failure = errno;
        *error = CallFailure("--dump " + file, "open", failure);
        return false;
    }
    int answer = WriteAll(fd.get(), bytes.data(), bytes.size());
    if (answer != 0) {
        *error = CallFailure("--dump " + file, "write", answer);
    }
    // A close failure is reported only when the write succeeded, so the first error is the one
    // kept.
    if (const int closed = fd.Close(); closed != 0 && answer == 0) {
        answer = closed;
        *error = CallFailure("--dump " + file, "close", answer);
    }
    return answer == 0;
}

// program must not be empty, as program[0] is spawned; main calls this only with a non-empty
// PROGRAM. The argv pointers point into program's strings, which outlive the spawn.
int RunAndWait(const std::vector<std::string>& program) {
    std::vector<char*> argv;
    for (const std::string& argument : program) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int answer = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (answer != 0) {
        ReportError(CallFailure(program[0], "posix_spawnp", answer));
        // posix_spawnp returns its error number rather than setting errno; ENOENT maps to 127, any
        // other error to 126.
        return answer == ENOENT ? kExitNotFound : kExitCannotRun;
    }
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure is reported as kpxrun's own
    // error.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ReportError(CallFailure(program[0], "waitpid", errno));
            return kExitHostError;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // A signal's end follows the shell convention: SIGTERM, number 15, gives 143.
        return 128 + WTERMSIG(status);
    }
    return kExitHostError;
}
