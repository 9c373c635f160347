// Test support: the window-system environments the programs under test run in. No display
// of any kind; or the Qt window-system module with one of the test modules of
// tests/fakehost preloaded beside it: the box answerer, which records every message box and
// answers it with OK, or the dialog driver, which plays the user of the language dialog.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The caption of the launcher's windows and boxes, written out here rather than taken from
// the launcher's table, so that a change of it shows in the tests.
inline constexpr char kLauncherCaption[] = "Dovrek Varentis for Tovix Setup";

// A process with no display of any kind, and the backend found where the loader looks: as
// "NAME" unsets for RunOptions::env.
extern const std::vector<std::string> kNoDisplay;

// Whether the Qt window-system module and the box answerer are built.
bool HaveBoxAnswerer();

// Whether the Qt window-system module and the dialog driver are built.
bool HaveDialogDriver();

// The module preloaded with the box answerer, which appends each box to the file `log`
// (TOVIX_BOX_LOG; none when `log` is empty: the caller names it itself).
std::vector<std::string> BoxAnswererEnv(const std::string& log);

// The module preloaded with the dialog driver, which plays the language dialog with
// `actions` (TOVIX_DIALOG_DO) and logs what it sees to the file `log` (TOVIX_DIALOG_LOG).
std::vector<std::string> DialogDriverEnv(const std::string& log, const std::string& actions);

// The environment of a launcher on Qt's offscreen platform: no display, no locale, the
// runtime folder `runtime` (which launchers that are to meet at the guard share).
std::vector<std::string> OffscreenEnv(const std::string& runtime);

// The environment of a launcher on `medium` (drive D) on the offscreen platform, whose dialog
// the driver plays with `actions`, logging to `log`; launchers of one test share `runtime`.
std::vector<std::string> LauncherDriverEnv(const std::string& medium, const std::string& runtime,
                                           const std::string& log, const std::string& actions);

// Polls `done` every 10 ms until it holds, for `limit` at most: a program under test shows
// what it did (a log it writes, a host it starts) in its own time. Whether it held.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);
