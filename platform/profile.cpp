// Profile files: parsed whole into memory, looked up by application and key.
//
// An opened profile is read once, at the open. The user and system profiles behind the null
// handle are read at every query, so a change made by another process is seen at once;
// they are small files.
#include "profile.h"

#include "descriptor.h"
#include "drives.h"
#include "environment.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Application name -> key -> value. The first occurrence of a key in an application counts.
using Profile = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// The whole content of the regular file `path`. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* content) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    content->clear();
    return fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           ReadAll(fd.get(), content) == 0;
}

// Fills `profile` from the text of a profile file. Lines end at LF (a CR before it, or at
// the end of the text, belongs to the line end). "[name]" opens the application `name`, or
// continues it when it came before; blanks after the ']' are allowed. "key=value" splits at
// the first '='. Comment lines (';'), lines without '=' and entries before the first
// application are skipped.
void ParseProfile(std::string_view text, Profile* profile) {
    std::unordered_map<std::string, std::string>* application = nullptr;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            std::size_t close = line.find_last_not_of(" \t");
            if (line[close] == ']' && close > 0) {
                application = &(*profile)[std::string(line.substr(1, close - 1))];
                continue;
            }
        }
        std::size_t equals = line.find('=');
        if (application == nullptr || equals == std::string_view::npos) {
            continue;
        }
        application->emplace(std::string(line.substr(0, equals)),
                             std::string(line.substr(equals + 1)));
    }
}

// The profile in the host file `path`; false when the file cannot be read.
bool LoadProfile(const std::string& path, Profile* profile) {
    std::string content;
    if (path.empty() || !ReadWholeFile(path, &content)) {
        return false;
    }
    ParseProfile(content, profile);
    return true;
}

// A non-empty environment value, or nullptr.
const char* Setting(const char* name) {
    const char* value = EnvironmentLookup(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The host path of the user profile: TOVIX_USER_PROFILE, else the configuration folder of
// the desktop conventions (XDG_CONFIG_HOME when absolute, else ~/.config). Empty when no
// home is known.
std::string UserProfilePath() {
    if (const char* path = Setting("TOVIX_USER_PROFILE")) {
        return path;
    }
    const char* config = Setting("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/tovix/user.ini";
    }
    if (const char* home = Setting("HOME")) {
        return std::string(home) + "/.config/tovix/user.ini";
    }
    return std::string();
}

std::string SystemProfilePath() {
    const char* path = Setting("TOVIX_SYSTEM_PROFILE");
    return path != nullptr ? path : "/etc/tovix/system.ini";
}

// The value of `key` in `application`, or nullptr.
const std::string* Find(const Profile& profile, const char* application, const char* key) {
    auto app = profile.find(application);
    if (app == profile.end()) {
        return nullptr;
    }
    auto value = app->second.find(key);
    return value != app->second.end() ? &value->second : nullptr;
}

// Open profiles by handle. Handles count up from 1 and are never reused, so a closed or
// made-up handle finds nothing instead of reading freed memory.
struct OpenProfiles {
    std::mutex lock;
    std::map<ProfileHandle, std::shared_ptr<const Profile>> byHandle;
    ProfileHandle next = 1;
};

OpenProfiles& Profiles() {
    static OpenProfiles profiles;
    return profiles;
}

std::shared_ptr<const Profile> Lookup(ProfileHandle handle) {
    OpenProfiles& profiles = Profiles();
    std::lock_guard<std::mutex> guard(profiles.lock);
    auto found = profiles.byHandle.find(handle);
    return found != profiles.byHandle.end() ? found->second : nullptr;
}

// Copies `text` as the query's answer and gives its full length.
std::uint32_t Answer(std::string_view text, char* area, std::uint32_t size) {
    if (area != nullptr && size > 0) {
        std::size_t copied = text.size() < size ? text.size() : size - 1;
        std::memcpy(area, text.data(), copied);
        area[copied] = '\0';
    }
    return text.size() < UINT32_MAX ? static_cast<std::uint32_t>(text.size()) : UINT32_MAX;
}

// Where a query looks: an opened profile, or the shared profiles behind the null handle.
enum class Source {
    kOpened,         // the profile of the handle
    kUser,           // the user profile alone
    kUserThenSystem, // the user profile, then the system profile
};

// The stored value from the user profile, then (when `withSystem`) the system profile.
bool FindShared(bool withSystem, const char* application, const char* key, std::string* value) {
    Profile profile;
    if (LoadProfile(UserProfilePath(), &profile)) {
        if (const std::string* found = Find(profile, application, key)) {
            *value = *found;
            return true;
        }
    }
    if (!withSystem) {
        return false;
    }
    profile.clear();
    if (LoadProfile(SystemProfilePath(), &profile)) {
        if (const std::string* found = Find(profile, application, key)) {
            *value = *found;
            return true;
        }
    }
    return false;
}

std::uint32_t Query(Source source, ProfileHandle handle, const char* application, const char* key,
                    const char* fallback, char* area, std::uint32_t size) {
    std::string_view text = fallback != nullptr ? fallback : "";
    std::string value;
    if (application != nullptr && key != nullptr) {
        if (source != Source::kOpened) {
            if (FindShared(source == Source::kUserThenSystem, application, key, &value)) {
                text = value;
            }
        } else if (std::shared_ptr<const Profile> profile = Lookup(handle)) {
            if (const std::string* found = Find(*profile, application, key)) {
                value = *found;
                text = value;
            }
        }
    }
    return Answer(text, area, size);
}

} // namespace

ProfileHandle ProfileOpen(const char* path) {
    std::string host;
    if (PathToHost(path, &host) != 0) {
        return kProfileBoth;
    }
    auto profile = std::make_shared<Profile>();
    if (!LoadProfile(host, profile.get())) {
        return kProfileBoth;
    }
    OpenProfiles& profiles = Profiles();
    std::lock_guard<std::mutex> guard(profiles.lock);
    ProfileHandle handle = profiles.next++;
    profiles.byHandle.emplace(handle, std::move(profile));
    return handle;
}

int ProfileClose(ProfileHandle profile) {
    if (profile != kProfileBoth) {
        OpenProfiles& profiles = Profiles();
        std::lock_guard<std::mutex> guard(profiles.lock);
        profiles.byHandle.erase(profile);
    }
    return 0;
}

std::uint32_t ProfileQueryText(ProfileHandle profile, const char* application, const char* key,
                               const char* fallback, char* area, std::uint32_t size) {
    const Source source = profile == kProfileBoth ? Source::kUserThenSystem : Source::kOpened;
    return Query(source, profile, application, key, fallback, area, size);
}

std::uint32_t ProfileQueryUserText(const char* application, const char* key, const char* fallback,
                                   char* area, std::uint32_t size) {
    return Query(Source::kUser, kProfileBoth, application, key, fallback, area, size);
}
