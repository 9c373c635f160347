// A fault injector for tests, loaded with LD_PRELOAD into a program of the build.
//
// It counts the calls the program makes, from the start of its main function on, to the C
// library functions below that reach the file system, the shared memory and the processes,
// and makes exactly one of them fail: call number TOVIX_FAULT_AT (counted from 1) fails with
// the errno TOVIX_FAULT_ERRNO (a name such as EIO, or a number), without being made at all.
// Every other call goes through unchanged. So a test runs a program with N = 1, 2, ... and
// meets each of its call points failing in turn, until a run in which no call N was made.
//
//   TOVIX_FAULT_AT=N          the call to fail; unset or 0: none (the calls are still counted)
//   TOVIX_FAULT_ERRNO=E       its errno (EIO by default)
//   TOVIX_FAULT_CALLS=a,b,... only these functions are counted (all of the list below if unset)
//   TOVIX_FAULT_STEADY=f=E,.. these functions always fail with their errno and are not
//                             counted: a machine without that service (a file system without
//                             the kernel's copy, say), on which the counted faults then run
//   TOVIX_FAULT_REPORT=FILE   where the fault is told, as one line "N FUNCTION ERRNO"; nothing
//                             is written when no call N was made
//
// Calls made before main (the dynamic loader's, the constructors') are never counted, so that
// the count depends on the program alone, not on what the C library does while it loads.
// The library's own reporting goes straight to the kernel, past every wrapper. It is plain C
// without sanitizers, so that it can be loaded into any program of any build.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

// The functions that can be made to fail, in one list: each has an index of its own.
// clang-format off
#define FAULT_FUNCTIONS(X)                                                                         \
    X(open) X(open64) X(openat) X(openat64) X(close) X(read) X(pread) X(pread64) X(write)          \
    X(pwrite) X(pwrite64) X(stat) X(stat64) X(lstat) X(lstat64) X(fstat) X(fstat64) X(access)      \
    X(fchmod) X(fsync) X(fdatasync) X(rename) X(renameat) X(renameat2) X(link) X(linkat)           \
    X(unlink) X(unlinkat) X(mkdir) X(ftruncate) X(ftruncate64) X(posix_fallocate)                  \
    X(posix_fallocate64) X(fallocate) X(mmap) X(mmap64) X(munmap) X(flock) X(fcntl) X(fcntl64)     \
    X(copy_file_range) X(getrandom) X(mkostemp) X(mkostemp64) X(mkstemp) X(posix_spawnp)           \
    X(waitpid) X(getcwd) X(realpath)
// clang-format on

enum {
#define AS_INDEX(name) F_##name,
    FAULT_FUNCTIONS(AS_INDEX)
#undef AS_INDEX
        F_COUNT
};

static const char* const kNames[F_COUNT] = {
#define AS_NAME(name) #name,
    FAULT_FUNCTIONS(AS_NAME)
#undef AS_NAME
};

static struct {
    const char* name;
    int value;
} const kErrnos[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},           {"ENOMEM", ENOMEM},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EXDEV", EXDEV},           {"EINVAL", EINVAL},
    {"ENOSYS", ENOSYS}, {"ENOENT", ENOENT}, {"EAGAIN", EAGAIN},         {"EDQUOT", EDQUOT},
    {"EROFS", EROFS},   {"EMFILE", EMFILE}, {"ENFILE", ENFILE},         {"EBADF", EBADF},
    {"EEXIST", EEXIST}, {"EFBIG", EFBIG},   {"EOPNOTSUPP", EOPNOTSUPP},
};

static int g_armed;            // main has started
static unsigned long g_count;  // calls counted so far
static unsigned long g_at;     // the call to fail; 0: none
static int g_errno = EIO;      // its errno
static int g_counted[F_COUNT]; // the function is counted
static int g_steady[F_COUNT];  // the errno the function always fails with; 0: none
static char g_report[4096];    // the report file; empty: none

// The name of an errno value, for the report.
static const char* ErrnoName(int value) {
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
        if (kErrnos[i].value == value) {
            return kErrnos[i].name;
        }
    }
    return "?";
}

// An errno given by name or number; 0 when it is neither.
static int ParseErrno(const char* text, size_t length) {
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
        if (strlen(kErrnos[i].name) == length && strncmp(kErrnos[i].name, text, length) == 0) {
            return kErrnos[i].value;
        }
    }
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9' || value > 100000) {
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

static int FunctionIndex(const char* text, size_t length) {
    for (int i = 0; i < F_COUNT; ++i) {
        if (strlen(kNames[i]) == length && strncmp(kNames[i], text, length) == 0) {
            return i;
        }
    }
    return -1;
}

// A message straight to the kernel, past every wrapper and buffer: appended to `path`.
static void Tell(const char* path, const char* text) {
    if (path[0] == '\0') {
        return;
    }
    long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        long ignored = syscall(SYS_write, fd, text, strlen(text));
        (void)ignored;
        syscall(SYS_close, fd);
    }
}

// A malformed setting is a fault of the test that named it: it is said and the program ends.
static void Misconfigured(const char* what) {
    static const char kHead[] = "faultinject: malformed ";
    long ignored = syscall(SYS_write, 2, kHead, sizeof kHead - 1);
    ignored = syscall(SYS_write, 2, what, strlen(what));
    ignored = syscall(SYS_write, 2, "\n", 1);
    (void)ignored;
    syscall(SYS_exit_group, 99);
}

__attribute__((constructor)) static void ReadSettings(void) {
    const char* at = getenv("TOVIX_FAULT_AT");
    if (at != NULL && at[0] != '\0') {
        char* end = NULL;
        g_at = strtoul(at, &end, 10);
        if (*end != '\0') {
            Misconfigured("TOVIX_FAULT_AT");
        }
    }
    const char* error = getenv("TOVIX_FAULT_ERRNO");
    if (error != NULL && error[0] != '\0' && (g_errno = ParseErrno(error, strlen(error))) == 0) {
        Misconfigured("TOVIX_FAULT_ERRNO");
    }
    const char* calls = getenv("TOVIX_FAULT_CALLS");
    for (int i = 0; i < F_COUNT; ++i) {
        g_counted[i] = calls == NULL || calls[0] == '\0';
    }
    for (const char* item = calls; item != NULL && *item != '\0';) {
        const char* comma = strchr(item, ',');
        const size_t length = comma != NULL ? (size_t)(comma - item) : strlen(item);
        const int index = FunctionIndex(item, length);
        if (index < 0) {
            Misconfigured("TOVIX_FAULT_CALLS");
        }
        g_counted[index] = 1;
        item = comma != NULL ? comma + 1 : item + length;
    }
    const char* steady = getenv("TOVIX_FAULT_STEADY");
    for (const char* item = steady; item != NULL && *item != '\0';) {
        const char* comma = strchr(item, ',');
        const size_t length = comma != NULL ? (size_t)(comma - item) : strlen(item);
        const char* equals = memchr(item, '=', length);
        const int index = equals != NULL ? FunctionIndex(item, (size_t)(equals - item)) : -1;
        const int value =
            equals != NULL ? ParseErrno(equals + 1, length - (size_t)(equals + 1 - item)) : 0;
        if (index < 0 || value == 0) {
            Misconfigured("TOVIX_FAULT_STEADY");
        }
        g_steady[index] = value;
        item = comma != NULL ? comma + 1 : item + length;
    }
    const char* report = getenv("TOVIX_FAULT_REPORT");
    if (report != NULL) {
        if (strlen(report) >= sizeof g_report) {
            Misconfigured("TOVIX_FAULT_REPORT");
        }
        strcpy(g_report, report);
    }
}

// Counting starts with main: the program's entry hands main to the C library through here.
typedef int (*MainFunction)(int, char**, char**);
static MainFunction g_main;

static int ArmedMain(int argc, char** argv, char** envp) {
    __atomic_store_n(&g_armed, 1, __ATOMIC_SEQ_CST);
    return g_main(argc, argv, envp);
}

EXPORT int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(void),
                             void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
    typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void),
                             void (*)(void), void*);
    StartMain real = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
    g_main = main;
    return real(ArmedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

// The errno the call of function `index` is to fail with now, or 0 when it goes through.
static int FaultFor(int index) {
    if (g_steady[index] != 0) {
        return g_steady[index];
    }
    if (!__atomic_load_n(&g_armed, __ATOMIC_SEQ_CST) || !g_counted[index]) {
        return 0;
    }
    const unsigned long number = __atomic_add_fetch(&g_count, 1, __ATOMIC_SEQ_CST);
    if (number != g_at) {
        return 0;
    }
    char line[128];
    snprintf(line, sizeof line, "%lu %s %s\n", number, kNames[index], ErrnoName(g_errno));
    Tell(g_report, line);
    return g_errno;
}

// The next definition of `name` after this library: the C library's (or a sanitizer's).
static void* Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (next == NULL) {
        Misconfigured(name); // cannot be: each name is a function of the C library
    }
    return next;
}

// The body of every wrapper `name`: a fault returns `failed`, with errno set when `set` is
// true (else the error number is the result); anything else calls the next definition with
// `args`, looked up once.
#define FAIL_OR_PASS_ON(name, failed, set, args)                                                   \
    static __typeof__(&name) next;                                                                 \
    const int fault = FaultFor(F_##name);                                                          \
    if (fault != 0) {                                                                              \
        if (set) {                                                                                 \
            errno = fault;                                                                         \
        }                                                                                          \
        return failed;                                                                             \
    }                                                                                              \
    if (next == NULL) {                                                                            \
        next = (__typeof__(&name))Next(#name);                                                     \
    }                                                                                              \
    return next args;

// Defines `name` with the parameters `params` (passed on as `args`): a fault returns
// `failed` with errno set, anything else goes to the next definition.
#define WRAP(type, name, failed, params, args)                                                     \
    EXPORT type name params {                                                                      \
        FAIL_OR_PASS_ON(name, failed, 1, args)                                                     \
    }

// As WRAP, for functions that return the error number instead of setting errno.
#define WRAP_RESULT(name, params, args)                                                            \
    EXPORT int name params {                                                                       \
        FAIL_OR_PASS_ON(name, fault, 0, args)                                                      \
    }

// The open family takes a mode only when it makes a file.
static int TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The mode argument of an open call whose flags come in `flags`, or 0 when it takes none.
#define MODE_AFTER(flags)                                                                          \
    mode_t mode = 0;                                                                               \
    if (TakesMode(flags)) {                                                                        \
        va_list list;                                                                              \
        va_start(list, flags);                                                                     \
        mode = va_arg(list, mode_t);                                                               \
        va_end(list);                                                                              \
    }

#define WRAP_OPEN(name)                                                                            \
    EXPORT int name(const char* path, int flags, ...) {                                            \
        MODE_AFTER(flags)                                                                          \
        FAIL_OR_PASS_ON(name, -1, 1, (path, flags, mode))                                          \
    }

#define WRAP_OPENAT(name)                                                                          \
    EXPORT int name(int dir, const char* path, int flags, ...) {                                   \
        MODE_AFTER(flags)                                                                          \
        FAIL_OR_PASS_ON(name, -1, 1, (dir, path, flags, mode))                                     \
    }

// fcntl's third argument is an int or a pointer, as the command says; both travel in the
// same register class, so it is passed on as the widest of them.
#define WRAP_FCNTL(name)                                                                           \
    EXPORT int name(int fd, int command, ...) {                                                    \
        va_list list;                                                                              \
        va_start(list, command);                                                                   \
        void* argument = va_arg(list, void*);                                                      \
        va_end(list);                                                                              \
        FAIL_OR_PASS_ON(name, -1, 1, (fd, command, argument))                                      \
    }

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPENAT(openat)
WRAP_OPENAT(openat64)
WRAP(int, close, -1, (int fd), (fd))
WRAP(ssize_t, read, -1, (int fd, void* buffer, size_t count), (fd, buffer, count))
WRAP(ssize_t, pread, -1, (int fd, void* buffer, size_t count, off_t offset),
     (fd, buffer, count, offset))
WRAP(ssize_t, pread64, -1, (int fd, void* buffer, size_t count, off64_t offset),
     (fd, buffer, count, offset))
WRAP(ssize_t, write, -1, (int fd, const void* buffer, size_t count), (fd, buffer, count))
WRAP(ssize_t, pwrite, -1, (int fd, const void* buffer, size_t count, off_t offset),
     (fd, buffer, count, offset))
WRAP(ssize_t, pwrite64, -1, (int fd, const void* buffer, size_t count, off64_t offset),
     (fd, buffer, count, offset))
WRAP(int, stat, -1, (const char* path, struct stat* st), (path, st))
WRAP(int, stat64, -1, (const char* path, struct stat64* st), (path, st))
WRAP(int, lstat, -1, (const char* path, struct stat* st), (path, st))
WRAP(int, lstat64, -1, (const char* path, struct stat64* st), (path, st))
WRAP(int, fstat, -1, (int fd, struct stat* st), (fd, st))
WRAP(int, fstat64, -1, (int fd, struct stat64* st), (fd, st))
WRAP(int, access, -1, (const char* path, int mode), (path, mode))
WRAP(int, fchmod, -1, (int fd, mode_t mode), (fd, mode))
WRAP(int, fsync, -1, (int fd), (fd))
WRAP(int, fdatasync, -1, (int fd), (fd))
WRAP(int, rename, -1, (const char* from, const char* to), (from, to))
WRAP(int, renameat, -1, (int fromDir, const char* from, int toDir, const char* to),
     (fromDir, from, toDir, to))
WRAP(int, renameat2, -1,
     (int fromDir, const char* from, int toDir, const char* to, unsigned int flags),
     (fromDir, from, toDir, to, flags))
WRAP(int, link, -1, (const char* from, const char* to), (from, to))
WRAP(int, linkat, -1, (int fromDir, const char* from, int toDir, const char* to, int flags),
     (fromDir, from, toDir, to, flags))
WRAP(int, unlink, -1, (const char* path), (path))
WRAP(int, unlinkat, -1, (int dir, const char* path, int flags), (dir, path, flags))
WRAP(int, mkdir, -1, (const char* path, mode_t mode), (path, mode))
WRAP(int, ftruncate, -1, (int fd, off_t length), (fd, length))
WRAP(int, ftruncate64, -1, (int fd, off64_t length), (fd, length))
WRAP_RESULT(posix_fallocate, (int fd, off_t offset, off_t length), (fd, offset, length))
WRAP_RESULT(posix_fallocate64, (int fd, off64_t offset, off64_t length), (fd, offset, length))
WRAP(int, fallocate, -1, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))
WRAP(void*, mmap, MAP_FAILED,
     (void* address, size_t length, int protection, int flags, int fd, off_t offset),
     (address, length, protection, flags, fd, offset))
WRAP(void*, mmap64, MAP_FAILED,
     (void* address, size_t length, int protection, int flags, int fd, off64_t offset),
     (address, length, protection, flags, fd, offset))
WRAP(int, munmap, -1, (void* address, size_t length), (address, length))
WRAP(int, flock, -1, (int fd, int operation), (fd, operation))
WRAP_FCNTL(fcntl)
WRAP_FCNTL(fcntl64)
WRAP(ssize_t, copy_file_range, -1,
     (int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length, unsigned int flags),
     (in, inOffset, out, outOffset, length, flags))
WRAP(ssize_t, getrandom, -1, (void* buffer, size_t length, unsigned int flags),
     (buffer, length, flags))
WRAP(int, mkostemp, -1, (char* pattern, int flags), (pattern, flags))
WRAP(int, mkostemp64, -1, (char* pattern, int flags), (pattern, flags))
WRAP(int, mkstemp, -1, (char* pattern), (pattern))
WRAP_RESULT(posix_spawnp,
            (pid_t * child, const char* file, const posix_spawn_file_actions_t* actions,
             const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]),
            (child, file, actions, attributes, argv, envp))
WRAP(pid_t, waitpid, -1, (pid_t child, int* status, int options), (child, status, options))
WRAP(char*, getcwd, NULL, (char* buffer, size_t size), (buffer, size))
WRAP(char*, realpath, NULL, (const char* path, char* resolved), (path, resolved))
