// Drive-letter paths on a Linux host: the drive map, path translation, current drive.
//
// The map is read afresh at every call, so a change of TOVIX_DRIVES (or of the working
// directory) takes effect at once; a call costs a few string scans and, for the current
// drive, one realpath per mapped drive.
#include "drives.h"

#include "environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kLetters = 26;

// The host directory of every letter; an empty entry is an unmapped drive.
struct DriveMap {
    std::string dir[kLetters];
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Adds the components of `text` (separated by '\' or '/') to `parts`. Empty components and
// "." are dropped. ".." removes the component before it; with nothing before it, an
// anchored path (one below a drive's root) stays at the root, and a relative path keeps the
// ".." so that it still climbs from the working directory.
void AddComponents(std::string_view text, bool anchored, std::vector<std::string>* parts) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        std::string_view part = text.substr(pos, end - pos);
        if (part == "..") {
            if (!parts->empty() && parts->back() != "..") {
                parts->pop_back();
            } else if (!anchored) {
                parts->emplace_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts->emplace_back(part);
        }
        pos = end + 1;
    }
}

// `dir` with the components appended, '/'-separated.
std::string JoinBelow(const std::string& dir, const std::vector<std::string>& parts) {
    std::string host = dir == "/" ? std::string() : dir;
    for (const std::string& part : parts) {
        host += '/';
        host += part;
    }
    return host.empty() ? std::string("/") : host;
}

// A map directory in a plain form: repeated slashes and "." components dropped, no
// trailing slash. Empty when `dir` is not absolute (such an entry is ignored).
std::string CleanDirectory(std::string_view dir) {
    if (dir.empty() || dir[0] != '/') {
        return std::string();
    }
    std::string clean;
    std::size_t pos = 0;
    while (pos < dir.size()) {
        std::size_t end = dir.find('/', pos);
        if (end == std::string_view::npos) {
            end = dir.size();
        }
        std::string_view part = dir.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        pos = end + 1;
    }
    return clean.empty() ? std::string("/") : clean;
}

// TOVIX_DRIVES as it stands now: "X=DIR" entries separated by ';'. An entry of another
// form, or with a DIR that is not absolute, is skipped; of two entries for one letter the
// first counts. C is "/" unless an entry names it.
DriveMap ReadDriveMap() {
    DriveMap map;
    const char* text = EnvironmentLookup("TOVIX_DRIVES");
    std::string_view rest = text != nullptr ? text : "";
    int index = 0;
    std::string_view dir;
    while (NextDriveEntry(&rest, &index, &dir)) {
        if (map.dir[index].empty()) {
            map.dir[index] = CleanDirectory(dir);
        }
    }
    if (map.dir['C' - 'A'].empty()) {
        map.dir['C' - 'A'].assign(1, '/');
    }
    return map;
}

// The working directory, or empty when it cannot be read (removed, too long).
std::string WorkingDirectory() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        return std::string();
    }
    std::string result = cwd;
    free(cwd);
    return result;
}

// True when `prefix` is `path` or one of its ancestors, compared by whole components
// ("/tmp/d" holds "/tmp/d/x" but not "/tmp/dx"). Both are absolute and without a
// trailing slash, except for "/".
bool HoldsPath(const std::string& prefix, const std::string& path) {
    if (prefix == "/") {
        return true;
    }
    return path.compare(0, prefix.size(), prefix) == 0 &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// The current drive's index and the working directory below its directory ('/'-separated,
// no leading slash). False when no mapped drive holds the working directory. A drive's
// directory is compared in its canonical form (links resolved) when it exists, since the
// working directory is always canonical.
bool FindCurrentDrive(const DriveMap& map, int* index, std::string* below) {
    std::string cwd = WorkingDirectory();
    if (cwd.empty()) {
        return false;
    }
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < kLetters; ++i) {
        if (map.dir[i].empty()) {
            continue;
        }
        std::string dir = map.dir[i];
        if (char* real = realpath(dir.c_str(), nullptr)) {
            dir = real;
            free(real);
        }
        std::size_t length = dir == "/" ? 0 : dir.size();
        if (HoldsPath(dir, cwd) && (best < 0 || length > bestLength)) {
            best = i;
            bestLength = length;
        }
    }
    if (best < 0) {
        return false;
    }
    std::size_t start = bestLength;
    while (start < cwd.size() && cwd[start] == '/') {
        ++start;
    }
    // A backslash in a folder's name cannot be spoken in a drive-letter path: it would read
    // as a separator and name another folder. Such a working directory has no current
    // directory at all, rather than a wrong one.
    if (cwd.find('\\', start) != std::string::npos) {
        return false;
    }
    *index = best;
    *below = cwd.substr(start);
    return true;
}

} // namespace

int DriveLetterIndex(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    return -1;
}

bool NextDriveEntry(std::string_view* rest, int* index, std::string_view* value) {
    while (!rest->empty()) {
        const std::size_t end = rest->find(';');
        const std::string_view entry = rest->substr(0, end);
        *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end + 1);
        if (entry.size() >= 2 && entry[1] == '=' && DriveLetterIndex(entry[0]) >= 0) {
            *index = DriveLetterIndex(entry[0]);
            *value = entry.substr(2);
            return true;
        }
    }
    return false;
}

std::string DriveDirectory(char letter) {
    int index = DriveLetterIndex(letter);
    if (index < 0) {
        return std::string();
    }
    return ReadDriveMap().dir[index];
}

int PathToHost(const char* path, std::string* host) {
    if (path == nullptr || host == nullptr) {
        return EINVAL;
    }
    std::string_view text = path;
    std::vector<std::string> parts;
    int drive = DriveLetterIndex(text.empty() ? '\0' : text[0]);
    if (drive >= 0 && text.size() >= 2 && text[1] == ':') {
        DriveMap map = ReadDriveMap();
        if (map.dir[drive].empty()) {
            return kDriveNotReady;
        }
        text.remove_prefix(2);
        if (text.empty() || !IsSeparator(text[0])) {
            // "X:a" starts from the current directory of X, which is known only for the
            // current drive; any other drive's current directory is its root.
            int current = -1;
            std::string below;
            if (FindCurrentDrive(map, &current, &below) && current == drive) {
                AddComponents(below, true, &parts);
            }
        }
        AddComponents(text, true, &parts);
        *host = JoinBelow(map.dir[drive], parts);
        return 0;
    }
    if (!text.empty() && IsSeparator(text[0])) {
        DriveMap map = ReadDriveMap();
        int current = -1;
        std::string below;
        if (!FindCurrentDrive(map, &current, &below)) {
            return kDriveNotReady;
        }
        AddComponents(text, true, &parts);
        *host = JoinBelow(map.dir[current], parts);
        return 0;
    }
    // Relative to the working directory, and left relative.
    if (text.empty()) {
        host->clear();
        return 0;
    }
    AddComponents(text, false, &parts);
    std::string relative;
    for (const std::string& part : parts) {
        if (!relative.empty()) {
            relative += '/';
        }
        relative += part;
    }
    *host = relative.empty() ? std::string(".") : relative;
    return 0;
}

int QueryCurrentDrive(std::uint32_t* drive) {
    if (drive == nullptr) {
        return EINVAL;
    }
    int current = -1;
    std::string below;
    if (!FindCurrentDrive(ReadDriveMap(), &current, &below)) {
        return kDriveNotReady;
    }
    *drive = static_cast<std::uint32_t>(current + 1);
    return 0;
}

int QueryCurrentDirectory(char* area, std::uint32_t* size) {
    if (size == nullptr || (area == nullptr && *size != 0)) {
        return EINVAL;
    }
    int current = -1;
    std::string below;
    if (!FindCurrentDrive(ReadDriveMap(), &current, &below)) {
        return kDriveNotReady;
    }
    for (char& c : below) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::uint32_t room = *size;
    if (below.size() >= room) {
        if (below.size() >= UINT32_MAX) {
            *size = UINT32_MAX;
        } else {
            *size = static_cast<std::uint32_t>(below.size() + 1);
        }
        if (room > 0) {
            area[0] = '\0';
        }
        return ERANGE;
    }
    std::memcpy(area, below.c_str(), below.size() + 1);
    *size = static_cast<std::uint32_t>(below.size() + 1);
    return 0;
}
