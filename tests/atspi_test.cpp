// The language dialog as a screen reader meets it: the real launcher on a private X server,
// read and driven through AT-SPI on a private session bus with the accessibility switch on
// (support/atspi_dialog.py does the reading; this test says what must be read), and the
// launcher still answering there while the installer host it started runs.
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kSessionBus[] = "/usr/bin/dbus-run-session";
const std::string kReader = TOVIX_FIXTURE_DIR "/../support/atspi_dialog.py";

// Why the AT-SPI tools cannot run here, or empty when they can.
std::string MissingTools() {
    if (!PathExists(kSessionBus)) {
        return std::string(kSessionBus) + " is missing (package dbus)";
    }
    RunResult probe = RunProgram({kPython, "-c", "import pyatspi"});
    if (probe.exitCode != 0) {
        return "python3 cannot import pyatspi (package python3-pyatspi)";
    }
    return {};
}

TEST(AtSpi, ScreenReaderReadsAndDrivesTheLanguageDialog) {
    if (const std::string missing = MissingTools(); !missing.empty()) {
        GTEST_SKIP() << missing << "; scripts/setup.sh installs it";
    }
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    TempDir medium, runtime, out;
    LayFakeHostMedium(medium.path);
    RunOptions options;
    options.env = {"DISPLAY=" + server.display,
                   "WAYLAND_DISPLAY",
                   "QT_QPA_PLATFORM",
                   "LC_ALL",
                   "LC_MESSAGES",
                   "LANG",
                   "DBUS_SESSION_BUS_ADDRESS",
                   "AT_SPI_BUS_ADDRESS",
                   "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                   "TOVIX_DRIVES=D=" + medium.path,
                   "FAKEHOST_LINGER=60",
                   "XDG_RUNTIME_DIR=" + runtime.path};
    const std::string report = out.File("report.txt");
    // The reader gives up on its own within a minute; the bound here is the last resort.
    const RunResult run =
        RunProgram({"/usr/bin/timeout", "-k", "5", "90", kSessionBus, "--", kPython, kReader,
                    ProgramPath("install"), medium.path, report},
                   options);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string actions = " actions=Press,Toggle,SetFocus\n";
    const std::string labelled = " labelled-by=Language Selection";
    std::string expected = "dialog Varentis for Tovix - Language Selection\n"
                           "description Language Selection: English\n"
                           "focused Next >\n"
                           "button Next >\n"
                           "button Cancel\n"
                           "panel [Language Selection]\n"
                           "image []\n";
    const char* const names[] = {
        "English", "French",     "German", "Japanese",           "Spanish",
        "Italian", "Portuguese", "Korean", "Simplified Chinese", "Traditional Chinese"};
    for (const char* name : names) {
        expected += std::string("radio ") + name +
                    " checked=" + (std::string(name) == "English" ? "1" : "0") + labelled + actions;
    }
    expected += "after French: dialog Varentis pour Tovix - Sélection de langue\n"
                "after French: description Sélection de langue: Français\n"
                "after French: heard Sélection de langue: Français\n"
                "after French: checked Français\n"
                "after French: radios Anglais,Français,Allemand,Japonais,Espagnol,Italien,"
                "Portugais,Coréen,Chinois simplifié,Chinois traditionnel\n"
                "French again: checked Français\n"
                "alert [Dovrek Varentis for Tovix Setup] description=[] "
                "texts=You cannot start more than one instance of Setup.\n"
                "second launcher: exit 1\n"
                "while the host runs: launcher answers\n"
                "first launcher: exit 0\n"
                "host: signal=15\n"
                "printed b'' b''\n"
                "printed b'' b''\n";
    EXPECT_EQ(ReadFile(report), expected);
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Fr_FR"});
}

} // namespace
