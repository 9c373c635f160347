/*
 * Builds the lists the tests hand to RunOptions::env, where "NAME=value" sets a variable and a
 * bare "NAME" unsets it, as in kNoDisplay and OffscreenEnv. The answerer and driver environments
 * preload the Qt backend module with a test module after it. LauncherDriverEnv stacks the
 * offscreen environment, the drive mapping and the driver's variables. HaveBoxAnswerer and
 * HaveDialogDriver let a test skip when a module is not built, and Eventually waits for effects a
 * program shows in its own time.
 */
#include "guienv.h"

#include "guibackend.h"
#include "testenv.h"

#include <thread>

const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                             "TOVIX_GUI_BACKEND"};

namespace {

// LD_PRELOAD of the Qt module with the test module `module` after it.
std::vector<std::string> Preloaded(const std::string& module) {
    // The backend comes first in LD_PRELOAD, separated from the test module by a space, so a
    // sanitized program would otherwise object that its runtime is not first.
    return {"LD_PRELOAD=" + ProgramPath(kGuiBackendFile) + " " + module,
            // The sanitizer runtime must otherwise come first among the libraries.
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

} // namespace

bool HaveBoxAnswerer() {
    return PathExists(ProgramPath(kGuiBackendFile)) && PathExists(TOVIX_BOXANSWER);
}

bool HaveDialogDriver() {
    return PathExists(ProgramPath(kGuiBackendFile)) && PathExists(TOVIX_DIALOGDRIVER);
}

std::vector<std::string> BoxAnswererEnv(const std::string& log) {
    std::vector<std::string> env = Preloaded(TOVIX_BOXANSWER);
    // An empty log adds no TOVIX_BOX_LOG, leaving the caller to set it.
    if (!log.empty()) {
        env.push_back("TOVIX_BOX_LOG=" + log);
    }
    return env;
}

std::vector<std::string> DialogDriverEnv(const std::string& log, const std::string& actions) {
    std::vector<std::string> env = Preloaded(TOVIX_DIALOGDRIVER);
    // Both variables are set even when empty, unlike the box answerer's log.
    env.push_back("TOVIX_DIALOG_LOG=" + log);
    env.push_back("TOVIX_DIALOG_DO=" + actions);
    return env;
}

std::vector<std::string> OffscreenEnv(const std::string& runtime) {
    return {"DISPLAY",
            "WAYLAND_DISPLAY",
            "TOVIX_GUI_BACKEND",
            "QT_QPA_PLATFORM=offscreen",
            "LC_ALL",
            "LC_MESSAGES",
            "LANG",
            "XDG_RUNTIME_DIR=" + runtime};
}

std::vector<std::string> LauncherDriverEnv(const std::string& medium, const std::string& runtime,
                                           const std::string& log, const std::string& actions) {
    std::vector<std::string> env = OffscreenEnv(runtime);
    // The medium is offered as drive D.
    env.push_back("TOVIX_DRIVES=D=" + medium);
    const std::vector<std::string> driver = DialogDriverEnv(log, actions);
    env.insert(env.end(), driver.begin(), driver.end());
    return env;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    constexpr auto kStep = std::chrono::milliseconds(10);
    // Time is counted in steps, not by the clock, so the time done() itself takes is not counted.
    // A 100 ms limit gives 10 checks, with none after the last sleep; a zero limit returns false
    // without calling done.
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += kStep) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(kStep);
    }
    return false;
}
