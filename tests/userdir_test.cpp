// The user's private folder: the rule that picks it (the runtime folder, then a folder of the
// user's own in the common base, then the cache folder), where objects made earlier are looked
// for, a failure that says why no place fits, and $XDG_RUNTIME_DIR taken only when it is an
// absolute path to a real folder of the user's closed to others.
#include "testenv.h"
#include "userdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(UserFolder, RuntimeThenOwnFolderThenCache) {
    const std::string own = "tovix-" + std::to_string(geteuid());
    struct Row {
        const char* what;
        // sets the scene in `runtime` and `base` (the common base)
        std::function<void(const std::string& runtime, const std::string& base)> scene;
        bool runtimeSet;
        const char* expect; // the folder taken: "runtime", "own" or "cache"
    };
    const Row rows[] = {
        {"a private runtime folder", [](auto&, auto&) {}, true, "runtime"},
        {"no runtime folder: one of our own, made", [](auto&, auto&) {}, false, "own"},
        {"a runtime folder open to others", [](auto& r, auto&) { chmod(r.c_str(), 0755); }, true,
         "own"},
        {"our own folder, already there",
         [&](auto&, auto& b) { mkdir((b + "/" + own).c_str(), 0700); }, false, "own"},
        {"a file at our own folder's name", [&](auto&, auto& b) { WriteFile(b + "/" + own, ""); },
         false, "cache"},
        {"a link at our own folder's name",
         [&](auto& r, auto& b) { EXPECT_EQ(symlink(r.c_str(), (b + "/" + own).c_str()), 0); },
         false, "cache"},
        {"our own folder open to others",
         [&](auto&, auto& b) {
             mkdir((b + "/" + own).c_str(), 0777);
             chmod((b + "/" + own).c_str(), 0777);
         },
         false, "cache"},
    };
    for (const Row& row : rows) {
        PrivateDir runtime, base, cache;
        row.scene(runtime.path, base.path);
        ScopedEnv xdg("XDG_RUNTIME_DIR", row.runtimeSet ? runtime.path.c_str() : nullptr);
        ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path.c_str());
        UserFolder folder;
        std::string failure;
        ASSERT_EQ(FindUserFolder(base.path.c_str(), &folder, &failure), 0)
            << row.what << ": " << failure;
        const std::string expect = std::string(row.expect) == "runtime" ? runtime.path
                                   : std::string(row.expect) == "own"   ? base.path + "/" + own
                                                                        : cache.path + "/tovix/run";
        EXPECT_EQ(folder.path, expect) << row.what;
        EXPECT_EQ(folder.runtime, std::string(row.expect) == "runtime") << row.what;
        struct stat st {};
        ASSERT_EQ(lstat(folder.path.c_str(), &st), 0) << row.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0) << row.what;
    }
}

// Where objects made earlier are looked for: the runtime folder alone when it fits, else
// every fallback place that exists; nothing is made by looking.
TEST(UserFolder, PlacesLookedInAreTheRuntimeFolderAloneOrEveryFallback) {
    const std::string own = "tovix-" + std::to_string(geteuid());
    struct Row {
        const char* what;
        bool runtimeSet;
        mode_t runtimeMode;
        bool ownThere, cacheThere;
        std::vector<std::string> expect; // "runtime", "own", "cache"
    };
    const Row rows[] = {
        {"a private runtime folder", true, 0700, true, true, {"runtime"}},
        {"no runtime folder", false, 0700, true, true, {"own", "cache"}},
        {"a runtime folder open to others", true, 0755, true, true, {"own", "cache"}},
        {"no runtime folder, no own folder", false, 0700, false, true, {"cache"}},
        {"no runtime folder, no cache folder", false, 0700, true, false, {"own"}},
        {"no place at all", false, 0700, false, false, {}},
    };
    for (const Row& row : rows) {
        PrivateDir runtime, base, cache;
        chmod(runtime.path.c_str(), row.runtimeMode);
        if (row.ownThere) {
            mkdir((base.path + "/" + own).c_str(), 0700);
        }
        if (row.cacheThere) {
            fs::create_directories(cache.path + "/tovix/run");
            chmod((cache.path + "/tovix").c_str(), 0700);
            chmod((cache.path + "/tovix/run").c_str(), 0700);
        }
        ScopedEnv xdg("XDG_RUNTIME_DIR", row.runtimeSet ? runtime.path.c_str() : nullptr);
        ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path.c_str());
        std::vector<std::string> got;
        for (const UserFolder& folder : ExistingUserFolders(base.path.c_str())) {
            got.push_back(folder.path == runtime.path                ? "runtime"
                          : folder.path == base.path + "/" + own     ? "own"
                          : folder.path == cache.path + "/tovix/run" ? "cache"
                                                                     : folder.path);
        }
        EXPECT_EQ(got, row.expect) << row.what;
        EXPECT_EQ(PathExists(base.path + "/" + own), row.ownThere) << row.what;
        EXPECT_EQ(PathExists(cache.path + "/tovix/run"), row.cacheThere) << row.what;
    }
}

TEST(UserFolder, NoPlaceAtAllIsAFailureThatSaysWhy) {
    PrivateDir base;
    const std::string own = base.File("tovix-" + std::to_string(geteuid()));
    WriteFile(own, "");
    struct Row {
        const char* cache; // XDG_CACHE_HOME
        const char* home;  // HOME
        const char* says;
    };
    const Row rows[] = {
        {nullptr, nullptr, "neither XDG_CACHE_HOME nor HOME"},
        {"relative/cache", "relative/home", "neither XDG_CACHE_HOME nor HOME"},
        {nullptr, "/proc/self/no-such-home", "mkdir"},
    };
    for (const Row& row : rows) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", row.cache);
        ScopedEnv home("HOME", row.home);
        UserFolder folder;
        std::string failure;
        EXPECT_NE(FindUserFolder(base.path.c_str(), &folder, &failure), 0) << row.says;
        EXPECT_NE(failure.find(own + " is a file"), std::string::npos) << failure;
        EXPECT_NE(failure.find(row.says), std::string::npos) << failure;
    }
}

TEST(UserDir, OnlyAnAbsolutePrivateRuntimeFolderIsTheRuntimeFolder) {
    TempDir base; // the common base of the test: /dev/shm and /tmp stay untouched
    TempDir work; // the working folder, against which a relative path would resolve
    ASSERT_EQ(mkdir(work.File("run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work.File("open").c_str(), 0755), 0);
    ASSERT_EQ(chmod(work.File("open").c_str(), 0755), 0);
    ASSERT_EQ(symlink(work.File("run").c_str(), work.File("link").c_str()), 0);
    const std::string own = base.path + "/tovix-" + std::to_string(geteuid());
    struct Row {
        const char* runtime; // XDG_RUNTIME_DIR, relative to `work` unless it starts with '/'
        bool absolute;       // the row's path is `work`/runtime
        bool taken;          // the runtime folder is the user's folder
    };
    const Row rows[] = {
        {"run", true, true},     // a private folder, named absolutely
        {"run", false, false},   // the same folder, named relatively: not a runtime folder
        {"./run", false, false}, // likewise
        {"open", true, false},   // open to others
        {"link", true, false},   // a link to a private folder
        {"missing", true, false}, {"", false, false},
    };
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    for (const Row& row : rows) {
        const std::string runtime = row.absolute ? work.File(row.runtime) : row.runtime;
        SCOPED_TRACE("XDG_RUNTIME_DIR=" + runtime);
        ScopedEnv variable("XDG_RUNTIME_DIR", runtime.c_str());
        UserFolder folder;
        std::string failure;
        ASSERT_EQ(FindUserFolder(base.path.c_str(), &folder, &failure), 0) << failure;
        EXPECT_EQ(folder.path, row.taken ? runtime : own);
        EXPECT_EQ(folder.runtime, row.taken);
        const std::vector<UserFolder> existing = ExistingUserFolders(base.path.c_str());
        ASSERT_FALSE(existing.empty());
        EXPECT_EQ(existing.front().path, row.taken ? runtime : own);
        EXPECT_EQ(existing.front().runtime, row.taken);
    }
    ASSERT_EQ(chdir(previous), 0);
}

} // namespace
