// Small helpers shared by the fuzz targets: invariant checks and a private scratch folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {
inline void RemoveScratchFolder();
} // namespace fuzz

// Stops the run with a message naming the broken invariant; libFuzzer then saves the input.
// The scratch folder goes first, since an abort skips the clean-up at exit.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__,       \
                         __LINE__);                                                            \
            fuzz::RemoveScratchFolder();                                                       \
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

// Makes every path on the fuzzer's command line absolute, and gives the crash files the
// working directory as their folder unless the command line names one, so that a target
// may change its working directory in its initialisation. The fuzzer reads its command
// line only after that initialisation.
inline void AbsolutePaths(int* argc, char*** argv) {
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        std::perror("fuzz: cannot read the working directory");
        std::abort();
    }
    const std::string here = cwd;
    std::free(cwd);
    struct PathFlag {
        const char* flag;
        bool placesArtifacts;
    };
    const PathFlag kPathFlags[] = {{"-artifact_prefix=", true},
                                   {"-exact_artifact_path=", true},
                                   {"-dict=", false},
                                   {"-merge_control_file=", false},
                                   {"-features_dir=", false}};
    bool artifactsPlaced = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') {
            arg = here + "/" + arg; // a corpus folder or an input to run
        }
        for (const PathFlag& path : kPathFlags) {
            const std::size_t length = std::strlen(path.flag);
            if (arg.compare(0, length, path.flag) == 0) {
                artifactsPlaced = artifactsPlaced || path.placesArtifacts;
                if (arg.size() > length && arg[length] != '/') {
                    arg.insert(length, here + "/");
                }
            }
        }
        args.push_back(arg);
    }
    if (!artifactsPlaced) {
        args.push_back("-artifact_prefix=" + here + "/");
    }
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
}

// The files of the scratch folder (the last one null); null while there is no folder.
inline const char* const*& ScratchFiles() {
    static const char* const* files = nullptr;
    return files;
}

// Removes the scratch folder and its files, when there is one. A sanitizer's report ends
// the process without it: the run script gives such runs a folder that it removes itself.
inline void RemoveScratchFolder() {
    const char* const* files = ScratchFiles();
    if (files == nullptr) {
        return;
    }
    ScratchFiles() = nullptr;
    for (const char* const* name = files; *name != nullptr; ++name) {
        unlink((ScratchFolder() + "/" + *name).c_str());
    }
    rmdir(ScratchFolder().c_str());
}

// The scratch folder becomes the working directory; `files` (names inside it, the last one
// null) are removed with the folder at exit.
inline void EnterScratchFolder(const char* const* files) {
    if (chdir(ScratchFolder().c_str()) != 0) {
        std::perror("fuzz: cannot enter the scratch folder");
        std::abort();
    }
    ScratchFiles() = files;
    std::atexit(RemoveScratchFolder);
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
