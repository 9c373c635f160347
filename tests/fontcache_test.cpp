// The suite's fonts never touch the machine's font caches: whatever fontconfig writes anew,
// under the pinned configuration or the machine's own as the tests use it, goes to the test
// process's own cache folder. (A program run as root that found a cache it could not use
// once wrote an empty one over the machine's.)
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each file below `folder`: its size and the time it last changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
        struct stat st;
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            files[entry.path()] = std::to_string(st.st_size) + " " +
                                  std::to_string(st.st_mtim.tv_sec) + "." +
                                  std::to_string(st.st_mtim.tv_nsec);
        }
    }
    return files;
}

TEST(FontCache, CachesWrittenAnewGoToTheTestsOwnFolder) {
    if (!PathExists("/usr/bin/fc-cache")) {
        GTEST_SKIP() << "fc-cache is not installed";
    }
    const std::string built = fs::path(TOVIX_FONTS_CONF).parent_path() / "fontconfig";
    const std::string machine = "/var/cache/fontconfig";
    const std::map<std::string, std::string> builtBefore = Snapshot(built);
    const std::map<std::string, std::string> machineBefore = Snapshot(machine);
    ASSERT_FALSE(builtBefore.empty()) << "the build made no cache of the pinned fonts";
    struct Row {
        std::string config;
        std::vector<std::string> argv;
        bool writes; // a cache is certainly written
    };
    // The pinned fonts' caches all rewritten, as by a program that finds none it can use
    // (fc-cache also cleans the cache folders of the configuration it is given: with the
    // machine's own that would be the machine's, so there the fonts are only listed, which
    // writes a cache wherever the machine's is out of date).
    const Row rows[] = {
        {TOVIX_FONTS_CONF, {"/usr/bin/fc-cache", "--force"}, true},
        {MachineFontConfigFile(), {"/usr/bin/fc-list"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        TempDir cache;
        RunOptions options;
        options.env = {"FONTCONFIG_FILE=" + row.config, "XDG_CACHE_HOME=" + cache.path};
        const RunResult run = RunProgram(row.argv, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (row.writes) {
            EXPECT_FALSE(Snapshot(cache.File("fontconfig")).empty()) << "written elsewhere";
        }
        EXPECT_EQ(Snapshot(built), builtBefore);
        EXPECT_EQ(Snapshot(machine), machineBefore);
    }
    // And the pinned fonts are still found.
    const RunResult match = RunProgram({"/usr/bin/fc-match", "-f", "%{family[0]}", "sans-serif"});
    EXPECT_EQ(match.out, "DejaVu Sans");
}

} // namespace
