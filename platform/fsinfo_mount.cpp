// The mount table, read through libmount.
//
// This file alone depends on libmount, so that only programs that ask for a drive's file
// system link it. libmount reads the kernel's table the way the mount tools do: it decodes
// the octal escapes of mount points ("\040" for a blank), skips the optional fields and
// knows which types are network file systems. Its debugging output (LIBMOUNT_DEBUG) is
// never switched on here: that takes a call the programs do not make.
#include "fsinfo.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <libmount.h>

namespace {

// True when `prefix` is `path` or one of its ancestors, compared by whole components.
bool HoldsPath(std::string_view prefix, std::string_view path) {
    if (prefix == "/") {
        return true;
    }
    return path.substr(0, prefix.size()) == prefix &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

} // namespace

int QueryMountType(const char* table, const char* path, std::string* type, bool* remote) {
    if (table == nullptr || path == nullptr || type == nullptr || remote == nullptr ||
        path[0] != '/') {
        return EINVAL;
    }
    errno = 0;
    libmnt_table* mounts = mnt_new_table_from_file(table);
    if (mounts == nullptr) {
        return errno != 0 ? errno : ENOENT;
    }
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    if (iter == nullptr) {
        mnt_unref_table(mounts);
        return ENOMEM;
    }
    // Later lines were mounted later: on an equal mount point the last one is on top.
    libmnt_fs* best = nullptr;
    std::size_t bestLength = 0;
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(mounts, iter, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        if (target == nullptr || target[0] != '/' || !HoldsPath(target, path)) {
            continue;
        }
        std::size_t length = std::strlen(target);
        if (best == nullptr || length >= bestLength) {
            best = fs;
            bestLength = length;
        }
    }
    int rc = ENOENT;
    if (best != nullptr) {
        const char* name = mnt_fs_get_fstype(best);
        type->assign(name != nullptr ? name : "");
        for (char& c : *type) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        *remote = mnt_fs_is_netfs(best) != 0;
        rc = 0;
    }
    mnt_free_iter(iter);
    mnt_unref_table(mounts);
    return rc;
}
