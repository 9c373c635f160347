// The single-instance guard between real launchers on the offscreen platform, their
// dialogs played by the preloaded dialog driver: a second launcher is refused while the
// first one asks, and the installer host never holds the guard.
#include "desktop.h"
#include "guard.h"
#include "guienv.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How long a launcher gets to open its dialog, or to start its host.
constexpr auto kLauncherPatience = std::chrono::seconds(20);

const std::string kGuardBox = std::string("box ") + kLauncherCaption + "\t" + kGuardText + "\n";

// A second launcher without a switch is refused while the first one's dialog is open, and
// only then; a first one killed with SIGKILL leaves the name free.
TEST(LangGuardProcess, SecondLauncherRefusedWhileTheDialogIsOpen) {
    if (!HaveDialogDriver()) {
        GTEST_SKIP() << "the Qt window-system module is not built";
    }
    TempDir medium, runtime, logs;
    LayFakeHostMedium(medium.path);
    Background first({ProgramPath("install")},
                     LauncherDriverEnv(medium.path, runtime.path, logs.File("1"), "hold"),
                     medium.path);
    ASSERT_TRUE(
        Eventually([&] { return ReadFile(logs.File("1")) == "open\n"; }, kLauncherPatience));

    RunOptions second;
    second.cwd = medium.path;
    second.env = LauncherDriverEnv(medium.path, runtime.path, logs.File("2"), "click:1");
    RunResult refused = RunProgram({ProgramPath("install")}, second);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out + refused.err, "");
    EXPECT_EQ(ReadFile(logs.File("2")), kGuardBox) << "refused before its dialog appears";
    EXPECT_TRUE(StartedHosts(medium.path).empty());
    // With a switch, no guard is involved.
    RunResult switched = RunProgram({ProgramPath("install"), "-lk"}, second);
    EXPECT_EQ(switched.exitCode, 0);
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Ko_KR"});
    fs::remove(fs::path(medium.path) / "TOVIX/Ko_KR/record.txt");

    first.child.Kill();
    second.env = LauncherDriverEnv(medium.path, runtime.path, logs.File("3"), "click:1001 click:1");
    RunResult after = RunProgram({ProgramPath("install")}, second);
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(ReadFile(logs.File("3")), "open\n");
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Fr_FR"});
}

// The guard is closed before the host starts, and the host never holds it: while the first
// launcher waits for its host, a second launcher opens its dialog.
TEST(LangGuardProcess, InstallerHostDoesNotHoldTheGuard) {
    if (!HaveDialogDriver()) {
        GTEST_SKIP() << "the Qt window-system module is not built";
    }
    TempDir medium, runtime, logs, meet;
    LayFakeHostMedium(medium.path);
    std::vector<std::string> env =
        LauncherDriverEnv(medium.path, runtime.path, logs.File("1"), "click:1002 click:1");
    env.push_back("FAKEHOST_MEET=" + meet.path);
    Background first({ProgramPath("install")}, env, medium.path);
    ASSERT_TRUE(Eventually([&] { return !fs::is_empty(meet.path); }, kLauncherPatience))
        << "the host runs";

    RunOptions second;
    second.cwd = medium.path;
    second.env = LauncherDriverEnv(medium.path, runtime.path, logs.File("2"), "click:2");
    RunResult result = RunProgram({ProgramPath("install")}, second);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(logs.File("2")), "open\n");

    WriteFile(meet.File("test"), "here"); // lets the host end
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"De_DE"});
}

} // namespace
