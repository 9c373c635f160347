// The user's private folder on a Linux host.
#include "userdir.h"

#include "environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// 0 when `path` is a real folder of the user's that nobody else may enter; else an errno
// value, and what stands there in *why.
int CheckPrivateFolder(const std::string& path, std::string* why) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        *why = path + ": lstat: " + std::strerror(error);
        return error;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        *why = path + " is " + DescribeObject(st) + ", not a private folder of this user";
        return EACCES;
    }
    return 0;
}

// Checks `path` as CheckPrivateFolder does, making it with mode 0700 first when it is missing.
int MakePrivateFolder(const std::string& path, std::string* why) {
    if (const int checked = CheckPrivateFolder(path, why); checked != ENOENT) {
        return checked;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        *why = path + ": mkdir: " + std::strerror(error);
        return error;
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

int FindUserFolder(const char* sharedBase, UserFolder* folder, std::string* failure) {
    std::string why;
    if (const char* runtime = EnvironmentLookup("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && CheckPrivateFolder(runtime, &why) == 0) {
        folder->path = runtime;
        folder->shared = true;
        return 0;
    }
    const std::string own = std::string(sharedBase) + "/tovix-" + std::to_string(geteuid());
    std::string ownWhy;
    if (MakePrivateFolder(own, &ownWhy) == 0) {
        folder->path = own;
        folder->shared = false;
        return 0;
    }
    // Someone else holds the name in the shared folder: the user's cache folder, which no
    // other user can write, takes its place.
    const std::string root = CacheRoot();
    int error = ENOENT;
    if (root.empty()) {
        why = "neither XDG_CACHE_HOME nor HOME names a folder";
    } else if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        why = root + ": mkdir: " + std::strerror(error);
    } else if (mkdir((root + "/tovix").c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        why = root + "/tovix: mkdir: " + std::strerror(error);
    } else if ((error = MakePrivateFolder(root + "/tovix/run", &why)) == 0) {
        folder->path = root + "/tovix/run";
        folder->shared = false;
        return 0;
    }
    *failure = "no private folder: " + ownWhy + ", and " + why;
    return error;
}

std::vector<UserFolder> ExistingUserFolders(const char* sharedBase) {
    std::vector<UserFolder> folders;
    std::string why;
    if (const char* runtime = EnvironmentLookup("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && CheckPrivateFolder(runtime, &why) == 0) {
        folders.push_back({runtime, true});
        return folders;
    }
    const std::string own = std::string(sharedBase) + "/tovix-" + std::to_string(geteuid());
    if (CheckPrivateFolder(own, &why) == 0) {
        folders.push_back({own, false});
    }
    if (const std::string root = CacheRoot(); !root.empty()) {
        const std::string cache = root + "/tovix/run";
        if (CheckPrivateFolder(cache, &why) == 0) {
            folders.push_back({cache, false});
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
