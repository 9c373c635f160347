// Where a shared-memory region lives: the TOVIX_SHM_DIR folder when it is named, else the
// user's private places (userdir.h, with /dev/shm as the common base).
#include "shmregion.h"

#include "environment.h"
#include "userdir.h"

#include <string>
#include <vector>

namespace shmregion {

namespace {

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
    return std::string(folder) + "/" + UserMark() + ObjectFileName(name);
}

} // namespace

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

} // namespace shmregion
