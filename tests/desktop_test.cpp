// The language dialog and the message boxes on the desktops users meet them on: under window
// managers on a private Xvfb (openbox, which gives the frame before a window appears;
// Window Maker and KWin, which give it only after, KWin where installed; IceWM, whose task
// bar takes part of the screen), where the frame counts in the placement, and in
// a Wayland session without X11 (weston's headless back end), where the compositor places
// the windows. Every program runs as a user starts it, its dialog played by the preloaded
// dialog driver or its boxes answered by the preloaded box answerer, or closed as a user
// closes them.
#include "desktop.h"
#include "guienv.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kDialogTitle[] = "^Varentis for Tovix - Language Selection$";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

bool Installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (PathExists(std::string(dir) + program)) {
            return true;
        }
    }
    return false;
}

// How long a launcher gets to open its dialog.
constexpr auto kDialogPatience = std::chrono::seconds(10);

// A launcher's environment on a desktop: `display` lines ("DISPLAY=...", ...) over an
// environment naming no display, no platform and no language; `actions` for the dialog
// driver (none: the driver is not loaded, and whatever appears waits for the user).
std::vector<std::string> LauncherEnv(const std::string& medium,
                                     const std::vector<std::string>& display,
                                     const std::string& log, const std::string& actions) {
    std::vector<std::string> env = {"DISPLAY",
                                    "WAYLAND_DISPLAY",
                                    "QT_QPA_PLATFORM",
                                    "TOVIX_GUI_BACKEND",
                                    "LC_ALL",
                                    "LC_MESSAGES",
                                    "LANG",
                                    "TOVIX_DRIVES=D=" + medium};
    env.insert(env.end(), display.begin(), display.end());
    if (!actions.empty()) {
        const std::vector<std::string> driver = DialogDriverEnv(log, actions);
        env.insert(env.end(), driver.begin(), driver.end());
    }
    return env;
}

// How far the middle of `at` lies from the middle of the screen, along each axis, in
// doubled pixels (so that an odd leftover pixel counts as one).
std::pair<int, int> OffCentre(const Placement& at) {
    return {2 * at.x + at.width - kScreenWidth, 2 * at.y + at.height - kScreenHeight};
}

// The placement of the window `id` once its manager has framed it: read until the frame's
// sides are known and two readings 100 ms apart agree (a manager that gives the frame only
// after mapping has the window moved once it is known), for at most 5 seconds.
std::optional<Placement> SettledPlacement(const std::string& display, const std::string& id) {
    std::optional<Placement> last = PlacementOf(display, id);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::optional<Placement> now = PlacementOf(display, id);
        if (now && last && now->top > 0 &&
            std::tie(now->x, now->y, now->width, now->height) ==
                std::tie(last->x, last->y, last->width, last->height)) {
            return now;
        }
        last = now;
    }
    return last;
}

std::string Describe(const Placement& at) {
    return std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(at.width) +
           "x" + std::to_string(at.height);
}

// ---------------------------------------------------------------------------------------
// Under a window manager.

class DesktopWindowManager : public ::testing::TestWithParam<Manager> {
  protected:
    void SetUp() override {
        if (!HaveDialogDriver()) {
            GTEST_SKIP() << "the Qt window-system module is not built";
        }
        const char* program = ManagerProgram(GetParam());
        if (!Installed(program)) {
            GTEST_SKIP() << "the window manager " << program << " is not installed";
        }
        if (!Installed("xdotool") || !Installed("xwininfo")) {
            GTEST_SKIP() << "xdotool or the X11 utilities are not installed";
        }
        if (server_.display.empty()) {
            GTEST_SKIP() << "no X server (Xvfb) to run";
        }
        manager_ = std::make_unique<WindowManager>(server_.display, GetParam());
        ASSERT_TRUE(manager_->running) << program << " did not come up: " << manager_->Output();
        LayFakeHostMedium(medium_.path);
    }

    // The launchers of a test share a runtime folder of their own, and with it the guard.
    std::vector<std::string> Env(const std::string& log, const std::string& actions) {
        return LauncherEnv(medium_.path,
                           {"DISPLAY=" + server_.display, "XDG_RUNTIME_DIR=" + runtime_.path}, log,
                           actions);
    }

    XServer server_{{"-screen", "0", "1024x768x24"}};
    std::unique_ptr<WindowManager> manager_;
    TempDir medium_, logs_, runtime_;
};

// The framed dialog is centred on the screen (within 2 px) once its manager has framed it,
// and stays there; it keeps its title bar, its fixed size and its close button. A second
// launcher's refusal appears in the middle of the screen (over the first one's dialog), not
// at its own hidden dialog's place nor in the middle of what a task bar leaves.
TEST_P(DesktopWindowManager, FramedDialogCentredAndTheGuardsBoxOverIt) {
    Background first({ProgramPath("install")}, Env(logs_.File("1"), "hold"), medium_.path);
    ASSERT_TRUE(Eventually([&] { return ReadFile(logs_.File("1")) == "open\n"; }, kDialogPatience));
    const std::optional<std::string> dialog = FindWindow(server_.display, kDialogTitle);
    ASSERT_TRUE(dialog.has_value()) << "the dialog is not shown";
    const std::optional<Placement> shown = SettledPlacement(server_.display, *dialog);
    ASSERT_TRUE(shown.has_value());
    EXPECT_GT(shown->top, shown->bottom) << "a title bar";
    const auto [dx, dy] = OffCentre(*shown);
    EXPECT_LE(std::abs(dx), 4) << Describe(*shown);
    EXPECT_LE(std::abs(dy), 4) << Describe(*shown);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<Placement> later = PlacementOf(server_.display, *dialog);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(std::tie(later->x, later->y, later->width, later->height),
              std::tie(shown->x, shown->y, shown->width, shown->height))
        << "the dialog moved after it appeared";

    const std::string size = std::to_string(shown->width - shown->left - shown->right) + " by " +
                             std::to_string(shown->height - shown->top - shown->bottom);
    const std::string hints = Property(server_.display, *dialog, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: " + size), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: " + size), std::string::npos) << hints;
    // What the manager offers is its own reading of those hints: openbox leaves resizing out,
    // the others list it for every window.
    const std::string actions = Property(server_.display, *dialog, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    if (GetParam() == Manager::Openbox) {
        EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    }

    Background second({ProgramPath("install")}, Env("", ""), medium_.path);
    const std::optional<std::string> box =
        FindWindow(server_.display, std::string("^") + kLauncherCaption + "$");
    ASSERT_TRUE(box.has_value()) << "the guard's box is not shown";
    const std::optional<Placement> boxAt = SettledPlacement(server_.display, *box);
    ASSERT_TRUE(boxAt.has_value());
    const auto [bx, by] = OffCentre(*boxAt);
    EXPECT_LE(std::abs(bx), 4) << Describe(*boxAt);
    EXPECT_LE(std::abs(by), 4) << Describe(*boxAt);
    EXPECT_GT(boxAt->top, 0) << "the box is framed";

    second.child.Kill();
    EXPECT_EQ(second.Output(), "");
    EXPECT_EQ(first.Output(), "");
    EXPECT_TRUE(StartedHosts(medium_.path).empty());
}

// The dialog still works under the manager: a pick switches the texts, Next starts that
// language's host.
TEST_P(DesktopWindowManager, PickAndNextStartTheHost) {
    const RunResult run = [&] {
        RunOptions options;
        options.cwd = medium_.path;
        options.env = Env(logs_.File("log"), "click:1002 texts click:1");
        return RunProgram({ProgramPath("install")}, options);
    }();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_NE(ReadFile(logs_.File("log")).find("title=Varentis for Tovix - Sprachenauswahl\n"),
              std::string::npos)
        << ReadFile(logs_.File("log"));
    EXPECT_EQ(StartedHosts(medium_.path), std::vector<std::string>{"De_DE"});
}

// An exit's notice box, with no owner, is centred on the screen like the dialog.
TEST_P(DesktopWindowManager, ExitsBoxCentred) {
    TempDir folder;
    LayClientNoticeDue(folder, "example_crlf.txt");
    Background exit({ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
                    {"DISPLAY=" + server_.display, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                     "TOVIX_GUI_BACKEND", "XDG_RUNTIME_DIR=" + runtime_.path,
                     "TOVIX_DRIVES=W=" + folder.path,
                     "TOVIX_USER_PROFILE=" + folder.File("user.ini"), "KPXINONINTERACT=NO",
                     "KPXIERRORLOG=W:\\err.log"},
                    folder.path);
    const std::optional<std::string> box = FindWindow(server_.display, "^Varentis installation$");
    ASSERT_TRUE(box.has_value()) << "the notice box is not shown";
    const std::optional<Placement> at = SettledPlacement(server_.display, *box);
    ASSERT_TRUE(at.has_value());
    EXPECT_GT(at->top, 0) << "the box is framed";
    const auto [dx, dy] = OffCentre(*at);
    EXPECT_LE(std::abs(dx), 4) << Describe(*at);
    EXPECT_LE(std::abs(dy), 4) << Describe(*at);
    exit.child.Kill();
    EXPECT_EQ(exit.Output(), "");
}

// Where a window was from its map to its unmap, for messages.
std::string Describe(const Shown& shown) {
    std::string text = "\"" + shown.name + "\":";
    for (const ScreenRect& at : shown.places) {
        text += " " + std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                std::to_string(at.width) + "x" + std::to_string(at.height) + ";";
    }
    return text;
}

// The window stayed where it appeared (no move of more than 2 px along either axis) and was
// centred on the screen, within 2 px, all along, frame included: from the moment it could be
// seen (its frame on the screen, and big enough to hold it: a manager may map a frame before
// it gives it its size, or frame a window off the screen unseen) until it was unmapped.
void ExpectStillAndCentred(const std::optional<Shown>& shown, const std::string& what) {
    ASSERT_TRUE(shown.has_value()) << what << " was not shown, or not closed";
    std::vector<ScreenRect> seen;
    for (const ScreenRect& at : shown->places) {
        const bool onScreen = at.x < kScreenWidth && at.x + at.width > 0 && at.y < kScreenHeight &&
                              at.y + at.height > 0;
        if (onScreen && at.width >= shown->clientWidth && at.height >= shown->clientHeight) {
            seen.push_back(at);
        }
    }
    ASSERT_FALSE(seen.empty()) << what << " was never seen: " << Describe(*shown);
    EXPECT_GT(shown->clientWidth, 0) << what << " " << Describe(*shown);
    for (const ScreenRect& at : seen) {
        EXPECT_LE(std::abs(at.x - seen.front().x), 2) << what << " moved: " << Describe(*shown);
        EXPECT_LE(std::abs(at.y - seen.front().y), 2) << what << " moved: " << Describe(*shown);
        const int dx = 2 * at.x + at.width - kScreenWidth;
        const int dy = 2 * at.y + at.height - kScreenHeight;
        EXPECT_LE(std::abs(dx), 4) << what << " off centre: " << Describe(*shown);
        EXPECT_LE(std::abs(dy), 4) << what << " off centre: " << Describe(*shown);
    }
}

// No window moves once it is on the screen: the dialog, the guard's box over it and both
// exits' boxes appear where they stay, in the middle of the screen, frame included, also
// under the managers that give the frame only once a window is mapped (a window placed
// without it would appear off centre, and a later move to the centre would be seen). Every
// change of the windows at the top of the screen is watched, from each window's map to its
// unmap; each stays up longer than the second after its map within which the program would
// still move it, then is closed as its user would close it, and each program ends as it
// does then.
TEST_P(DesktopWindowManager, NoWindowMovesOnceShown) {
    TopLevelWatch watch(server_.display);
    ASSERT_TRUE(watch.watching()) << "libxcb or the display cannot be reached";
    constexpr auto kShownFor = std::chrono::milliseconds(1500);
    // The record of a window named `name` shown for a while and then closed.
    const auto showAndClose = [&](const std::string& name) -> std::optional<Shown> {
        const std::optional<Shown> shown = watch.WaitShown(name);
        if (!shown.has_value()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kShownFor);
        watch.RequestClose(*shown);
        return watch.WaitUnmapped(*shown);
    };

    Background first({ProgramPath("install")}, Env("", ""), medium_.path);
    const std::optional<Shown> dialog = watch.WaitShown(kDialogTitle);
    ASSERT_TRUE(dialog.has_value()) << "the dialog is not shown";
    std::this_thread::sleep_for(kShownFor);
    {
        Background second({ProgramPath("install")}, Env("", ""), medium_.path);
        ExpectStillAndCentred(showAndClose(std::string("^") + kLauncherCaption + "$"),
                              "the guard's box");
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_EQ(second.Output(), "");
    }
    watch.RequestClose(*dialog);
    ExpectStillAndCentred(watch.WaitUnmapped(*dialog), "the dialog");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(first.Output(), "");
    EXPECT_TRUE(StartedHosts(medium_.path).empty());

    struct ExitRow {
        const char* what;
        std::vector<std::string> argv;
        std::vector<std::string> env; // "@" stands for the exit's folder
    };
    const ExitRow exits[] = {
        {"VNCOMPCK's box",
         {ProgramPath("VNCOMPCK"), "Client", "NoUpdate"},
         {"TOVIX_DRIVES=W=@", "TOVIX_USER_PROFILE=@/user.ini", "KPXINONINTERACT=NO",
          "KPXIERRORLOG=W:\\err.log"}},
        {"VNFSYSCK's box",
         {ProgramPath("VNFSYSCK")},
         {"KPXIFILEDIR=C:\\VNT", "TOVIX_DRIVE_FS=C=FAT"}},
    };
    for (const ExitRow& row : exits) {
        SCOPED_TRACE(row.what);
        TempDir folder;
        LayClientNoticeDue(folder, "example_crlf.txt");
        std::vector<std::string> env = {"DISPLAY=" + server_.display, "WAYLAND_DISPLAY",
                                        "QT_QPA_PLATFORM", "TOVIX_GUI_BACKEND",
                                        "XDG_RUNTIME_DIR=" + runtime_.path};
        for (std::string entry : row.env) {
            if (const std::size_t at = entry.find('@'); at != std::string::npos) {
                entry.replace(at, 1, folder.path);
            }
            env.push_back(entry);
        }
        Background exit(row.argv, env, folder.path);
        ExpectStillAndCentred(showAndClose("^Varentis installation$"), row.what);
        EXPECT_EQ(exit.Wait(), 1) << "closing the box answers it";
        EXPECT_EQ(exit.Output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Managers, DesktopWindowManager,
                         ::testing::Values(Manager::Openbox, Manager::WindowMaker, Manager::IceWM,
                                           Manager::KWin),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                             return std::string(ManagerProgram(info.param));
                         });

// ---------------------------------------------------------------------------------------
// In a Wayland session.

class DesktopWayland : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDialogDriver()) {
            GTEST_SKIP() << "the Qt window-system module is not built";
        }
        if (!Installed("weston")) {
            GTEST_SKIP() << "weston is not installed";
        }
        ASSERT_FALSE(compositor_.socket.empty()) << "weston did not come up";
        LayFakeHostMedium(medium_.path);
    }

    std::vector<std::string> Wayland() const {
        return {"WAYLAND_DISPLAY=" + compositor_.socket,
                "XDG_RUNTIME_DIR=" + compositor_.runtimeDir};
    }

    Compositor compositor_;
    TempDir medium_, logs_;
};

// With only a Wayland display named, the dialog appears, a pick switches its texts, and
// Next starts that language's host; nothing is printed.
TEST_F(DesktopWayland, DialogAloneOnWayland) {
    RunOptions options;
    options.cwd = medium_.path;
    options.env =
        LauncherEnv(medium_.path, Wayland(), logs_.File("log"), "click:1001 texts click:1");
    const RunResult run = RunProgram({ProgramPath("install")}, options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    const std::string log = ReadFile(logs_.File("log"));
    EXPECT_EQ(log.rfind("open\ntitle=Varentis pour Tovix - Sélection de langue\n1=Suivant >\n", 0),
              0u)
        << log;
    EXPECT_EQ(StartedHosts(medium_.path), std::vector<std::string>{"Fr_FR"});
}

// An exit's notice appears as a box on Wayland and is answered, and the exit then ends (the
// toolkit's teardown on Wayland could wait forever, most times: a few runs show it); nothing
// is printed.
TEST_F(DesktopWayland, ExitsBoxAloneOnWaylandAndTheExitEnds) {
    TempDir folder;
    LayClientNoticeDue(folder, "example_crlf.txt");
    std::vector<std::string> env = {"DISPLAY",
                                    "QT_QPA_PLATFORM",
                                    "TOVIX_GUI_BACKEND",
                                    "TOVIX_DRIVES=W=" + folder.path,
                                    "TOVIX_USER_PROFILE=" + folder.File("user.ini"),
                                    "KPXINONINTERACT=NO",
                                    "KPXIERRORLOG=W:\\err.log"};
    const std::vector<std::string> answerer = BoxAnswererEnv(folder.File("boxes"));
    env.insert(env.end(), answerer.begin(), answerer.end());
    const std::vector<std::string> wayland = Wayland();
    env.insert(env.end(), wayland.begin(), wayland.end());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        WriteFile(folder.File("boxes"), "");
        Background exit({ProgramPath("VNCOMPCK"), "Client", "NoUpdate"}, env, folder.path);
        EXPECT_EQ(exit.Wait(), 1) << "-1: it did not end";
        EXPECT_EQ(exit.Output(), "");
        EXPECT_EQ(ReadFile(folder.File("boxes")).rfind("Varentis installation\t", 0), 0u)
            << ReadFile(folder.File("boxes"));
    }
}

// With both an X11 and a Wayland display named, the dialog comes up on X11.
TEST_F(DesktopWayland, X11FirstWhenBothAreNamed) {
    if (!Installed("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    std::vector<std::string> both = Wayland();
    both.push_back("DISPLAY=" + server.display);
    Background launcher({ProgramPath("install")},
                        LauncherEnv(medium_.path, both, logs_.File("log"), "hold"), medium_.path);
    ASSERT_TRUE(
        Eventually([&] { return ReadFile(logs_.File("log")) == "open\n"; }, kDialogPatience));
    EXPECT_TRUE(FindWindow(server.display, kDialogTitle).has_value())
        << "the dialog is not on the X server";
    EXPECT_EQ(launcher.Output(), "");
}

} // namespace
