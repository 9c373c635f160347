// The fixture of the variable library's tests: a pool folder of each test's own, and the
// pool's block read and laid down as another program would.
#pragma once

#include "instvar.h"
#include "sharedmem.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// Each test gets a pool folder of its own: the pools it creates stay with the process.
class PoolTest : public ::testing::Test {
  protected:
    PoolTest() : shm_("TOVIX_SHM_DIR", folder_.path.c_str()) {}

    // The pool's block as another process sees it, through its end mark (or, with
    // `bytes`, that many bytes from the start).
    std::optional<std::string> Block(std::uint32_t bytes = 0) {
        char name[kPoolNameArea];
        FormPoolName(name);
        void* base = nullptr;
        if (ShmOpen(name, kShmRead | kShmWrite, &base) != 0) {
            return std::nullopt;
        }
        const auto* block = static_cast<const unsigned char*>(base);
        std::uint32_t length = bytes != 0 ? bytes : QueryPoolLength(block, QueryPoolExtent(block));
        std::string text(reinterpret_cast<const char*>(block), length);
        ShmRelease(base);
        return text;
    }

    std::uint32_t Extent() {
        struct stat st;
        std::string file = std::string(getenv("TOVIX_SHM_DIR")) + "/tovix-" +
                           std::to_string(geteuid()) + ".SHAREMEM.VARSKPX";
        return stat(file.c_str(), &st) == 0 ? static_cast<std::uint32_t>(st.st_size) - 4096 : 0;
    }

    // Lays `bytes` down as the whole block, as another program might, with `commit` bytes
    // of pages committed (at least those the bytes need).
    void LayBlock(const std::string& bytes, std::uint32_t commit = 0) {
        char name[kPoolNameArea];
        FormPoolName(name);
        unsigned char* block = nullptr; // held until the process ends
        ASSERT_NE(OpenOrCreatePool(name, &block), kPoolNotHeld);
        std::uint32_t need = std::max<std::uint32_t>(commit, bytes.size());
        if (need > kPoolPage) {
            ASSERT_EQ(ShmSetPages(block, need, kPageDefault | kPageCommit), 0);
        }
        std::memcpy(block, bytes.data(), bytes.size());
    }

    TempDir folder_;
    ScopedEnv shm_;
};
