// Drive-letter path translation with a drive map and a path from the input.
//
// The input is the drive map TOVIX_DRIVES, a line feed, and the path (each a text: it ends
// at a NUL); an input without a line feed is a path alone, with no map set. The working
// directory is /usr/lib, so a map can make any drive the current one. Checked: a drive's
// directory is absolute and plain; a path on a drive translates to that drive's directory
// or a plain path below it (no ".", "..", empty or backslashed component), or fails
// because the drive is not mapped; a relative path stays relative and climbs only with
// leading ".." components; the current directory fits its area or says how much it needs.
#include "drives.h"

#include "fuzz_support.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

char** gOriginalEnvironment = nullptr;

// The components of a '/'-separated text.
std::vector<std::string_view> Components(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = text.find('/', at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) {
            return parts;
        }
        at = end + 1;
    }
}

// A component that names a folder by itself: not empty, not "." or "..", no backslash.
bool Plain(std::string_view part) {
    return !part.empty() && part != "." && part != ".." &&
           part.find('\\') == std::string_view::npos;
}

// A drive directory as the map must give it: empty (not mapped), or absolute without
// empty or "." components and without a trailing slash, "/" itself included.
bool PlainDirectory(const std::string& dir) {
    if (dir.empty() || dir == "/") {
        return true;
    }
    if (dir[0] != '/') {
        return false;
    }
    for (std::string_view part : Components(std::string_view(dir).substr(1))) {
        if (part.empty() || part == ".") {
            return false;
        }
    }
    return true;
}

// True when `host` is `dir` or a plain path below it.
bool Inside(const std::string& dir, const std::string& host) {
    if (host == dir) {
        return true;
    }
    const std::string prefix = dir == "/" ? dir : dir + "/";
    if (host.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::string_view part : Components(std::string_view(host).substr(prefix.size()))) {
        if (!Plain(part)) {
            return false;
        }
    }
    return true;
}

// True when `host` is a relative path of leading ".." components and then plain ones, or
// "." for a path that resolves to nothing.
bool Relative(const std::string& host) {
    if (host == ".") {
        return true;
    }
    bool climbing = true;
    for (std::string_view part : Components(host)) {
        if (climbing && part == "..") {
            continue;
        }
        climbing = false;
        if (!Plain(part)) {
            return false;
        }
    }
    return true;
}

// `currentRc` is what QueryCurrentDrive answered: the current directory is known exactly
// when the current drive is.
void CheckCurrentDirectory(int currentRc) {
    for (std::uint32_t given : {0u, 1u, 256u}) {
        auto area = std::make_unique<char[]>(given == 0 ? 1 : given);
        std::uint32_t size = given;
        const int rc = QueryCurrentDirectory(given == 0 ? nullptr : area.get(), &size);
        FUZZ_CHECK(rc == currentRc || (currentRc == 0 && rc == ERANGE));
        if (rc == 0) {
            FUZZ_CHECK(size >= 1 && size <= given);
            FUZZ_CHECK(std::strlen(area.get()) + 1 == size);
            FUZZ_CHECK(std::strchr(area.get(), '/') == nullptr && area[0] != '\\');
        } else if (rc == ERANGE) {
            FUZZ_CHECK(size > given);
            FUZZ_CHECK(given == 0 || area[0] == '\0');
        }
    }
}

void Check(const std::string& path) {
    std::uint32_t drive = 0;
    const int currentRc = QueryCurrentDrive(&drive);
    FUZZ_CHECK(currentRc == 0 || currentRc == kDriveNotReady);
    FUZZ_CHECK(currentRc != 0 || (drive >= 1 && drive <= 26));
    std::string dirs[26];
    for (int i = 0; i < 26; ++i) {
        dirs[i] = DriveDirectory(static_cast<char>('A' + i));
        FUZZ_CHECK(PlainDirectory(dirs[i]));
        FUZZ_CHECK(DriveDirectory(static_cast<char>('a' + i)) == dirs[i]);
    }
    FUZZ_CHECK(!dirs['C' - 'A'].empty());
    FUZZ_CHECK(currentRc != 0 || !dirs[drive - 1].empty());
    CheckCurrentDirectory(currentRc);

    std::string host = "\x01unset";
    const int rc = PathToHost(path.c_str(), &host);
    const char first = path.empty() ? '\0' : path[0];
    const bool lettered = ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) &&
                          path.size() >= 2 && path[1] == ':';
    if (lettered) {
        const std::string& dir = dirs[(first & ~0x20) - 'A'];
        FUZZ_CHECK(rc == (dir.empty() ? kDriveNotReady : 0));
        FUZZ_CHECK(rc != 0 || Inside(dir, host));
    } else if (first == '\\' || first == '/') {
        FUZZ_CHECK(rc == currentRc);
        FUZZ_CHECK(rc != 0 || Inside(dirs[drive - 1], host));
    } else {
        FUZZ_CHECK(rc == 0);
        FUZZ_CHECK(path.empty() ? host.empty() : Relative(host));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::AbsolutePaths(argc, argv);
    if (chdir("/usr/lib") != 0) {
        std::perror("fuzz: cannot enter /usr/lib");
        std::abort();
    }
    gOriginalEnvironment = environ;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    // A text ends at its first NUL.
    auto text = [](std::string_view bytes) {
        std::string s(bytes);
        s.resize(std::strlen(s.c_str()));
        return s;
    };
    // The environment holds the map alone (or nothing), set without setenv, which would
    // keep every value it was ever given.
    std::string entry;
    char* environment[2] = {nullptr, nullptr};
    std::string path;
    if (split == std::string_view::npos) {
        path = text(input);
    } else {
        entry = "TOVIX_DRIVES=" + text(input.substr(0, split));
        environment[0] = entry.data();
        path = text(input.substr(split + 1));
    }
    environ = environment;
    Check(path);
    environ = gOriginalEnvironment;
    return 0;
}
