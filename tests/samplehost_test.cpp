// The sample installer host of the medium decides whether the installation is attended by
// whether a display answers, not by one being named: with a named display that does not
// answer, the notices go to the error log instead of boxes nobody could see.
#include "guibackend.h"
#include "guienv.h"
#include "standin.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(SampleHost, AttendedOnlyWhenADisplayAnswers) {
    TempDir dir;
    unsigned number = 0;
    StandIn answering(ListenAbstractX11(&number), Serve::Reply, X11SuccessReply());
    StandIn silent(ListenUnix(dir.File("quiet"), false), Serve::Silent);
    ASSERT_TRUE(answering.Listening() && silent.Listening());
    struct Row {
        std::vector<std::string> display;
        bool attended;
    };
    // X11 answers; the boxes come up on a platform with no screen and are answered there.
    std::vector<std::string> answered = {
        "DISPLAY=:" + std::to_string(number), "QT_QPA_PLATFORM=offscreen;xcb",
        // The hook answers the boxes of the module it is preloaded with: that one is used.
        "TOVIX_GUI_BACKEND=" + ProgramPath(kGuiBackendFile)};
    const std::vector<std::string> answerer = BoxAnswererEnv(""); // each run names its log
    answered.insert(answered.end(), answerer.begin(), answerer.end());
    const Row rows[] = {
        {{"DISPLAY=" + dir.File("quiet") + ":0"}, false},
        {answered, true},
    };
    const std::string host = std::string(TOVIX_MEDIUM_DIR) + "/TOVIX/En_US/install.exe";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TempDir target;
        std::filesystem::create_directories(target.path + "/OLD/WORK");
        WriteFile(target.File("user.ini"), "[Varentis]\nClient=T:\\OLD\n");
        RunOptions options;
        options.cwd = target.path;
        options.env = {"WAYLAND_DISPLAY",
                       "WAYLAND_SOCKET",
                       "QT_QPA_PLATFORM",
                       "XAUTHORITY=" + target.File("none"),
                       "VARENTIS_TARGET=" + target.path,
                       "TOVIX_USER_PROFILE=" + target.File("user.ini"),
                       "TOVIX_DRIVE_FS=T=EXT4",
                       "TOVIX_BOX_LOG=" + target.File("boxes")};
        options.env.insert(options.env.end(), rows[i].display.begin(), rows[i].display.end());
        const RunResult run = RunProgram({host}, options);
        EXPECT_EQ(run.exitCode, 0) << "row " << i << ": " << run.err;
        EXPECT_NE(run.out.find(rows[i].attended ? "unattended: NO" : "unattended: YES"),
                  std::string::npos)
            << "row " << i << ": " << run.out;
        // Both notices are due on this target: as boxes, or in the error log.
        const std::string log = ReadFile(target.path + "/VARENTIS/install.log");
        const std::string boxes = ReadFile(target.File("boxes"));
        EXPECT_EQ(log.empty(), rows[i].attended) << "row " << i << ": " << log;
        EXPECT_EQ(boxes.empty(), !rows[i].attended) << "row " << i << ": " << boxes;
    }
}

} // namespace
