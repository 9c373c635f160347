// The user's private folder: $XDG_RUNTIME_DIR only when it is an absolute path to a real
// folder of the user's closed to others; anything else falls through to the folder of the
// user's own in the shared base, for the finder and the lookup alike.
#include "testenv.h"
#include "userdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(UserDir, OnlyAnAbsolutePrivateRuntimeFolderIsTheRuntimeFolder) {
    TempDir base; // the shared base of the test: /dev/shm and /tmp stay untouched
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
        EXPECT_EQ(folder.shared, row.taken);
        const std::vector<UserFolder> existing = ExistingUserFolders(base.path.c_str());
        ASSERT_FALSE(existing.empty());
        EXPECT_EQ(existing.front().path, row.taken ? runtime : own);
        EXPECT_EQ(existing.front().shared, row.taken);
    }
    ASSERT_EQ(chdir(previous), 0);
}

} // namespace
