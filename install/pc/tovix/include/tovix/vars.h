/* Installer variables for installer exits: the values through which the installer host
 * tells an exit what it is doing, and the questions about the installation built on them.
 *
 * The host publishes its variables in the variable pool, a per-user named shared block, or
 * in the exit's environment; where both hold a name, the pool wins. Names are looked up and
 * stored in upper case (only "a" to "z" change); values are single-byte texts taken as they
 * are. The calls keep no state between calls; every text area belongs to the caller and is
 * passed with its size where the library writes into it.
 *
 * Every call is safe from any number of threads of a process at once (the calls of one
 * process take turns) and from any number of processes; the caller takes no lock. A call
 * waits for another process for at most 5 seconds, on the monotonic clock.
 *
 * Usable from C (C99 or later) and from C++; link with -ltovixvars (pkg-config tovixvars,
 * or the CMake package TovixVars). */
#ifndef TOVIX_VARS_H
#define TOVIX_VARS_H

#include <stdint.h>

#define TOVIX_VARS_VERSION_MAJOR 1
#define TOVIX_VARS_VERSION_MINOR 0

/* ---- Constants ------------------------------------------------------------------------ */

/* The value area an exit reads a variable into, and the size to pass with it: a value of
 * up to 254 characters then arrives whole, with its NUL. */
#define TOVIX_VALUE_AREA 256
#define TOVIX_VALUE_SIZE 255

/* Results of QueryInstallVar. */
#define TOVIX_NOT_FOUND 0
#define TOVIX_FOUND_IN_POOL 1
#define TOVIX_FOUND_IN_ENVIRONMENT 2

/* The largest pool block, end mark included: a set that would make it larger fails. */
#define TOVIX_POOL_LIMIT 1000000

/* The width of each field of ProductPaths, NUL included. */
#define TOVIX_PATH_FIELD 129

/* ---- Records -------------------------------------------------------------------------- */

/* The two directories of an installed product, as the host's catalogue profile gives them. */
typedef struct ProductPaths {
    char FilePath[TOVIX_PATH_FIELD];
    char WorkPath[TOVIX_PATH_FIELD];
} ProductPaths;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Variable access ------------------------------------------------------------------ */

/* Looks `name` (any letter case) up in the pool, then in the environment.
 * On entry *size is how many bytes `value` may receive. When found, the value and its NUL
 * are copied and *size becomes their count; a value that does not fit arrives cut to *size
 * bytes without a NUL and *size stays as it was. When found nowhere, value[0] is NUL and
 * *size 0.
 * Returns TOVIX_FOUND_IN_POOL (1), TOVIX_FOUND_IN_ENVIRONMENT (2) or TOVIX_NOT_FOUND (0);
 * also 0 for a null argument or a lack of memory (area and size then untouched). Never
 * creates the pool. The value is one that a set wrote: during a change the block is read
 * as it was before it (a writer stopped in its change holds up no lookup), and a block
 * whose last change never ended and cannot be put back (its writer was killed while it
 * changed a block over 3968 bytes) counts as no pool. The caller takes no lock. */
int32_t QueryInstallVar(const char* name, char* value, uint32_t* size);

/* Adds or replaces `name` (stored in upper case) with `value` (stored unchanged) as the
 * first entry of the pool; a null value deletes the variable. Creates the pool when there
 * is none; this process then keeps it until it ends.
 * Returns 1 done, 0 failed (no memory, the block would exceed TOVIX_POOL_LIMIT, the pool
 * cannot grow, or a program that does not take turns rewrote the block during the call).
 * A set that fails after the old entry was removed leaves the variable out of the pool. A
 * pool whose block has no end mark is left untouched, and so is one whose last change
 * never ended: the set fails. The sets of every program built on this library take turns
 * (a lock held for one change only); a set whose turn does not come within 5 seconds fails.
 * The caller takes no lock. Whatever another process
 * writes meanwhile, no call reads or writes outside the pool's committed pages. */
int32_t SetInstallVar(const char* name, const char* value);

/* ---- Installer context ---------------------------------------------------------------- */

/* The host window that owns the exit's message boxes: KPXIOWNER read as a decimal number
 * (each character adds its code minus '0', wrapping), 0 when absent, empty or too long. */
uint32_t QueryOwnerWindow(void);

/* Sets KPXIDISABLE to "TRUE" when `answer` is "yes" in any letter case, else "FALSE".
 * Returns 1 when "TRUE" was meant, else 0 (also for a null answer, which writes nothing);
 * whether the value was stored is not reported. */
int32_t SetDisableFlag(const char* answer);

/* Looks the product KPXINST_<product>_<part2>_<part3> up in the catalogue profile named by
 * KPXINIFILENAME (the user's and system's profiles when that cannot be opened). Returns 1
 * when its "ApplicationName" equals `product` (letter case counting), and copies its
 * non-empty "FilePath" and "WorkPath" into `paths`; a field whose value is absent, empty or
 * too long for the field keeps what the caller put there. Returns 0 otherwise, `paths`
 * untouched. */
int32_t QueryInstalledProduct(const char* product, const char* part2, const char* part3,
                              ProductPaths* paths);

#ifdef __cplusplus
}
#endif

#endif
