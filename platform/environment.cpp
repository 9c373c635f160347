// The process environment, read through getenv: names are looked up exactly as given.
#include "environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The live process environment, walked entry by entry when the children's environment is built.
extern char** environ;

namespace {

// A variable set for the process alone, with the entry it had before ("NAME=VALUE"), if any.
struct OwnSetting {
    std::string name;
    // True when the variable existed before its first set here; `before` then holds its value at
    // that time (from getenv), else it stays empty.
    bool had = false;
    std::string before;
};

std::vector<OwnSetting>& OwnSettings() {
    // A function-local static, so the list exists whenever first used, however early.
    static std::vector<OwnSetting> settings;
    return settings;
}

// The entry of `name` in `entry`'s form, when `entry` is one ("NAME=...").
bool Names(const char* entry, const std::string& name) {
    // "PATH" matches "PATH=..." but not "PATHX=...", since the character after the name must be
    // '='.
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

} // namespace

const char* EnvironmentLookup(const char* name) {
    return name != nullptr ? std::getenv(name) : nullptr;
}

const char* EnvironmentSecureLookup(const char* name) {
    return name != nullptr ? secure_getenv(name) : nullptr;
}

int EnvironmentSetForSelf(const char* name, const char* value) {
    if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr || value == nullptr) {
        return EINVAL;
    }
    std::vector<OwnSetting>& settings = OwnSettings();
    bool known = false;
    // Only the first set of a name records its prior value, so setting X twice still restores the
    // value X had before either set.
    for (const OwnSetting& setting : settings) {
        known = known || setting.name == name;
    }
    if (!known) {
        const char* before = std::getenv(name);
        settings.push_back({name, before != nullptr, before != nullptr ? before : ""});
    }
    return setenv(name, value, 1) == 0 ? 0 : errno;
}

char* const* EnvironmentForChildren() {
    // Static so the returned pointers outlive the call; each call clears them, invalidating the
    // previous array.
    static std::vector<std::string> kept;
    static std::vector<char*> entries;
    kept.clear();
    entries.clear();
    const std::vector<OwnSetting>& settings = OwnSettings();
    for (const OwnSetting& setting : settings) {
        if (setting.had) {
            kept.push_back(setting.name + "=" + setting.before);
        }
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        bool own = false;
        for (const OwnSetting& setting : settings) {
            own = own || Names(*entry, setting.name);
        }
        if (!own) {
            entries.push_back(*entry);
        }
    }
    // Appended only once `kept` is complete, so these pointers into its strings stay valid.
    for (std::string& entry : kept) {
        entries.push_back(entry.data());
    }
    entries.push_back(nullptr);
    return entries.data();
}
