// Small helpers shared by the fuzz targets: invariant checks and a private scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// Stops the run with a message naming the broken invariant; libFuzzer then saves the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__,       \
                         __LINE__);                                                            \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzz {

// The folder a target reads its files from, made once and removed at a normal exit.
// TOVIX_FUZZ_TMP names a folder to make it in (the run script gives one on tmpfs); else
// /dev/shm when it is writable, else TMPDIR or /tmp.
inline const std::string& ScratchFolder() {
    static std::string folder = [] {
        const char* base = std::getenv("TOVIX_FUZZ_TMP");
        if (base == nullptr || base[0] == '\0') {
            base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        }
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                              "/tovix-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: cannot make a scratch folder");
            std::abort();
        }
        return pattern;
    }();
    return folder;
}

// The scratch folder becomes the working directory; `files` (names inside it, the last one
// null) are removed with the folder at exit.
inline void EnterScratchFolder(const char* const* files) {
    static const char* const* owned = files;
    owned = files;
    if (chdir(ScratchFolder().c_str()) != 0) {
        std::perror("fuzz: cannot enter the scratch folder");
        std::abort();
    }
    std::atexit([] {
        for (const char* const* name = owned; *name != nullptr; ++name) {
            unlink((ScratchFolder() + "/" + *name).c_str());
        }
        rmdir(ScratchFolder().c_str());
    });
}

// Replaces the file `name` in the working directory with the bytes of one input.
inline void WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < size) {
        ssize_t wrote = write(fd, data + done, size - done);
        FUZZ_CHECK(wrote > 0);
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
}

} // namespace fuzz
