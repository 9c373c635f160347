// The mount table, read through libmount.
//
// This file alone depends on libmount, and opens it only when a mount must be looked up:
// the library and what it pulls in cost a program more at start than the program's own
// work, and most runs never need it (a pinned drive, no drive at all). libmount reads the kernel's
// table the way the mount tools do: it decodes the octal escapes of mount points ("\040" for a
// blank), skips the optional fields and knows which types are network file systems. Its debugging
// output (LIBMOUNT_DEBUG) is never switched on here: that takes a call the programs do not make.
#include "fsinfo.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <libmount.h>

namespace {

// The calls of libmount this file makes, resolved once from the library opened on demand.
struct MountLibrary {
    decltype(&mnt_new_table_from_file) newTableFromFile;
    decltype(&mnt_new_iter) newIter;
    decltype(&mnt_table_next_fs) tableNextFs;
    decltype(&mnt_fs_get_target) fsGetTarget;
    decltype(&mnt_fs_get_fstype) fsGetFstype;
    decltype(&mnt_fs_is_netfs) fsIsNetfs;
    decltype(&mnt_free_iter) freeIter;
    decltype(&mnt_unref_table) unrefTable;
};

template <typename Function> bool Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library's calls, or nullptr when it cannot be opened. Never unloaded.
const MountLibrary* OpenMountLibrary() {
    static const MountLibrary* const loaded = []() -> const MountLibrary* {
        static MountLibrary calls;
        void* library = dlopen("libmount.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        const bool resolved =
            Resolve(library, "mnt_new_table_from_file", &calls.newTableFromFile) &&
            Resolve(library, "mnt_new_iter", &calls.newIter) &&
            Resolve(library, "mnt_table_next_fs", &calls.tableNextFs) &&
            Resolve(library, "mnt_fs_get_target", &calls.fsGetTarget) &&
            Resolve(library, "mnt_fs_get_fstype", &calls.fsGetFstype) &&
            Resolve(library, "mnt_fs_is_netfs", &calls.fsIsNetfs) &&
            Resolve(library, "mnt_free_iter", &calls.freeIter) &&
            Resolve(library, "mnt_unref_table", &calls.unrefTable);
        return resolved ? &calls : nullptr;
    }();
    return loaded;
}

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
    const MountLibrary* mnt = OpenMountLibrary();
    if (mnt == nullptr) {
        return ENOSYS;
    }
    errno = 0;
    libmnt_table* mounts = mnt->newTableFromFile(table);
    if (mounts == nullptr) {
        return errno != 0 ? errno : ENOENT;
    }
    libmnt_iter* iter = mnt->newIter(MNT_ITER_FORWARD);
    if (iter == nullptr) {
        mnt->unrefTable(mounts);
        return ENOMEM;
    }
    // Later lines were mounted later: on an equal mount point the last one is on top.
    libmnt_fs* best = nullptr;
    std::size_t bestLength = 0;
    libmnt_fs* fs = nullptr;
    while (mnt->tableNextFs(mounts, iter, &fs) == 0) {
        const char* target = mnt->fsGetTarget(fs);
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
        const char* name = mnt->fsGetFstype(best);
        type->assign(name != nullptr ? name : "");
        for (char& c : *type) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        *remote = mnt->fsIsNetfs(best) != 0;
        rc = 0;
    }
    mnt->freeIter(iter);
    mnt->unrefTable(mounts);
    return rc;
}
