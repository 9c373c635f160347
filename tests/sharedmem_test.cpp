// The shared-memory regions: the results of their own that the region calls give.
#include "sharedmem.h"

#include <gtest/gtest.h>

namespace {

// The shared-memory layer's codes of its own can never be taken for an errno value that a
// system call passed on (Linux keeps errno values below 4096).
TEST(SharedMemoryResults, CodesOfTheirOwnLieOutsideTheErrnoRange) {
    for (const int code : {kShmAccessDenied, kShmChangeInterrupted}) {
        EXPECT_GE(code, 4096);
    }
    EXPECT_NE(kShmAccessDenied, kShmChangeInterrupted);
}

} // namespace
