// The user's private folder on a Linux host, the names of the objects in it, and the one
// way such an object is opened.
#include "userdir.h"

#include "environment.h"
#include "failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// True when `st` is an object of type `type` (S_IFDIR, S_IFREG) that belongs to this user
// and that nobody else may enter, read or write: the only kind of object the user's names
// are ever taken for.
bool IsPrivate(const struct stat& st, mode_t type) {
    return (st.st_mode & S_IFMT) == type && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// 0 when `path` is a real folder of the user's that nobody else may enter; else an errno
// value, and what stands there in *why.
int CheckPrivateFolder(const std::string& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        *why = CallFailure(path, "lstat", error);
        return error;
    }
    if (!IsPrivate(st, S_IFDIR)) {
        *why = RefusedObject(path, st, "a private folder");
        return EACCES;
    }
    return 0;
}

// Makes the folder `path` with mode 0700 unless something stands there already. 0 or the
// errno of mkdir, worded in *why.
int MakeFolder(const std::string& path, std::string* why) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        *why = CallFailure(path, "mkdir", error);
        return error;
    }
    return 0;
}

// Checks `path` as CheckPrivateFolder does, making it with mode 0700 first when it is missing.
int MakePrivateFolder(const std::string& path, std::string* why) {
    if (const int checked = CheckPrivateFolder(path, why); checked != ENOENT) {
        return checked;
    }
    if (const int made = MakeFolder(path, why); made != 0) {
        return made;
    }
    return CheckPrivateFolder(path, why);
}

// The user's cache folder, or empty when the environment names none (relative paths are
// ignored, as the convention for these variables says).
std::string CacheRoot() {
    if (const char* cache = EnvironmentLookup("XDG_CACHE_HOME");
        cache != nullptr && cache[0] == '/') {
        return cache;
    }
    if (const char* home = EnvironmentLookup("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache";
    }
    return {};
}

// One place of the rule, as the environment names it now.
struct Place {
    enum Step { kRuntime, kOwn, kCache } step;
    std::string path; // the folder; kCache: empty when the environment names no cache root
    std::string root; // kCache: the cache root that holds tovix/run
};

// The rule's places in its order: the runtime folder when XDG_RUNTIME_DIR is an absolute
// path, the folder of the user's own in `commonBase`, the cache folder. Nothing is checked or
// made here.
std::vector<Place> PlacesInOrder(const char* commonBase) {
    std::vector<Place> places;
    if (const char* runtime = EnvironmentLookup("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/') {
        places.push_back({Place::kRuntime, runtime, {}});
    }
    places.push_back({Place::kOwn, std::string(commonBase) + "/" + UserMark(), {}});
    const std::string root = CacheRoot();
    places.push_back({Place::kCache, root.empty() ? root : root + "/tovix/run", root});
    return places;
}

// Makes the cache folder of `place` (each missing folder on the way with mode 0700) and
// checks it as CheckPrivateFolder does. 0, or an errno value and why in *why.
int MakeCacheFolder(const Place& place, std::string* why) {
    if (place.root.empty()) {
        *why = "neither XDG_CACHE_HOME nor HOME names a folder";
        return ENOENT;
    }
    if (const int made = MakeFolder(place.root, why); made != 0) {
        return made;
    }
    if (const int made = MakeFolder(place.root + "/tovix", why); made != 0) {
        return made;
    }
    return MakePrivateFolder(place.path, why);
}

} // namespace

std::string DescribeObject(const struct stat& st) {
    std::string kind;
    switch (st.st_mode & S_IFMT) {
    case S_IFLNK:
        return "a symbolic link";
    case S_IFIFO:
        kind = "a FIFO";
        break;
    case S_IFDIR:
        kind = "a folder";
        break;
    case S_IFCHR:
    case S_IFBLK:
        kind = "a device";
        break;
    case S_IFSOCK:
        kind = "a socket";
        break;
    case S_IFREG:
        kind = "a file";
        break;
    default:
        kind = "an object of unknown type";
        break;
    }
    if (st.st_uid != geteuid()) {
        return kind + " of user " + std::to_string(st.st_uid);
    }
    if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return kind + " open to others (mode " + mode + ")";
    }
    return kind;
}

std::string RefusedObject(const std::string& path, const struct stat& st, const char* wanted) {
    return path + " is " + DescribeObject(st) + ", not " + wanted + " of this user";
}

int FindUserFolder(const char* commonBase, UserFolder* folder, std::string* failure) {
    std::string ownWhy, why;
    int error = ENOENT;
    for (const Place& place : PlacesInOrder(commonBase)) {
        bool fits = false;
        if (place.step == Place::kRuntime) {
            fits = CheckPrivateFolder(place.path, &why) == 0;
        } else if (place.step == Place::kOwn) {
            fits = MakePrivateFolder(place.path, &ownWhy) == 0;
        } else {
            // Someone else holds the name in the common base: the user's cache folder, which
            // no other user can write, takes its place.
            fits = (error = MakeCacheFolder(place, &why)) == 0;
        }
        if (fits) {
            folder->path = place.path;
            folder->runtime = place.step == Place::kRuntime;
            return 0;
        }
    }
    *failure = "no private folder: " + ownWhy + ", and " + why;
    return error;
}

std::vector<UserFolder> ExistingUserFolders(const char* commonBase) {
    std::vector<UserFolder> folders;
    std::string why;
    for (const Place& place : PlacesInOrder(commonBase)) {
        if (place.path.empty() || CheckPrivateFolder(place.path, &why) != 0) {
            continue;
        }
        folders.push_back({place.path, place.step == Place::kRuntime});
        if (place.step == Place::kRuntime) {
            break; // a runtime folder that fits is the only place
        }
    }
    return folders;
}

std::string ObjectFileName(const char* name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at; ++at) {
        if ((*at >= 'A' && *at <= 'Z') || (*at >= 'a' && *at <= 'z') ||
            (*at >= '0' && *at <= '9') || *at == '_' || *at == '-') {
            out += static_cast<char>(*at);
        } else if (*at == '\\') {
            out += '.';
        } else {
            out += '%';
            out += kHex[*at >> 4];
            out += kHex[*at & 15];
        }
    }
    return out;
}

std::string UserMark() {
    return kNamePrefix + std::to_string(geteuid());
}

std::string UserObjectPath(const UserFolder& folder, const char* kind, const char* name) {
    return folder.path + "/" + (folder.runtime ? kNamePrefix : "") + kind + ObjectFileName(name);
}

UniqueFd OpenPrivateFile(const std::string& path, int flags, ObjectAtPath* found) {
    UniqueFd fd(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    *found = ObjectAtPath();
    if (!fd.valid()) {
        found->call = "open";
        found->error = errno;
        // A link (ELOOP), a folder opened for writing (EISDIR), a socket (ENXIO), another
        // user's file (EACCES): what stands there says more than what open met.
        struct stat st {};
        if (found->error != ENOENT && lstat(path.c_str(), &st) == 0 && !IsPrivate(st, S_IFREG)) {
            found->other = true;
            found->object = st;
        }
        return fd;
    }
    if (fstat(fd.get(), &found->object) != 0) {
        found->call = "fstat";
        found->error = errno;
        return UniqueFd();
    }
    if (!IsPrivate(found->object, S_IFREG)) {
        found->error = EACCES;
        found->other = true;
        return UniqueFd();
    }
    return fd;
}
