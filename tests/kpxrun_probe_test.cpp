// kpxrun --probe-display: the question a script asks to tell an attended installation from
// an unattended one, answered as the programs would answer it, with nothing else done.
#include "standin.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct ProbeRun {
    RunResult result;
    Clock::duration took;
};

// kpxrun with `args`, a pool folder of its own (which must stay empty) and the display
// variables as `env` gives them over none.
ProbeRun RunKpxrun(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const TempDir& shm) {
    std::vector<std::string> argv = {ProgramPath("kpxrun")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = {"DISPLAY",         "WAYLAND_DISPLAY",           "WAYLAND_SOCKET",
                   "QT_QPA_PLATFORM", "TOVIX_SHM_DIR=" + shm.path, "XAUTHORITY=" + shm.File("x")};
    options.env.insert(options.env.end(), env.begin(), env.end());
    const auto start = Clock::now();
    RunResult result = RunProgram(argv, options);
    return {result, Clock::now() - start};
}

TEST(KpxrunProbeDisplay, ExitsZeroOnlyWhenAnX11OrWaylandDisplayAnswers) {
    TempDir dir;
    unsigned number = 0;
    StandIn x11(ListenAbstractX11(&number), Serve::Reply, X11SuccessReply());
    StandIn silent(ListenUnix(dir.File("quiet"), false), Serve::Silent);
    StandIn wayland(ListenUnix(dir.File("wl"), false), Serve::Reply, Words({2, 12u << 16, 7}));
    ASSERT_TRUE(x11.Listening() && silent.Listening() && wayland.Listening());
    const std::string answering = "DISPLAY=:" + std::to_string(number);
    const std::string quiet = "DISPLAY=" + dir.File("quiet") + ":0";
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path;
    struct Row {
        std::vector<std::string> env;
        int exitCode;
    };
    const Row rows[] = {
        {{}, 1},
        {{answering}, 0},
        {{quiet}, 1},
        {{"WAYLAND_DISPLAY=wl", runtime}, 0},
        {{quiet, "WAYLAND_DISPLAY=wl", runtime}, 0},
        {{"DISPLAY=:59501"}, 1},
        // A platform with no screen shows nothing a person sees: no display.
        {{"QT_QPA_PLATFORM=offscreen"}, 1},
        {{"QT_QPA_PLATFORM=offscreen", quiet}, 1},
        {{"QT_QPA_PLATFORM=offscreen;xcb", answering}, 0},
        // An authority file the client library would hang on: X11 does not count.
        {{answering, "XAUTHORITY=/dev/zero"}, 1},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TempDir shm;
        const ProbeRun run = RunKpxrun({"--probe-display"}, rows[i].env, shm);
        EXPECT_EQ(run.result.exitCode, rows[i].exitCode) << "row " << i;
        EXPECT_EQ(run.result.out + run.result.err, "") << "row " << i;
        EXPECT_TRUE(std::filesystem::is_empty(shm.path)) << "row " << i << ": the pool was made";
        // Within the probe's 3 seconds, with room for a busy machine.
        EXPECT_LT(run.took, std::chrono::seconds(6)) << "row " << i;
    }
}

TEST(KpxrunProbeDisplay, TakesNoOtherOption) {
    TempDir shm;
    const std::vector<std::vector<std::string>> rows = {
        {"--probe-display", "--set", "A=1"},
        {"--set", "A=1", "--probe-display"},
        {"--probe-display", "--probe-display"},
        {"--probe-display", "--", "true"},
    };
    for (const std::vector<std::string>& args : rows) {
        const ProbeRun run = RunKpxrun(args, {}, shm);
        EXPECT_EQ(run.result.exitCode, 125) << args[0] << " " << args[1];
        EXPECT_EQ(run.result.out, "");
        EXPECT_EQ(run.result.err,
                  "kpxrun: --probe-display cannot be combined with other options\n");
        EXPECT_TRUE(std::filesystem::is_empty(shm.path));
    }
}

TEST(KpxrunProbeDisplay, HelpSaysWhatItDoes) {
    TempDir shm;
    const ProbeRun run = RunKpxrun({"--help"}, {}, shm);
    EXPECT_EQ(run.result.exitCode, 0);
    std::string text = run.result.out;
    // The wording, whatever the lines it is broken into.
    for (std::string::size_type at; (at = text.find("\n ")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    for (std::string::size_type at; (at = text.find("\n")) != std::string::npos;) {
        text.replace(at, 1, " ");
    }
    for (std::string::size_type at; (at = text.find("  ")) != std::string::npos;) {
        text.replace(at, 2, " ");
    }
    EXPECT_NE(text.find("--probe-display asks whether a display answers (X11 or Wayland, as the "
                        "programs ask, within 3 seconds); exits 0 when one does, 1 when none "
                        "does; nothing else is done"),
              std::string::npos)
        << run.result.out;
}

} // namespace
