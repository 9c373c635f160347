// The window system: the loader (no display, a backend that cannot load, a display that
// does not answer, no toolkit in the programs), and the Qt backend's message box, looked at
// in-process on Qt's offscreen platform and on a private X server.
//
// The box tests run in a child process each (RunChildTest): the application object the
// backend makes lives as long as its process, and each case wants a fresh one.
#include "gui.h"
#include "guibackend.h"
#include "guienv.h"
#include "guihooks.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Under the sanitizers: the font and message-bus libraries below Qt keep some memory for
// the life of the process on purpose; those are not leaks of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
// ... quietly: a child's stderr must stay empty.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return "print_suppressions=0";
}

namespace {

std::vector<std::string> Env(const std::vector<std::string>& more) {
    std::vector<std::string> env = kNoDisplay;
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

std::string ModulePath() {
    return ProgramPath(kGuiBackendFile);
}

// Runs the probe (a program linking only the platform layer; see gui_probe.cpp).
RunResult Probe(const std::vector<std::string>& env) {
    RunOptions options;
    options.env = env;
    return RunProgram({TOVIX_GUI_PROBE}, options);
}

// ---------------------------------------------------------------------------------------
// The loader, seen from a program that links only the platform layer.

TEST(GuiLoader, WithoutDisplayNoBoxAndNoToolkitLoaded) {
    struct Row {
        const char* what;
        std::vector<std::string> env;
    };
    const Row rows[] = {
        {"nothing named", {}},
        {"empty names", {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        {"backend named, display not", {"TOVIX_GUI_BACKEND=" + ModulePath()}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        RunResult probe = Probe(Env(rows[i].env));
        EXPECT_EQ(probe.exitCode, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(probe.out, "0 0\n") << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(probe.err, "") << "row " << i << ": " << rows[i].what;
    }
}

TEST(GuiLoader, BackendThatCannotLoadGivesNoBoxQuietly) {
    TempDir dir;
    WriteFile(dir.File("libnot-a-library.so"), "no ELF here\n");
    Dl_info libc{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&getpid), &libc), 0);
    struct Row {
        const char* what;
        std::string module;
    };
    const Row rows[] = {
        {"missing file", dir.File("libmissing.so")},
        {"not a shared object", dir.File("libnot-a-library.so")},
        {"shared object without the entry point", libc.dli_fname},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        RunResult probe =
            Probe(Env({"QT_QPA_PLATFORM=offscreen", "TOVIX_GUI_BACKEND=" + rows[i].module}));
        EXPECT_EQ(probe.exitCode, 0) << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(probe.out, "0 0\n") << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(probe.err, "") << "row " << i << ": " << rows[i].what;
    }
}

// A display is named but none is there: no box, nothing printed, and the toolkit is not
// even loaded (the display is asked first, over a plain socket).
TEST(GuiLoader, DisplayThatDoesNotAnswerGivesNoBoxQuietly) {
    const std::vector<std::string> rows[] = {
        {"DISPLAY=:9989"},
        {"DISPLAY=nonexistent.invalid:0"},
        {"WAYLAND_DISPLAY=tovix-no-compositor"},
        {"DISPLAY=:9989", "WAYLAND_DISPLAY=tovix-no-compositor"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::vector<std::string> env = Env(rows[i]);
        env.push_back("TOVIX_GUI_BACKEND=" + ModulePath());
        RunResult probe = Probe(env);
        EXPECT_EQ(probe.exitCode, 0) << "row " << i;
        EXPECT_EQ(probe.out, "0 0\n") << "row " << i;
        EXPECT_EQ(probe.err, "") << "row " << i;
    }
}

// The X server is there but refuses us (no cookie): Xlib and libxcb have their own words
// for that, which must not reach stderr either.
TEST(GuiLoader, RefusedX11ConnectionGivesNoBoxQuietly) {
    TempDir dir;
    // One Xauthority entry (family "wild", any display) holding a cookie we never hand out.
    std::string entry;
    auto field = [&entry](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xFF);
        entry += bytes;
    };
    entry += "\xff\xff";
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
    WriteFile(dir.File("server.auth"), entry);
    XServer server({"-auth", dir.File("server.auth")});
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    RunResult probe = Probe(Env({"DISPLAY=" + server.display, "XAUTHORITY=" + dir.File("none"),
                                 "TOVIX_GUI_BACKEND=" + ModulePath()}));
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.out, "0 1\n");
    EXPECT_EQ(probe.err, "");
}

// No program links Qt: it comes only with the backend module, which does. Programs still
// being brought into the build are looked at once they are there.
TEST(GuiLoader, ProgramsLinkNoToolkit) {
    struct Row {
        std::string path;
        bool built; // always part of the build
        bool qt;
    };
    const Row rows[] = {
        {TOVIX_GUI_PROBE, true, false},
        {ProgramPath("VNCFGMIG"), true, false},
        {ProgramPath("kpxrun"), true, false},
        {ProgramPath("VNCOMPCK"), false, false},
        {ProgramPath("VNFSYSCK"), false, false},
        {ProgramPath("install"), false, false},
        {ModulePath(), true, true},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (!rows[i].built && !PathExists(rows[i].path)) {
            continue;
        }
        RunResult ldd = RunProgram({"/usr/bin/ldd", rows[i].path});
        ASSERT_EQ(ldd.exitCode, 0) << "row " << i << ": " << rows[i].path << "\n" << ldd.err;
        EXPECT_EQ(ldd.out.find("libQt6") != std::string::npos, rows[i].qt)
            << "row " << i << ": " << rows[i].path << "\n"
            << ldd.out;
    }
}

// ---------------------------------------------------------------------------------------
// The box itself, in a child with the backend loaded from beside the test program.

// What a test does with the box once it waits for the user.
using Answer = std::function<void(QMessageBox*)>;

void PressKey(QMessageBox* box, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    QApplication::sendEvent(box, &release);
}

struct Watch {
    Answer answer;
    bool seen = false; // the box was the active modal widget when answered
};

// Called by the backend before the box waits: answers it from the event loop. A box that
// is not the active modal widget is still ended, so that a fault never hangs the test.
void OnBox(void* context) {
    auto* watch = static_cast<Watch*>(context);
    QTimer::singleShot(0, [watch] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* other = qobject_cast<QMessageBox*>(widget)) {
                    other->done(0);
                }
            }
            return;
        }
        watch->seen = true;
        watch->answer(box);
    });
}

class GuiBoxChild : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("TOVIX_TEST_CHILD") == nullptr) {
            GTEST_SKIP() << "runs as a child of the GuiBox tests";
        }
        // The same module the loader opens beside this program: one copy in the process.
        void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        onBox_ = reinterpret_cast<GuiQtOnBox>(dlsym(module, kGuiQtOnBoxName));
        ASSERT_NE(onBox_, nullptr);
    }
    void TearDown() override {
        if (onBox_ != nullptr) {
            onBox_(nullptr, nullptr);
        }
    }

    // Shows a box through the platform layer and answers it with `answer`; `seen` tells
    // whether the box came up as the active modal widget.
    std::uint32_t Show(GuiHandle owner, const char* text, const char* caption, std::uint32_t style,
                       Answer answer, bool* seen = nullptr) {
        Watch watch{std::move(answer)};
        onBox_(OnBox, &watch);
        std::uint32_t result = GuiMessageBox(kGuiDesktop, owner, text, caption, 0, style);
        onBox_(nullptr, nullptr);
        if (seen != nullptr) {
            *seen = watch.seen;
        }
        return result;
    }

    GuiQtOnBox onBox_ = nullptr;
};

void PressReturn(QMessageBox* box) {
    PressKey(box, Qt::Key_Return);
}

TEST_F(GuiBoxChild, ShowsCaptionTextIconAndOneDefaultOk) {
    struct Row {
        std::uint32_t style;
        const char* caption;
        const char* text;
        QString shownText;
        QMessageBox::Icon icon;
    };
    const Row rows[] = {
        {kBoxOk | kBoxIconStop, "Varentis", "The client is already registered. ",
         QStringLiteral("The client is already registered. "), QMessageBox::Critical},
        {kBoxOk | kBoxIconInformation | kBoxMoveable, "Setup", "Start error: return code = 2\n",
         QStringLiteral("Start error: return code = 2\n"), QMessageBox::Information},
        {kBoxIconStop, "Überprüfung 検査", "Laufwerk C: ist kein JFS.\nZweite Zeile",
         QStringLiteral("Laufwerk C: ist kein JFS.\nZweite Zeile"), QMessageBox::Critical},
        {kBoxIconStop, "<b>Markup</b>", "a < b & <i>c</i>", QStringLiteral("a < b & <i>c</i>"),
         QMessageBox::Critical},
        {kBoxIconStop, "Bytes", "\xff\xfe bad", QStringLiteral("\uFFFD\uFFFD bad"),
         QMessageBox::Critical},
        {kBoxOk, "", "", QStringLiteral(""), QMessageBox::NoIcon},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool iconDrawn = false, okIsDefault = false;
        qsizetype buttons = 0;
        Qt::WindowModality modality = Qt::NonModal;
        bool seen = false;
        std::uint32_t result = Show(
            kGuiNone, row.text, row.caption, row.style,
            [&](QMessageBox* box) {
                title = box->windowTitle();
                text = box->text();
                format = box->textFormat();
                icon = box->icon();
                iconDrawn = !box->iconPixmap().isNull();
                buttons = box->buttons().size();
                okIsDefault = buttons == 1 &&
                              box->standardButton(box->buttons()[0]) == QMessageBox::Ok &&
                              box->defaultButton() == box->buttons()[0];
                modality = box->windowModality();
                PressReturn(box);
            },
            &seen);
        EXPECT_EQ(result, kBoxPressedOk) << "row " << i;
        ASSERT_TRUE(seen) << "row " << i << ": no modal box came up";
        EXPECT_EQ(title, QString::fromUtf8(row.caption)) << "row " << i;
        EXPECT_EQ(text, row.shownText) << "row " << i;
        EXPECT_EQ(format, Qt::PlainText) << "row " << i;
        EXPECT_EQ(icon, row.icon) << "row " << i;
        EXPECT_EQ(iconDrawn, row.icon != QMessageBox::NoIcon) << "row " << i;
        EXPECT_EQ(buttons, 1) << "row " << i;
        EXPECT_TRUE(okIsDefault) << "row " << i;
        EXPECT_EQ(modality, Qt::ApplicationModal) << "row " << i;
    }
}

TEST_F(GuiBoxChild, EveryWayOfClosingAnswersOk) {
    const std::pair<const char*, Answer> rows[] = {
        {"Return", [](QMessageBox* box) { PressKey(box, Qt::Key_Return); }},
        {"Enter", [](QMessageBox* box) { PressKey(box, Qt::Key_Enter); }},
        {"Escape", [](QMessageBox* box) { PressKey(box, Qt::Key_Escape); }},
        {"click OK", [](QMessageBox* box) { box->buttons()[0]->click(); }},
        {"close the window", [](QMessageBox* box) { box->close(); }},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        bool seen = false;
        EXPECT_EQ(Show(kGuiNone, "Text", "Caption", kBoxIconStop, rows[i].second, &seen),
                  kBoxPressedOk)
            << "row " << i << ": " << rows[i].first;
        EXPECT_TRUE(seen) << "row " << i << ": " << rows[i].first;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "row " << i;
    }
}

TEST_F(GuiBoxChild, OwnerIsIgnoredOffX11) {
    const GuiHandle owners[] = {kGuiNone, kGuiDesktop, 0x00400001, 0xFFFFFFFF};
    for (std::size_t i = 0; i < std::size(owners); ++i) {
        bool transient = true;
        EXPECT_EQ(Show(owners[i], "Text", "Caption", kBoxIconStop,
                       [&](QMessageBox* box) {
                           transient = box->windowHandle()->transientParent() != nullptr;
                           PressReturn(box);
                       }),
                  kBoxPressedOk)
            << "row " << i;
        EXPECT_FALSE(transient) << "row " << i;
    }
}

TEST_F(GuiBoxChild, TerminateEndsTheApplicationAndALaterBoxMakesANewOne) {
    std::uintptr_t anchor = GuiInitialize(0);
    std::uintptr_t queue = GuiCreateQueue(anchor, 0);
    EXPECT_NE(anchor, 0u);
    EXPECT_NE(queue, 0u);
    bool seen = false;
    EXPECT_EQ(Show(kGuiNone, "One", "First", kBoxIconStop, PressReturn, &seen), kBoxPressedOk);
    EXPECT_TRUE(seen);
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(GuiDestroyQueue(queue), 1);
    EXPECT_EQ(GuiTerminate(anchor), 1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    seen = false;
    EXPECT_EQ(Show(kGuiNone, "Two", "Second", kBoxIconStop, PressReturn, &seen), kBoxPressedOk);
    EXPECT_TRUE(seen);
    EXPECT_EQ(GuiTerminate(GuiInitialize(0)), 1);
}

// Showing a box changes nothing the program relies on afterwards: the C library's locale
// stays "C" (the toolkit sets it from the environment), and the toolkit's messages, even
// those issued after the box, go nowhere.
TEST_F(GuiBoxChild, BoxLeavesLocaleAndStderrAlone) {
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(Show(kGuiNone, "Text", "Caption", kBoxIconStop, PressReturn), kBoxPressedOk);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    qWarning("a toolkit warning");
    qCritical("a toolkit error");
    qInfo("a toolkit note");
}

const std::vector<std::string> kOffscreen = Env({"QT_QPA_PLATFORM=offscreen"});

TEST(GuiBox, ShowsCaptionTextIconAndOneDefaultOk) {
    ExpectChildPasses("GuiBoxChild.ShowsCaptionTextIconAndOneDefaultOk", kOffscreen);
}

TEST(GuiBox, EveryWayOfClosingAnswersOk) {
    ExpectChildPasses("GuiBoxChild.EveryWayOfClosingAnswersOk", kOffscreen);
}

TEST(GuiBox, OwnerIsIgnoredOffX11) {
    ExpectChildPasses("GuiBoxChild.OwnerIsIgnoredOffX11", kOffscreen);
}

TEST(GuiBox, TerminateEndsTheApplicationAndALaterBoxMakesANewOne) {
    ExpectChildPasses("GuiBoxChild.TerminateEndsTheApplicationAndALaterBoxMakesANewOne",
                      kOffscreen);
}

TEST(GuiBox, BoxLeavesLocaleAndStderrAlone) {
    std::vector<std::string> env = kOffscreen;
    env.push_back("LC_ALL=C.UTF-8");
    ExpectChildPasses("GuiBoxChild.BoxLeavesLocaleAndStderrAlone", env);
}

// ---------------------------------------------------------------------------------------
// On a real X server: the platform the backend picks by itself, and the owner.

TEST_F(GuiBoxChild, X11BoxIsTransientForAnExistingOwner) {
    // The first box makes the application; the owner window is made in it afterwards.
    bool seen = false;
    QString platform;
    EXPECT_EQ(Show(
                  kGuiNone, "Text", "Caption", kBoxIconStop,
                  [&](QMessageBox* box) {
                      platform = QGuiApplication::platformName();
                      PressReturn(box);
                  },
                  &seen),
              kBoxPressedOk);
    ASSERT_TRUE(seen);
    EXPECT_EQ(platform, QStringLiteral("xcb"));

    QWidget owner;
    owner.resize(200, 100);
    owner.show();
    const auto ownerId = static_cast<GuiHandle>(owner.winId());
    struct Row {
        GuiHandle owner;
        GuiHandle transientFor; // 0: none
    };
    const Row rows[] = {
        {ownerId, ownerId}, {kGuiDesktop, 0}, {0x1FFFFFF0, 0}, // names no window
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        WId transientFor = 0;
        seen = false;
        EXPECT_EQ(Show(
                      rows[i].owner, "Text", "Caption", kBoxIconStop,
                      [&](QMessageBox* box) {
                          if (QWindow* parent = box->windowHandle()->transientParent()) {
                              transientFor = parent->winId();
                          }
                          PressReturn(box);
                      },
                      &seen),
                  kBoxPressedOk)
            << "row " << i;
        EXPECT_TRUE(seen) << "row " << i;
        EXPECT_EQ(transientFor, rows[i].transientFor) << "row " << i;
    }
}

TEST(GuiBox, X11BoxIsTransientForAnExistingOwner) {
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    ExpectChildPasses("GuiBoxChild.X11BoxIsTransientForAnExistingOwner",
                      Env({"DISPLAY=" + server.display}));
}

} // namespace
