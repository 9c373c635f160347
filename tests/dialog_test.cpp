// The dialog engine of the window system: a small template of our own run on Qt's offscreen
// platform with a test dialog procedure, the resources, the memory surfaces and the
// stretched copy, and the null backend when no display is named.
//
// The dialog tests run in a child process each (RunChildTest), as the box tests do: the
// application object the backend makes lives as long as its process.
#include "gui.h"
#include "guibackend.h"
#include "guienv.h"
#include "guihooks.h"
#include "qtsupport.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The toolkit's own way of delivering a key as the window system would, shortcuts first
// (what its test library uses).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace {

// ---------------------------------------------------------------------------------------
// Test data: a tiny 4-bit BMP, a template and the resources that hold them.

// A 16-colour palette whose entries are easy to tell apart.
std::uint32_t PaletteColour(int index) {
    // Red takes index*37, green index*91+17 and blue 255-index*13, each kept to one byte. Index 1
    // gives 0x256CF2. For indexes 0 to 15 the blue part stays between 60 and 255, so the 16
    // entries all differ.
    return static_cast<std::uint32_t>(((index * 37) & 0xFF) << 16 |
                                      ((index * 91 + 17) & 0xFF) << 8 |
                                      ((255 - index * 13) & 0xFF));
}

// The colour index of the test bitmap's pixel (x, y), y from the bottom row.
int IndexAt(int x, int y) {
    // One step in x adds 3 to the index and one step in y adds 5, so neighbouring pixels never
    // share an index: x=1, y=0 gives 3 and x=2, y=1 gives 11. A pixel taken from the wrong column
    // or row therefore reads back as a different palette colour.
    return (x * 3 + y * 5) % 16;
}

// Writes the low byte first, as the little-endian BMP headers need.
void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
// Writes the low half first, so 0x11223344 comes out as the bytes 44 33 22 11.
void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A BMP file: 14-byte file header, 40-byte information header, 16 palette entries, 4 bits a
// pixel, no compression, rows bottom-up, each padded to 4 bytes.
std::string MakeBmp4(int width, int height) {
    // Two pixels share a byte, and the count is rounded up to a multiple of 4: width 9 needs 5
    // bytes, padded to 8.
    const int rowBytes = ((width + 1) / 2 + 3) / 4 * 4;
    // For the 9 by 6 test bitmap this is 48 bytes of pixel data.
    const std::uint32_t pixels = static_cast<std::uint32_t>(rowBytes * height);
    std::string out = "BM";
    // The file size covers both headers, the 16 four-byte palette entries and the pixels: 166
    // bytes for the test bitmap.
    Put32(out, 14 + 40 + 64 + pixels);
    Put32(out, 0);
    // This is the offset of the pixel data from the start of the file, just past the palette: 118.
    Put32(out, 14 + 40 + 64);
    // The information header begins with its own size, 40.
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    // A positive height, so the rows are stored bottom-up.
    Put32(out, static_cast<std::uint32_t>(height));
    // One plane, then 4 bits a pixel.
    Put16(out, 1);
    Put16(out, 4);
    // No compression, then the byte size of the pixel data.
    Put32(out, 0);
    Put32(out, pixels);
    Put32(out, 11811);
    Put32(out, 11811);
    // The number of palette colours used, then 0 for the count of important colours.
    Put32(out, 16);
    Put32(out, 0);
    for (int i = 0; i < 16; ++i) {
        Put32(out, PaletteColour(i)); // blue, green, red, 0 in the file's byte order
    }
    // The file's first row is y = 0, which IndexAt counts from the bottom, so the image's bottom
    // row comes first.
    for (int y = 0; y < height; ++y) {
        std::string row(static_cast<std::size_t>(rowBytes), '\0');
        for (int x = 0; x < width; ++x) {
            // The even pixel of a pair goes in the high nibble. At y = 0, pixels 0 and 1 (indexes
            // 0 and 3) make the byte 0x03.
            int shift = x % 2 == 0 ? 4 : 0;
            // The pixels are OR-ed into a zeroed row. The padding bytes, and the low nibble after
            // the odd ninth pixel, therefore stay 0.
            row[static_cast<std::size_t>(x / 2)] =
                static_cast<char>(row[static_cast<std::size_t>(x / 2)] | IndexAt(x, y) << shift);
        }
        out += row;
    }
    return out;
}

// Width 9 is odd, so the last pixel byte of each row holds a single pixel, and 5 bytes need 3 of
// padding.
constexpr int kBmpWidth = 9; // 5 bytes of pixels a row, padded to 8
constexpr int kBmpHeight = 6;
// kBmp must be built before kBitmaps takes pointers into it. Within one file, globals are
// initialised in the order they appear.
const std::string kBmp = MakeBmp4(kBmpWidth, kBmpHeight);
// Cutting 20 bytes leaves the headers and the palette whole but drops part of the 48 bytes of
// pixels, so only the length is wrong.
const std::string kTruncatedBmp = kBmp.substr(0, kBmp.size() - 20);
// These bytes do not start with the BMP signature "BM".
const std::string kNotBmp = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";

constexpr std::uint32_t kDialogId = 700;
// The radio ids follow the template below: Red, Blue and Green form one group, One and Two the
// next.
constexpr std::uint16_t kGo = 11, kStop = 12, kBox = 20, kPane = 30, kRed = 41, kBlue = 42,
                        kGreen = 43, kOne = 51, kTwo = 52;
// These are the ids of the well-formed, the truncated and the non-BMP bitmap resources.
constexpr std::uint32_t kBitmapId = 900, kBadBitmapId = 901, kNotBitmapId = 902;

// Each kGuiGroup flag starts a group that runs to the next one, so the radio groups are Red, Blue,
// Green and One, Two. Red has no tab stop, so Tab passes over it. Positions and sizes are in
// dialog units, with y counting up from the dialog's bottom edge. "~" marks the mnemonic letter
// and "~~" a literal tilde.
const GuiControlTemplate kControls[] = {
    {GuiControlKind::PushButton, kGo, "~Go", 10, 4, 40, 12, kGuiDefault | kGuiTabStop},
    {GuiControlKind::PushButton, kStop, "Sto~p", 60, 4, 40, 12, kGuiTabStop},
    {GuiControlKind::GroupBox, kBox, "~Colours & more", 40, 20, 150, 76, kGuiGroup},
    {GuiControlKind::StaticFrame, kPane, "", 2, 20, 30, 40, kGuiGroup},
    {GuiControlKind::AutoRadioButton, kRed, "~Red", 50, 70, 60, 10, kGuiGroup},
    {GuiControlKind::AutoRadioButton, kBlue, "~Blue", 50, 56, 60, 10, kGuiTabStop},
    {GuiControlKind::AutoRadioButton, kGreen, "Gree~n", 50, 42, 60, 10, kGuiTabStop},
    {GuiControlKind::AutoRadioButton, kOne, "~One", 120, 70, 60, 10, kGuiGroup | kGuiTabStop},
    {GuiControlKind::AutoRadioButton, kTwo, "T~wo ~~", 120, 56, 60, 10, kGuiTabStop},
};
// The dialog's position and size are dialog units too: 200 by 100 units become 300 by 175 pixels
// in the geometry test's font.
const GuiDialogTemplate kDialogs[] = {
    {kDialogId, 16, 24, 200, 100, kGuiDialogBorder | kGuiTitleBar | kGuiSystemMenu, "Test dialog",
     kControls, std::size(kControls)},
};
// Id 1 appears twice, and only the first entry is expected to load. "Ünïcode" takes 9 bytes in
// UTF-8, and id 3 is empty.
const GuiStringResource kStrings[] = {
    {1, "Next >"},
    {2, "Ünïcode"},
    {3, ""},
    {1, "second entry of id 1"},
};
// The resources point into the strings' storage, which lasts as long as the program because the
// strings are const globals.
const GuiBitmapResource kBitmaps[] = {
    {kBitmapId, reinterpret_cast<const unsigned char*>(kBmp.data()), kBmp.size()},
    {kBadBitmapId, reinterpret_cast<const unsigned char*>(kTruncatedBmp.data()),
     kTruncatedBmp.size()},
    {kNotBitmapId, reinterpret_cast<const unsigned char*>(kNotBmp.data()), kNotBmp.size()},
};
// Every count comes from std::size, so adding an entry to any array needs no other change here.
const GuiResources kResources = {kDialogs, std::size(kDialogs), kStrings, std::size(kStrings),
                                 kBitmaps, std::size(kBitmaps)};

// The source pixel a stretched copy takes for target offset `i` of `target` pixels.
std::int32_t Nearest(std::int32_t i, std::int32_t source, std::int32_t target) {
    // The centre of target pixel i, (2i+1)/2, is scaled to the source and rounded down. Doubling
    // both sides keeps the sum in integers, and the 64-bit products cannot overflow. From 4 source
    // columns into 2 this picks 1 and 3; into 3 it picks 0, 2 and 3.
    return static_cast<std::int32_t>((2LL * i + 1) * source / (2LL * target));
}

// ---------------------------------------------------------------------------------------
// The test dialog procedure, and what it saw.

struct Seen {
    // One entry records the arguments of one call to a test procedure.
    GuiHandle window;
    std::uint32_t message;
    std::uintptr_t mp1, mp2;
};

// TestDialogProc fills this for every message before any handling, so messages that behaviour
// handles itself are recorded too. The fixture empties it before each test.
std::vector<Seen> seen;
// What the procedure does beyond logging; null: commands end the dialog with 1000 + id,
// close with 41, everything else goes to the default dialog procedure.
std::function<std::uintptr_t(GuiHandle, std::uint32_t, std::uintptr_t, std::uintptr_t)> behaviour;

std::uintptr_t TestDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                              std::uintptr_t mp2) {
    // Each message is logged before it is dispatched, so the log also holds the message that ends
    // the dialog.
    seen.push_back({dialog, message, mp1, mp2});
    // A set behaviour takes every message, so it must call GuiDefDialogProc itself for whatever it
    // leaves alone.
    if (behaviour) {
        return behaviour(dialog, message, mp1, mp2);
    }
    switch (message) {
    case kGuiMsgCommand:
        // The low 16 bits of mp1 carry the command id: Go, id 11, ends the dialog with 1011.
        GuiDismissDialog(dialog, 1000 + (mp1 & 0xFFFF));
        return 0;
    case kGuiMsgClose:
        GuiDismissDialog(dialog, 41);
        return 0;
    default:
        // Everything else goes to the default dialog handling, initialisation and paint included.
        return GuiDefDialogProc(dialog, message, mp1, mp2);
    }
}

// With only left at 0, every message is kept, in the order received; otherwise only the matching
// ones are kept.
std::vector<std::uint32_t> Messages(std::uint32_t only = 0) {
    std::vector<std::uint32_t> messages;
    for (const Seen& s : seen) {
        if (only == 0 || s.message == only) {
            messages.push_back(s.message);
        }
    }
    return messages;
}

class DialogChild : public QtDialogChild {
  protected:
    DialogChild() : QtDialogChild("Dialog") {}
    void SetUp() override {
        // The base set-up runs first. When it skips the test or fails fatally, the test stops
        // there and the resources stay unregistered.
        QtDialogChild::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        GuiRegisterResources(&kResources);
        // The globals shared with TestDialogProc are reset, so a test sees only its own messages
        // and the default behaviour.
        seen.clear();
        behaviour = nullptr;
    }
    void TearDown() override {
        QtDialogChild::TearDown();
        // Clearing behaviour here keeps the global from holding a lambda that captured a finished
        // test's locals by reference.
        behaviour = nullptr;
        GuiRegisterResources(nullptr);
    }

  public:
    // Runs the test dialog; `act` is called from its event loop once it waits for the user,
    // and must end it. A dialog still open after `act` is ended with 9999.
    std::uintptr_t Run(const std::function<void()>& act, void* createParam = nullptr) {
        // The dialog always uses the template kDialogId and TestDialogProc. createParam reaches
        // the procedure as mp2 of the initialisation message.
        return RunDialog(TestDialogProc, kDialogId, createParam, act);
    }
};

// ---------------------------------------------------------------------------------------
// Messages.

TEST_F(DialogChild, InitComesFirstWithTheControlsInPlaceThenPaint) {
    // Only its address matters: the test checks that it arrives unchanged as mp2.
    int createParam = 0;
    // This records what the procedure saw while initialising; the checks run after the dialog has
    // ended.
    struct AtInit {
        bool visible = true;
        std::vector<GuiHandle> controls;
        std::string text;
        std::uint16_t id = 0;
    } atInit;
    behaviour = [&](GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                    std::uintptr_t mp2) -> std::uintptr_t {
        if (message == kGuiMsgInitDialog) {
            // Recorded during initialisation, this shows whether the dialog is still hidden at
            // that point.
            atInit.visible = Widget(dialog)->isVisible();
            for (const GuiControlTemplate& control : kControls) {
                // These handles are taken during initialisation and kept, to check afterwards that
                // they no longer name windows.
                atInit.controls.push_back(GuiWindowFromId(dialog, control.id));
            }
            char text[64];
            // The text comes back in the template's spelling, with ~ rather than Qt's &.
            GuiQueryDialogItemText(dialog, kStop, sizeof text, text);
            atInit.text = text;
            atInit.id = GuiQueryWindowId(dialog);
            return 0;
        }
        return GuiDefDialogProc(dialog, message, mp1, mp2);
    };
    // The callback runs once the dialog waits for the user. Ending the dialog there makes Run
    // return 5.
    std::uintptr_t result = Run(
        [&] {
            // The first paint shows that the dialog is on screen before it is ended.
            EXPECT_TRUE(WaitFor([] { return !Messages(kGuiMsgPaint).empty(); }));
            GuiDismissDialog(dialog_, 5);
        },
        &createParam);
    EXPECT_EQ(result, 5u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, kGuiMsgInitDialog);
    // The address of createParam arrives unchanged.
    EXPECT_EQ(seen[0].mp2, reinterpret_cast<std::uintptr_t>(&createParam));
    EXPECT_EQ(Messages(kGuiMsgInitDialog).size(), 1u);
    EXPECT_FALSE(atInit.visible);
    EXPECT_EQ(atInit.id, kDialogId);
    EXPECT_EQ(atInit.text, "Sto~p");
    // Once the run returns, the stored control handles name nothing, so their id query gives 0.
    for (std::size_t i = 0; i < atInit.controls.size(); ++i) {
        EXPECT_GE(atInit.controls[i], 0x40000000u) << "control " << i;
        EXPECT_EQ(GuiQueryWindowId(atInit.controls[i]), 0) << "control " << i << " outlived";
    }
    // After the run, the dialog handle no longer finds its controls.
    EXPECT_EQ(GuiWindowFromId(dialog_, kGo), kGuiNone) << "the dialog outlived GuiRunDialog";
}

TEST_F(DialogChild, DismissedDuringInitNeverAppears) {
    // This is set only if the act callback runs, which the test expects not to happen when the
    // dialog ends before waiting for the user.
    bool hookCalled = false;
    behaviour = [&](GuiHandle dialog, std::uint32_t message, std::uintptr_t,
                    std::uintptr_t) -> std::uintptr_t {
        if (message == kGuiMsgInitDialog) {
            GuiDismissDialog(dialog, 77);
        }
        // The procedure returns 0 for everything and never reaches the default procedure.
        return 0;
    };
    std::uintptr_t result = Run([&] { hookCalled = true; });
    EXPECT_EQ(result, 77u);
    EXPECT_FALSE(hookCalled);
    // Only the initialisation message arrives: no paint, command or close reaches a dialog that is
    // never shown.
    EXPECT_EQ(Messages(), std::vector<std::uint32_t>{kGuiMsgInitDialog});
}

// Every way the user gives a command or closes the dialog, with the message it becomes.
TEST_F(DialogChild, ButtonsKeysAndCloseBecomeCommandsAndClose) {
    // mp1, mp2 and result are what the first command or close message must carry and what the run
    // must return.
    struct Row {
        const char* what;
        bool toDefault; // the procedure leaves commands and close to the default procedure
        std::function<void(DialogChild*)> act;
        std::uint32_t message;
        std::uintptr_t mp1, mp2;
        std::uintptr_t result;
    };
    // With TestDialogProc's own handling, a command ends the dialog with 1000 + id and a close
    // with 41. With the default procedure, a command ends with its id and a close with
    // kGuiCommandCancel. Enter goes to the default button Go unless a push button has the focus,
    // and Escape becomes the cancel command.
    const Row rows[] = {
        {"click Go", false,
         [](DialogChild* t) { static_cast<QAbstractButton*>(t->Control(kGo))->click(); },
         kGuiMsgCommand, kGo, kGuiFromPushButton, 1000 + kGo},
        {"click Stop", false,
         [](DialogChild* t) { static_cast<QAbstractButton*>(t->Control(kStop))->click(); },
         kGuiMsgCommand, kStop, kGuiFromPushButton, 1000 + kStop},
        {"Enter on a radio button", false,
         [](DialogChild* t) { Key(t->Control(kBlue), Qt::Key_Return); }, kGuiMsgCommand, kGo,
         kGuiFromKey, 1000 + kGo},
        {"keypad Enter on the dialog", false,
         [](DialogChild* t) { Key(t->Widget(t->dialog_), Qt::Key_Enter, Qt::KeypadModifier); },
         kGuiMsgCommand, kGo, kGuiFromKey, 1000 + kGo},
        {"Enter on the focused Stop", false,
         [](DialogChild* t) {
             t->Control(kStop)->setFocus();
             Key(t->Control(kStop), Qt::Key_Return);
         },
         kGuiMsgCommand, kStop, kGuiFromKey, 1000 + kStop},
        {"Escape", false, [](DialogChild* t) { Key(t->Control(kRed), Qt::Key_Escape); },
         kGuiMsgCommand, kGuiCommandCancel, kGuiFromKey, 1000 + kGuiCommandCancel},
        {"close the window", false, [](DialogChild* t) { t->Widget(t->dialog_)->close(); },
         kGuiMsgClose, 0, 0, 41},
        {"click Go, default procedure", true,
         [](DialogChild* t) { static_cast<QAbstractButton*>(t->Control(kGo))->click(); },
         kGuiMsgCommand, kGo, kGuiFromPushButton, kGo},
        {"close, default procedure", true, [](DialogChild* t) { t->Widget(t->dialog_)->close(); },
         kGuiMsgClose, 0, 0, kGuiCommandCancel},
    };
    // Each row runs a fresh dialog, so dialog_ and the controls belong to that row's run.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // The fixture's SetUp runs once for the whole table, so each row resets the log and the
        // procedure itself.
        seen.clear();
        behaviour = nullptr;
        if (row.toDefault) {
            behaviour = [](GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                           std::uintptr_t mp2) {
                return GuiDefDialogProc(dialog, message, mp1, mp2);
            };
        }
        std::uintptr_t result = Run([&] { row.act(this); });
        EXPECT_EQ(result, row.result) << "row " << i << ": " << row.what;
        // Only the first command or close is compared; any messages after it don't matter.
        std::vector<Seen> matching;
        for (const Seen& s : seen) {
            if (s.message == kGuiMsgCommand || s.message == kGuiMsgClose) {
                matching.push_back(s);
            }
        }
        // The checks below read matching[0], so a row with no command or close ends the test here.
        ASSERT_FALSE(matching.empty()) << "row " << i << ": " << row.what;
        EXPECT_EQ(matching[0].message, row.message) << "row " << i << ": " << row.what;
        EXPECT_EQ(matching[0].mp1, row.mp1) << "row " << i << ": " << row.what;
        EXPECT_EQ(matching[0].mp2, row.mp2) << "row " << i << ": " << row.what;
        EXPECT_EQ(matching[0].window, dialog_) << "row " << i << ": " << row.what;
    }
}

// Auto radio buttons: a click checks the button and unchecks the rest of its group only,
// then tells the dialog; checking by message tells nobody.
TEST_F(DialogChild, RadioGroupChecksAutomaticallyAndByMessage) {
    // One character per radio, in the order Red, Blue, Green, One, Two: "10001" means Red and Two
    // are checked. Each answer to the message is also checked against the widget's own state.
    auto checked = [this] {
        std::string state;
        for (std::uint16_t id : {kRed, kBlue, kGreen, kOne, kTwo}) {
            state +=
                GuiSendDialogItemMessage(dialog_, id, kGuiMsgQueryCheck, 0, 0) != 0 ? '1' : '0';
            EXPECT_EQ(static_cast<QRadioButton*>(Control(id))->isChecked(), state.back() == '1')
                << "radio " << id;
        }
        return state;
    };
    // Returns the mp1 of each notification since the last call and then clears the log, so each
    // check sees only what the step before it caused.
    auto notifications = [] {
        std::vector<std::uintptr_t> out;
        for (const Seen& s : seen) {
            if (s.message == kGuiMsgControl) {
                out.push_back(s.mp1);
            }
        }
        seen.clear();
        return out;
    };
    auto code = [](std::uint16_t id, std::uint16_t code) -> std::uintptr_t {
        // The control id goes in the low 16 bits and the notification code in the high 16.
        return id | static_cast<std::uintptr_t>(code) << 16;
    };
    Run([&] {
        EXPECT_EQ(checked(), "00000");
        EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kRed, kGuiMsgSetCheck, 1, 0), 0u);
        EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kTwo, kGuiMsgSetCheck, 1, 0), 0u);
        // Red and Two are in different groups, so both stay checked. Checking by message sends no
        // notification.
        EXPECT_EQ(checked(), "10001");
        EXPECT_TRUE(notifications().empty());

        static_cast<QAbstractButton*>(Control(kBlue))->click();
        // Blue's click unchecks Red, in its own group, but not Two, in the other group.
        EXPECT_EQ(checked(), "01001");
        EXPECT_EQ(notifications(), std::vector<std::uintptr_t>{code(kBlue, kGuiClicked)});
        // The notification names the control in mp2.
        static_cast<QAbstractButton*>(Control(kBlue))->click();
        EXPECT_EQ(checked(), "01001") << "a click never unchecks";
        ASSERT_EQ(Messages(kGuiMsgControl).size(), 1u);
        for (const Seen& s : seen) {
            if (s.message == kGuiMsgControl) {
                EXPECT_EQ(s.mp2, GuiWindowFromId(dialog_, kBlue));
            }
        }
        seen.clear();

        // A double click: one click, then the double click.
        QWidget* green = Control(kGreen);
        // A point 4 pixels in from the left edge, halfway down, inside Green.
        QPoint inside(4, green->height() / 2);
        Mouse(green, QEvent::MouseButtonPress, inside);
        Mouse(green, QEvent::MouseButtonRelease, inside);
        Mouse(green, QEvent::MouseButtonDblClick, inside);
        Mouse(green, QEvent::MouseButtonRelease, inside);
        // Green is checked, and the double click adds its own notification after the first
        // click's.
        EXPECT_EQ(checked(), "00101");
        EXPECT_EQ(notifications(), (std::vector<std::uintptr_t>{code(kGreen, kGuiClicked),
                                                                code(kGreen, kGuiDoubleClicked)}));

        // Arrow keys stay within the group, wrap, and select what they reach.
        Control(kGreen)->setFocus();
        // Green is last in its group, so Down wraps to Red, the group's first radio; Up from Red
        // wraps back to Green.
        Key(Control(kGreen), Qt::Key_Down);
        EXPECT_EQ(checked(), "10001");
        EXPECT_EQ(notifications(), std::vector<std::uintptr_t>{code(kRed, kGuiClicked)});
        Key(Control(kRed), Qt::Key_Up);
        EXPECT_EQ(checked(), "00101");
        EXPECT_EQ(notifications(), std::vector<std::uintptr_t>{code(kGreen, kGuiClicked)});

        // By message, from within a notification as a dialog does it: no notification.
        EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kBlue, kGuiMsgSetCheck, 1, 0), 0u);
        EXPECT_EQ(checked(), "01001");
        // Unchecking by message leaves the group with nothing checked.
        EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kBlue, kGuiMsgSetCheck, 0, 0), 0u);
        EXPECT_EQ(checked(), "00001");
        EXPECT_TRUE(notifications().empty());
        // Check messages mean nothing to other kinds.
        EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kGo, kGuiMsgQueryCheck, 0, 0), 0u);
        GuiDismissDialog(dialog_, 0);
    });
}

// The whole control rectangle of a radio button is its own: a click anywhere in it, right
// of the label too, selects it; a press whose release falls outside selects nothing.
TEST_F(DialogChild, RadioPicksFromItsWholeRectangle) {
    Run([&] {
        QWidget* red = Control(kRed);
        // These are read once the dialog is shown, so they give the control's size in pixels.
        const int w = red->width(), h = red->height();
        struct Row {
            const char* where;
            QPoint press, release;
            bool picks;
        };
        // Points are in the control's own pixels; the last row's release lies 3 pixels right of
        // the control.
        const Row rows[] = {
            {"right end", {w - 1, h / 2}, {w - 1, h / 2}, true},
            {"top right corner", {w - 1, 0}, {w - 1, 0}, true},
            {"bottom, past the label", {w * 3 / 4, h - 1}, {w * 3 / 4, h - 1}, true},
            {"left end", {0, h / 2}, {0, h / 2}, true},
            {"released outside", {w - 1, h / 2}, {w + 3, h / 2}, false},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            // Red is unchecked by message first, which sends no notification, and the log is
            // cleared, so only the click's notification is counted.
            GuiSendDialogItemMessage(dialog_, kRed, kGuiMsgSetCheck, 0, 0);
            seen.clear();
            Mouse(red, QEvent::MouseButtonPress, rows[i].press);
            Mouse(red, QEvent::MouseButtonRelease, rows[i].release);
            EXPECT_EQ(GuiSendDialogItemMessage(dialog_, kRed, kGuiMsgQueryCheck, 0, 0),
                      rows[i].picks ? 1u : 0u)
                << "row " << i << ": " << rows[i].where;
            // A pick notifies once; a press released outside notifies nothing.
            EXPECT_EQ(Messages(kGuiMsgControl).size(), rows[i].picks ? 1u : 0u)
                << "row " << i << ": " << rows[i].where;
        }
        GuiDismissDialog(dialog_, 0);
    });
}

// What assistive technology reads: each control in its true role with its current text as
// its name; a radio button's action is a click (the group follows, the dialog is told), and
// its group box labels it; the static frame is an image.
TEST_F(DialogChild, AccessibleRolesNamesAndActions) {
    // The interface is looked up afresh on each call rather than kept.
    auto face = [this](std::uint16_t id) {
        return QAccessible::queryAccessibleInterface(Control(id));
    };
    Run([&] {
        struct Row {
            std::uint16_t id;
            QAccessible::Role role;
            QString name;
        };
        // Names drop the mnemonic marker and keep a literal tilde, so "T~wo ~~" becomes "Two ~".
        // The frame has no text, so its name is empty.
        const Row rows[] = {
            {kGo, QAccessible::Button, QStringLiteral("Go")},
            {kBox, QAccessible::Grouping, QStringLiteral("Colours & more")},
            {kPane, QAccessible::Graphic, QString()},
            {kRed, QAccessible::RadioButton, QStringLiteral("Red")},
            {kGreen, QAccessible::RadioButton, QStringLiteral("Green")},
            {kTwo, QAccessible::RadioButton, QStringLiteral("Two ~")},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            QAccessibleInterface* control = face(rows[i].id);
            ASSERT_NE(control, nullptr) << "row " << i;
            EXPECT_EQ(control->role(), rows[i].role) << "row " << i;
            EXPECT_EQ(control->text(QAccessible::Name), rows[i].name) << "row " << i;
        }
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(Widget(dialog_));
        EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Test dialog"));
        // Both names follow text changes made after the dialog was built, not only the template's.
        GuiSetWindowText(dialog_, "Second title");
        GuiSetDialogItemText(dialog_, kBlue, "Cy~an");
        EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Second title"));
        EXPECT_EQ(face(kBlue)->text(QAccessible::Name), QStringLiteral("Cyan"));

        // Both groups' radio buttons are labelled by the group box around them.
        for (std::uint16_t id : {kRed, kBlue, kGreen, kOne, kTwo}) {
            // This is queried per radio. One and Two lie inside the box's rectangle as well, so
            // both groups share its label.
            const auto labels = face(id)->relations(QAccessible::Label);
            ASSERT_EQ(labels.size(), 1) << "radio " << id;
            EXPECT_EQ(labels[0].first, face(kBox)) << "radio " << id;
            EXPECT_EQ(labels[0].second, QAccessible::Label) << "radio " << id;
        }
        EXPECT_TRUE(face(kGo)->relations(QAccessible::Label).isEmpty());

        // The default action and the toggle action both pick, as a click does: checked
        // alone in its group, and one notification each, a repeat on the checked one too.
        auto checked = [&](std::uint16_t id) { return face(id)->state().checked != 0; };
        // Red starts checked, so that picking Blue has a radio to uncheck.
        GuiSendDialogItemMessage(dialog_, kRed, kGuiMsgSetCheck, 1, 0);
        seen.clear();
        // Blue's action interface is used for both the press and the toggle below.
        QAccessibleActionInterface* blue = face(kBlue)->actionInterface();
        ASSERT_NE(blue, nullptr);
        ASSERT_GE(blue->actionNames().size(), 2);
        EXPECT_EQ(blue->actionNames()[0], QAccessibleActionInterface::pressAction());
        EXPECT_EQ(blue->actionNames()[1], QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(face(kBlue)->state().checkable);
        blue->doAction(blue->actionNames()[0]);
        EXPECT_TRUE(checked(kBlue));
        EXPECT_FALSE(checked(kRed));
        EXPECT_FALSE(checked(kGreen));
        blue->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(checked(kBlue)) << "toggling the checked one keeps it checked";
        QAccessibleActionInterface* green = face(kGreen)->actionInterface();
        green->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(checked(kGreen));
        EXPECT_FALSE(checked(kBlue));
        std::vector<std::uintptr_t> notified;
        for (const Seen& s : seen) {
            if (s.message == kGuiMsgControl) {
                notified.push_back(s.mp1);
            }
        }
        const std::uintptr_t clicked = static_cast<std::uintptr_t>(kGuiClicked) << 16;
        // Blue notifies twice, the second time from toggling it while it was already checked; then
        // Green notifies once.
        EXPECT_EQ(notified, (std::vector<std::uintptr_t>{kBlue | clicked, kBlue | clicked,
                                                         kGreen | clicked}));
        // A disabled button offers no pick.
        Control(kOne)->setEnabled(false);
        // Once disabled, One offers no press action, and a press asked for anyway checks nothing.
        EXPECT_FALSE(face(kOne)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        face(kOne)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_FALSE(checked(kOne));
        GuiDismissDialog(dialog_, 0);
    });
}

// The dialog tells what its radio groups have picked, in its current texts, as its
// description, asked afresh each time; a description the program set comes first.
TEST_F(DialogChild, DescriptionTellsThePicksOfEachGroup) {
    Run([&] {
        QWidget* widget = Widget(dialog_);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        // The description is asked for afresh each time, so each row sees the state its action
        // left.
        auto description = [&] { return dialog->text(QAccessible::Description); };
        EXPECT_EQ(description(), QString()) << "nothing checked";
        struct Row {
            const char* what;
            std::function<void()> act;
            QString description;
        };
        // The text is the box's title without the mnemonic, a colon, then the checked radio of
        // each group in template order, separated by commas. A group with nothing checked is left
        // out. Each row builds on the state the rows before it left.
        const Row rows[] = {
            {"red checked by message",
             [&] { GuiSendDialogItemMessage(dialog_, kRed, kGuiMsgSetCheck, 1, 0); },
             QStringLiteral("Colours & more: Red")},
            {"two clicked, in the other group of the same box",
             [&] { static_cast<QAbstractButton*>(Control(kTwo))->click(); },
             QStringLiteral("Colours & more: Red, Two ~")},
            {"green picked", [&] { static_cast<QAbstractButton*>(Control(kGreen))->click(); },
             QStringLiteral("Colours & more: Green, Two ~")},
            {"the box renamed", [&] { GuiSetDialogItemText(dialog_, kBox, "Sha~pes"); },
             QStringLiteral("Shapes: Green, Two ~")},
            {"the checked one renamed", [&] { GuiSetDialogItemText(dialog_, kGreen, "~Lime"); },
             QStringLiteral("Shapes: Lime, Two ~")},
            {"two unchecked by message",
             [&] { GuiSendDialogItemMessage(dialog_, kTwo, kGuiMsgSetCheck, 0, 0); },
             QStringLiteral("Shapes: Lime")},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            rows[i].act();
            EXPECT_EQ(description(), rows[i].description) << "row " << i << ": " << rows[i].what;
        }
        // A description the program sets replaces the computed one.
        widget->setAccessibleDescription(QStringLiteral("Set by the program"));
        EXPECT_EQ(description(), QStringLiteral("Set by the program"));
        GuiDismissDialog(dialog_, 0);
    });
}

// The focus starts on the first tab stop; Tab visits the tab stops in template order and
// passes over the rest.
TEST_F(DialogChild, TabVisitsTheTabStopsInTemplateOrder) {
    Run([&] {
        QWidget* dialog = Widget(dialog_);
        // Focus moves only within the active window, so the test waits for activation before
        // reading it.
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(WaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
        EXPECT_EQ(dialog->focusWidget(), Control(kGo));
        // Red, the group box and the frame have no tab stop and are skipped. After Two, the focus
        // wraps to Go.
        const std::uint16_t order[] = {kStop, kBlue, kGreen, kOne, kTwo, kGo};
        for (std::size_t i = 0; i < std::size(order); ++i) {
            Key(dialog->focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(dialog->focusWidget(), Control(order[i])) << "step " << i;
        }
        GuiDismissDialog(dialog_, 0);
    });
}

// ---------------------------------------------------------------------------------------
// Texts.

TEST_F(DialogChild, TextsWithMnemonicsSetAndQueried) {
    Run([&] {
        struct Row {
            std::uint16_t id;
            QString shown; // the label in Qt's spelling
        };
        // The template's ~ becomes Qt's &, a literal & is doubled, and ~~ becomes a single ~.
        const Row rows[] = {
            {kGo, QStringLiteral("&Go")},     {kStop, QStringLiteral("Sto&p")},
            {kRed, QStringLiteral("&Red")},   {kGreen, QStringLiteral("Gree&n")},
            {kTwo, QStringLiteral("T&wo ~")}, {kBox, QStringLiteral("&Colours && more")},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            QWidget* widget = Control(rows[i].id);
            // The group box holds its text as a title, the buttons as their text.
            QString shown = rows[i].id == kBox ? static_cast<QGroupBox*>(widget)->title()
                                               : static_cast<QAbstractButton*>(widget)->text();
            EXPECT_EQ(shown, rows[i].shown) << "row " << i;
        }
        EXPECT_EQ(Widget(dialog_)->windowTitle(), QStringLiteral("Test dialog"));

        // Set, then query into buffers roomy, exact, one short, and cutting a character.
        const char* text = "Añ~b"; // 5 bytes
        // Setting returns 1, and the widget shows Qt's spelling, while the queries below return
        // the template's spelling.
        EXPECT_EQ(GuiSetDialogItemText(dialog_, kBlue, text), 1);
        EXPECT_EQ(static_cast<QAbstractButton*>(Control(kBlue))->text(), QStringLiteral("Añ&b"));
        struct Query {
            std::int32_t size;
            std::int32_t copied;
            std::string got;
        };
        // Each size counts the ending NUL. Size 6 fits all 5 bytes, and size 5 drops the "b". Size
        // 3 drops the two-byte "ñ" whole rather than split it, leaving "A". Size 1 holds only the
        // NUL.
        const Query queries[] = {
            {64, 5, "Añ~b"}, {6, 5, "Añ~b"}, {5, 4, "Añ~"}, {3, 1, "A"}, {1, 0, ""}};
        for (std::size_t i = 0; i < std::size(queries); ++i) {
            char buffer[80];
            // The buffer is filled with 0xCC first, so that any byte written at or beyond the
            // given size shows.
            std::memset(buffer, 0xCC, sizeof buffer);
            EXPECT_EQ(GuiQueryDialogItemText(dialog_, kBlue, queries[i].size, buffer),
                      queries[i].copied)
                << "query " << i;
            EXPECT_EQ(std::string(buffer), queries[i].got) << "query " << i;
            // Nothing is written at index size.
            EXPECT_EQ(static_cast<unsigned char>(buffer[queries[i].size]), 0xCC) << "query " << i;
        }
        // A title with non-ASCII letters, passed as UTF-8, reaches the window title unchanged.
        EXPECT_EQ(GuiSetWindowText(dialog_, "Новый заголовок"), 1);
        EXPECT_EQ(Widget(dialog_)->windowTitle(), QStringLiteral("Новый заголовок"));
        // For a handle that names no window here, setting the text gives 0.
        EXPECT_EQ(GuiSetWindowText(0x7FFFFFF0, "x"), 0);
        GuiDismissDialog(dialog_, 0);
    });
}

// Alt with a mnemonic letter selects the control as a click would.
TEST_F(DialogChild, AltWithMnemonicSelectsTheControl) {
    std::uintptr_t result = Run([&] {
        QWidget* dialog = Widget(dialog_);
        // Shortcuts reach only the active window, hence the activation and the wait.
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(WaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
        // Alt+N matches Green's mnemonic in "Gree~n", so Green is picked as by a click, with one
        // notification.
        qt_sendShortcutOverrideEvent(dialog, 0, Qt::Key_N, Qt::AltModifier, QStringLiteral("n"),
                                     false, 1);
        EXPECT_TRUE(WaitFor([this] {
            return GuiSendDialogItemMessage(dialog_, kGreen, kGuiMsgQueryCheck, 0, 0) == 1;
        }));
        EXPECT_EQ(Messages(kGuiMsgControl).size(), 1u);
        // Alt+P matches Stop's "Sto~p". The command that follows ends the dialog through
        // TestDialogProc.
        qt_sendShortcutOverrideEvent(dialog, 0, Qt::Key_P, Qt::AltModifier, QStringLiteral("p"),
                                     false, 1);
        // The wait's result is not checked here; the run's result below shows whether the command
        // came.
        WaitFor([] { return !Messages(kGuiMsgCommand).empty(); });
    });
    // The expected value is Stop's id 12 plus 1000: 1012.
    EXPECT_EQ(result, 1000u + kStop);
}

// A box owned by the dialog is the dialog's, also while the dialog is not shown yet (as
// when initialisation refuses to go on).
TEST_F(DialogChild, BoxOwnedByTheDialogIsItsChild) {
    // The hook is taken from the backend library itself. RTLD_LOCAL keeps the library's symbols
    // out of the global namespace.
    void* module = dlopen(ProgramPath(kGuiBackendFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    // It is called with a callback and its context before each box, and with two nulls after it.
    auto onBox = reinterpret_cast<GuiQtOnBox>(dlsym(module, kGuiQtOnBoxName));
    ASSERT_NE(onBox, nullptr);
    struct Answer {
        QWidget* parent = nullptr;
        bool answered = false;
    };
    // The callback queues a zero-delay timer, so the box is looked for once the event loop runs
    // with it open. The timer records the box's parent widget and clicks the box's first button,
    // so that GuiMessageBox returns.
    auto show = [&](GuiHandle dialog, Answer& answer) {
        onBox(
            [](void* context) {
                QTimer::singleShot(0, [context] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box != nullptr) {
                        static_cast<Answer*>(context)->parent = box->parentWidget();
                        static_cast<Answer*>(context)->answered = true;
                        box->buttons()[0]->click();
                    }
                });
            },
            &answer);
        // The dialog is passed as the box's owner and kGuiDesktop as its parent.
        std::uint32_t result = GuiMessageBox(kGuiDesktop, dialog, "You cannot.", "Setup", 0,
                                             kBoxOk | kBoxIconInformation | kBoxMoveable);
        // The hook is cleared after each box, so a later box is never answered through a context
        // that has gone.
        onBox(nullptr, nullptr);
        return result;
    };
    Answer atInit, whileOpen;
    QWidget* initDialog = nullptr;
    behaviour = [&](GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                    std::uintptr_t mp2) -> std::uintptr_t {
        if (message == kGuiMsgInitDialog) {
            initDialog = Widget(dialog);
            // This box is shown from the initialisation message, before the dialog is visible.
            EXPECT_EQ(show(dialog, atInit), kBoxPressedOk);
            return 0;
        }
        return GuiDefDialogProc(dialog, message, mp1, mp2);
    };
    Run([&] {
        EXPECT_EQ(show(dialog_, whileOpen), kBoxPressedOk);
        EXPECT_EQ(whileOpen.parent, Widget(dialog_));
        GuiDismissDialog(dialog_, 0);
    });
    EXPECT_TRUE(atInit.answered);
    // Even while it is not shown, the dialog's widget is the box's parent.
    EXPECT_EQ(atInit.parent, initDialog);
    EXPECT_TRUE(whileOpen.answered);
}

// ---------------------------------------------------------------------------------------
// Geometry.

TEST_F(DialogChild, GeometryFollowsDialogUnitsFromTheLowerLeft) {
    Run([&] {
        QWidget* dialog = Widget(dialog_);
        QFontMetrics metrics(dialog->font());
        // The pixels of the template in the default font offscreen: a unit is a quarter of
        // 6 pixels across and an eighth of 14 pixels up. A control runs between its mapped
        // corners, so that neighbours and the dialog's edge are met exactly; its position
        // counts from the dialog's lower-left corner.
        ASSERT_EQ(metrics.averageCharWidth(), 6) << "the fixed pixels assume the default font";
        ASSERT_EQ(metrics.height(), 14) << "the fixed pixels assume the default font";
        // 200 by 100 units at 1.5 and 1.75 pixels a unit.
        EXPECT_EQ(dialog->size(), QSize(300, 175));
        // Worked for Go: x 10 to 50 units is 15 to 75 pixels, and y 4 to 16 units is 7 to 28
        // pixels up from the bottom, so its top is 175 - 28 = 147 and its height 21. Corners round
        // half up, so Red's 70 to 80 units (122.5 to 140) and Blue's 56 to 66 units (98 to 115.5)
        // give heights 17 and 18.
        const QRect expected[] = {
            QRect(15, 147, 60, 21), QRect(90, 147, 60, 21), QRect(60, 7, 225, 133),
            QRect(3, 70, 45, 70),   QRect(75, 35, 90, 17),  QRect(75, 59, 90, 18),
            QRect(75, 84, 90, 17),  QRect(180, 35, 90, 17), QRect(180, 59, 90, 18),
        };
        // The table holds one rectangle per template control, in template order.
        static_assert(std::size(expected) == std::size(kControls));
        for (std::size_t i = 0; i < std::size(kControls); ++i) {
            const QRect& rect = expected[i];
            EXPECT_EQ(Control(kControls[i].id)->geometry(), rect) << "row " << i;
            GuiWindowPos pos{};
            ASSERT_EQ(GuiQueryWindowPos(GuiWindowFromId(dialog_, kControls[i].id), &pos), 1)
                << "row " << i;
            EXPECT_EQ(pos.x, rect.left()) << "row " << i;
            // GuiQueryWindowPos counts y up from the dialog's bottom: Go gives 175 - 147 - 21 = 7.
            EXPECT_EQ(pos.y, 175 - rect.top() - rect.height()) << "row " << i;
            EXPECT_EQ(pos.cx, rect.width()) << "row " << i;
            EXPECT_EQ(pos.cy, rect.height()) << "row " << i;
        }
        // Lower y is lower on the screen: the buttons (y 4) lie under the pane (y 20).
        EXPECT_GT(Control(kGo)->geometry().top(), Control(kPane)->geometry().bottom());

        GuiPoint points[] = {{0, 0}, {30, 40}, {-4, -8}, {1, 1}};
        // Points are mapped with the dialog's units, here through the pane's handle. (30, 40)
        // becomes (45, 70) and (-4, -8) becomes (-6, -14); the 1.5 from (1, 1) rounds to 2.
        ASSERT_EQ(GuiMapDialogPoints(GuiWindowFromId(dialog_, kPane), points, std::size(points)),
                  1);
        EXPECT_EQ(points[0].x, 0);
        EXPECT_EQ(points[1].x, 45);
        EXPECT_EQ(points[1].y, 70);
        EXPECT_EQ(points[2].x, -6);
        EXPECT_EQ(points[2].y, -14);
        EXPECT_EQ(points[3].x, 2);
        // The handle names no window, so the call returns 0.
        EXPECT_EQ(GuiMapDialogPoints(0x7FFFFFF0, points, 1), 0);
        GuiDismissDialog(dialog_, 0);
    });
}

TEST_F(DialogChild, ScreenSizeAndMovingTheDialog) {
    Run([&] {
        QWidget* dialog = Widget(dialog_);
        // The expected sizes come from Qt's own primary screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(GuiQuerySystemValue(kGuiScreenWidth), screen.width());
        EXPECT_EQ(GuiQuerySystemValue(kGuiScreenHeight), screen.height());
        EXPECT_EQ(GuiQuerySystemValue(7), 0);
        EXPECT_EQ(GuiWindowsAvailable(), 1);
        QFontMetrics metrics(dialog->font());
        GuiWindowPos pos{};
        ASSERT_EQ(GuiQueryWindowPos(dialog_, &pos), 1);
        const QRect frame = dialog->frameGeometry();
        // The template's position maps like a size: 16 units across is 24 pixels and 24 units up
        // is 42 in the default font. The size reported is the whole frame's.
        EXPECT_EQ(pos.x, std::lround(16 * metrics.averageCharWidth() / 4.0));
        EXPECT_EQ(pos.y, std::lround(24 * metrics.height() / 8.0));
        EXPECT_EQ(pos.cx, frame.width());
        EXPECT_EQ(pos.cy, frame.height());

        struct Row {
            std::int32_t x, y;
        };
        // The rows include the screen's lower-left corner and a negative x.
        const Row rows[] = {{100, 50}, {0, 0}, {-10, 7}};
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            // With kGuiMove the 1 by 1 size is ignored, as the checks on cx and cy show.
            EXPECT_EQ(GuiSetWindowPos(dialog_, rows[i].x, rows[i].y, 1, 1, kGuiMove), 1)
                << "row " << i;
            GuiWindowPos moved{};
            ASSERT_EQ(GuiQueryWindowPos(dialog_, &moved), 1);
            EXPECT_EQ(moved.x, rows[i].x) << "row " << i;
            EXPECT_EQ(moved.y, rows[i].y) << "row " << i;
            EXPECT_EQ(moved.cx, pos.cx) << "row " << i << ": the size stays";
            EXPECT_EQ(moved.cy, pos.cy) << "row " << i << ": the size stays";
            // y counts up from the screen's bottom edge to the frame's bottom edge.
            EXPECT_EQ(dialog->frameGeometry().top(),
                      screen.height() - rows[i].y - dialog->frameGeometry().height())
                << "row " << i;
        }
        // For a handle that names no window, moving gives 0.
        EXPECT_EQ(GuiSetWindowPos(0x7FFFFFF0, 0, 0, 0, 0, kGuiMove), 0);
        GuiDismissDialog(dialog_, 0);
    });
}

// ---------------------------------------------------------------------------------------
// Window procedures and painting.

GuiWindowProc paneOwn = nullptr;
// Every message the replacement procedure receives, in order.
std::vector<Seen> paneSeen;
// The update rectangle of the latest paint, as GuiBeginPaint filled it.
GuiRect paneUpdate{};
// Counts finished paints, so a test can wait for a new one.
int panePaints = 0;

// Draws the test bitmap over the whole pane on every paint, as a bitmap pane does, and
// passes every other message to the control's own procedure.
std::uintptr_t PaneProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                        std::uintptr_t mp2) {
    paneSeen.push_back({window, message, mp1, mp2});
    if (message != kGuiMsgPaint) {
        // paneOwn holds the procedure that GuiSetWindowProc replaced, and its result goes back to
        // the sender.
        return paneOwn != nullptr ? paneOwn(window, message, mp1, mp2) : 0;
    }
    // The update rectangle is stored for the partial-repaint checks. The copy below still covers
    // the whole pane.
    GuiSurface target = GuiBeginPaint(window, &paneUpdate);
    GuiContext context = GuiOpenMemoryContext();
    GuiSurface memory = GuiCreateSurface(context);
    GuiBitmap bitmap = GuiLoadBitmap(memory, kBitmapId);
    GuiSelectBitmap(memory, bitmap);
    // The first two points are the target corners in dialog units, the pane's full 30 by 40. The
    // last two are the whole bitmap in pixels.
    GuiPoint points[4] = {{0, 0}, {30, 40}, {0, 0}, {kBmpWidth, kBmpHeight}};
    // A count of 2 maps only the target corners, to (45, 70) in the default offscreen font; the
    // source corners stay bitmap pixels.
    GuiMapDialogPoints(window, points, 2);
    GuiStretchCopy(target, memory, points, kGuiRopCopy, kGuiStretchDrop);
    // The bitmap is deselected before it is deleted, and the surface is destroyed before its
    // context closes. The memory-surface test shows a context with surfaces left, or a bitmap
    // still selected, being refused.
    GuiSelectBitmap(memory, 0);
    GuiDestroySurface(memory);
    GuiCloseMemoryContext(context);
    GuiDeleteBitmap(bitmap);
    GuiEndPaint(target);
    // The counter rises only after painting ends, so a waiter that sees it rise finds the pane
    // already drawn.
    ++panePaints;
    return 0;
}

// The image of the test bitmap stretched over w by h pixels, top row first.
QImage ExpectedPane(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // This uses the same rounding as the copy under test, so a 45-pixel-wide pane repeats
            // each of the 9 columns 5 times.
            int sx = Nearest(x, kBmpWidth, w);
            int sy = Nearest(y, kBmpHeight, h);
            // QImage rows run top down while the bitmap's y counts from the bottom, hence h - 1 -
            // y. The opaque alpha matches what an RGB32 image reads back.
            image.setPixel(x, h - 1 - y, 0xFF000000u | PaletteColour(IndexAt(sx, sy)));
        }
    }
    return image;
}

TEST_F(DialogChild, ReplacedProcedurePaintsAndForwardsTheRest) {
    paneSeen.clear();
    panePaints = 0;
    behaviour = [&](GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                    std::uintptr_t mp2) -> std::uintptr_t {
        if (message == kGuiMsgInitDialog) {
            // The pane's procedure is replaced during initialisation, so even its first paint goes
            // to PaneProc. paneOwn keeps the control's own procedure.
            paneOwn = GuiSetWindowProc(GuiWindowFromId(dialog, kPane), PaneProc);
            return 0;
        }
        return GuiDefDialogProc(dialog, message, mp1, mp2);
    };
    Run([&] {
        ASSERT_NE(paneOwn, nullptr);
        GuiHandle pane = GuiWindowFromId(dialog_, kPane);
        QWidget* widget = Control(kPane);
        // The first paint can come only after the event loop runs, so the test waits for it.
        ASSERT_TRUE(WaitFor([] { return panePaints > 0; }));
        const QImage expected = ExpectedPane(widget->width(), widget->height());
        // Both what is on screen and a fresh grab must equal the picture.
        EXPECT_EQ(OnScreen(widget), expected) << "first paint";
        EXPECT_EQ(widget->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

        // A partial repaint: the update area arrives from the lower left, and the pane
        // still shows the whole picture.
        const int before = panePaints;
        // The rectangle is in lower-left coordinates: left 2, bottom 3, right 7, top 9, as the
        // checks below read the fields back.
        GuiRect part{2, 3, 7, 9};
        ASSERT_EQ(GuiInvalidateRect(pane, &part), 1);
        // Invalidating leads to a later paint; waiting for the count to rise keeps the test from
        // reading the previous paint's rectangle.
        ASSERT_TRUE(WaitFor([before] { return panePaints > before; }));
        EXPECT_EQ(paneUpdate.xLeft, 2);
        EXPECT_EQ(paneUpdate.yBottom, 3);
        EXPECT_EQ(paneUpdate.xRight, 7);
        EXPECT_EQ(paneUpdate.yTop, 9);
        EXPECT_EQ(OnScreen(widget), expected) << "after a partial repaint";

        // Other messages reach the control's own procedure and its result comes back.
        paneSeen.clear();
        // The control's own procedure answers 1 to the mouse move, and PaneProc passes that back.
        EXPECT_EQ(GuiSendMessage(pane, kGuiMsgMouseMove, 0x00030002, 0), 1u);
        Mouse(widget, QEvent::MouseButtonPress, QPoint(2, 3));
        Mouse(widget, QEvent::MouseButtonRelease, QPoint(2, 3));
        // The press and release add no mouse-move message of their own, so there are three
        // messages in all.
        ASSERT_EQ(paneSeen.size(), 3u);
        EXPECT_EQ(paneSeen[0].message, kGuiMsgMouseMove);
        EXPECT_EQ(paneSeen[1].message, kGuiMsgButtonDown);
        // Qt's point (2, 3) counts down from the top, while the message counts up from the bottom.
        // y becomes height - 1 - 3, in the high 16 bits with x in the low 16; a 70-pixel pane
        // gives 66.
        EXPECT_EQ(paneSeen[1].mp1, static_cast<std::uintptr_t>(2 | (widget->height() - 4) << 16));
        EXPECT_EQ(paneSeen[2].message, kGuiMsgButtonUp);
        for (const Seen& s : paneSeen) {
            EXPECT_EQ(s.window, pane);
        }
        // Painting outside a paint gives nothing; replacing again gives the last procedure.
        EXPECT_EQ(GuiBeginPaint(pane, nullptr), 0u);
        // Replacing returns the procedure in place, here PaneProc itself.
        EXPECT_EQ(GuiSetWindowProc(pane, PaneProc), PaneProc);
        EXPECT_EQ(GuiSetWindowProc(0x7FFFFFF0, PaneProc), nullptr);
        GuiDismissDialog(dialog_, 0);
    });
}

// The control's own painting, without a replaced procedure: a frame and nothing inside.
TEST_F(DialogChild, StaticFrameDrawsAFrameInTheForegroundColour) {
    Run([&] {
        QWidget* widget = Control(kPane);
        // A paint message to the dialog shows that it has been drawn once.
        ASSERT_TRUE(WaitFor([] { return !Messages(kGuiMsgPaint).empty(); }));
        QImage shown = OnScreen(widget);
        const QRgb frame = widget->palette().color(QPalette::WindowText).rgb();
        const QRgb inside = widget->palette().color(QPalette::Window).rgb();
        // Opposite corners lie on the frame, and the middle has the window colour, so nothing is
        // drawn inside.
        EXPECT_EQ(shown.pixel(0, 0), frame);
        EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), frame);
        EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), inside);
        GuiDismissDialog(dialog_, 0);
    });
}

// ---------------------------------------------------------------------------------------
// Memory surfaces, bitmaps and the stretched copy, with no window.

TEST_F(DialogChild, StretchedCopyRepeatsAndDropsPixelsNeverBlends) {
    // These checks use memory surfaces only, with no dialog run.
    GuiContext context = GuiOpenMemoryContext();
    ASSERT_NE(context, 0u);
    GuiSurface source = GuiCreateSurface(context);
    GuiSurface target = GuiCreateSurface(context);
    GuiBitmap bitmap = GuiLoadBitmap(source, kBitmapId);
    ASSERT_NE(bitmap, 0u);
    // Selecting returns the bitmap held before, which is none for a new surface.
    EXPECT_EQ(GuiSelectBitmap(source, bitmap), 0u);
    for (int y = 0; y < kBmpHeight; ++y) {
        for (int x = 0; x < kBmpWidth; ++x) {
            // GuiQueryPixel's y counts from the bottom row, as the file stores it, so the palette
            // pattern reads back directly.
            ASSERT_EQ(GuiQueryPixel(source, x, y), PaletteColour(IndexAt(x, y)))
                << "bitmap pixel " << x << "," << y;
        }
    }
    // Reading one pixel past the right edge gives kGuiNoPixel.
    EXPECT_EQ(GuiQueryPixel(source, kBmpWidth, 0), kGuiNoPixel);

    // Any target pixel the copy does not write keeps this fill.
    constexpr std::uint32_t kFill = 0x123456;
    struct Row {
        const char* what;
        GuiPoint points[4];
        int targetWidth, targetHeight;
    };
    // Each row gives the target corners, then the source corners, then the target bitmap's size.
    // "stretched" maps 9 columns onto 31, so target column 30 takes source column 61*9/62 = 8.
    // "source past its bitmap" starts at source column 5, so from target column 4 on the source
    // lies outside and the fill stays.
    const Row rows[] = {
        {"same size", {{0, 0}, {9, 6}, {0, 0}, {9, 6}}, 9, 6},
        {"stretched", {{0, 0}, {31, 17}, {0, 0}, {9, 6}}, 31, 17},
        {"compressed", {{0, 0}, {4, 5}, {0, 0}, {9, 6}}, 4, 5},
        {"into part of the target", {{3, 2}, {10, 9}, {0, 0}, {9, 6}}, 14, 12},
        {"part of the source", {{0, 0}, {8, 8}, {2, 1}, {6, 5}}, 8, 8},
        {"corners given the other way", {{7, 5}, {0, 0}, {9, 6}, {0, 0}}, 7, 5},
        {"target past its bitmap", {{-3, -2}, {20, 14}, {0, 0}, {9, 6}}, 12, 10},
        {"source past its bitmap", {{0, 0}, {10, 10}, {5, 3}, {15, 13}}, 10, 10},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Each row gets a fresh canvas filled with kFill, large enough that pixels outside the
        // target rectangle are checked too.
        GuiBitmap canvas = GuiCreateBitmap(row.targetWidth, row.targetHeight, kFill);
        ASSERT_NE(canvas, 0u) << "row " << i;
        ASSERT_EQ(GuiSelectBitmap(target, canvas), 0u) << "row " << i;
        // The copy returns 1 even where the rectangles run past either bitmap.
        ASSERT_EQ(GuiStretchCopy(target, source, row.points, kGuiRopCopy, kGuiStretchDrop), 1)
            << "row " << i;
        // Corners may come in either order: the smaller one is the start, and the distance between
        // them is the size.
        const int tx0 = std::min(row.points[0].x, row.points[1].x);
        const int ty0 = std::min(row.points[0].y, row.points[1].y);
        const int tw = std::abs(row.points[1].x - row.points[0].x);
        const int th = std::abs(row.points[1].y - row.points[0].y);
        const int sx0 = std::min(row.points[2].x, row.points[3].x);
        const int sy0 = std::min(row.points[2].y, row.points[3].y);
        const int sw = std::abs(row.points[3].x - row.points[2].x);
        const int sh = std::abs(row.points[3].y - row.points[2].y);
        int wrong = 0;
        for (int y = 0; y < row.targetHeight; ++y) {
            for (int x = 0; x < row.targetWidth; ++x) {
                std::uint32_t expected = kFill;
                // Only pixels inside the target rectangle change, and of those only the ones whose
                // source pixel lies in the bitmap. Negative target positions simply fall off the
                // canvas.
                if (x >= tx0 && x < tx0 + tw && y >= ty0 && y < ty0 + th) {
                    int sx = sx0 + Nearest(x - tx0, sw, tw);
                    int sy = sy0 + Nearest(y - ty0, sh, th);
                    if (sx < kBmpWidth && sy < kBmpHeight) {
                        expected = PaletteColour(IndexAt(sx, sy));
                    }
                }
                // At most three failures are reported per row, so one wrong row cannot flood the
                // output.
                if (GuiQueryPixel(target, x, y) != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "row " << i << " (" << row.what << "): pixel " << x << ","
                                  << y;
                }
            }
        }
        // Deselecting returns the canvas, which can then be deleted.
        EXPECT_EQ(GuiSelectBitmap(target, 0), canvas) << "row " << i;
        EXPECT_EQ(GuiDeleteBitmap(canvas), 1) << "row " << i;
    }

    // Golden rows: four columns A B C D of the bottom row into 2, 8 and 3 columns.
    struct Golden {
        int width;
        std::vector<int> columns;
    };
    // These follow the worked rounding: 4 columns into 2 give 1 and 3, into 8 give each column
    // twice, and into 3 give 0, 2 and 3.
    const Golden goldens[] = {{2, {1, 3}}, {8, {0, 0, 1, 1, 2, 2, 3, 3}}, {3, {0, 2, 3}}};
    for (std::size_t i = 0; i < std::size(goldens); ++i) {
        GuiBitmap canvas = GuiCreateBitmap(goldens[i].width, 1, kFill);
        GuiSelectBitmap(target, canvas);
        const GuiPoint points[4] = {{0, 0}, {goldens[i].width, 1}, {0, 0}, {4, 1}};
        ASSERT_EQ(GuiStretchCopy(target, source, points, kGuiRopCopy, kGuiStretchDrop), 1);
        for (int x = 0; x < goldens[i].width; ++x) {
            EXPECT_EQ(GuiQueryPixel(target, x, 0),
                      PaletteColour(IndexAt(goldens[i].columns[static_cast<std::size_t>(x)], 0)))
                << "golden " << i << ", column " << x;
        }
        GuiSelectBitmap(target, 0);
        GuiDeleteBitmap(canvas);
    }

    // What is refused: another raster operation, a source without a bitmap, a bitmap in
    // use, a context with surfaces left.
    const GuiPoint points[4] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}};
    // This canvas is selected into the target for the refusal checks below.
    GuiBitmap canvas = GuiCreateBitmap(2, 2, kFill);
    GuiSelectBitmap(target, canvas);
    // A raster operation other than kGuiRopCopy is refused.
    EXPECT_EQ(GuiStretchCopy(target, source, points, 0x66, kGuiStretchDrop), 0);
    // Any surface holding a bitmap can be a source, the target included.
    EXPECT_EQ(GuiStretchCopy(source, target, points, kGuiRopCopy, kGuiStretchDrop), 1);
    // A bitmap can be selected into only one surface at a time.
    EXPECT_EQ(GuiSelectBitmap(target, bitmap), kGuiBitmapError) << "selected elsewhere";
    EXPECT_EQ(GuiDeleteBitmap(bitmap), 0) << "still selected";
    // The context still has the source and the target.
    EXPECT_EQ(GuiCloseMemoryContext(context), 0) << "surfaces left";
    EXPECT_EQ(GuiSelectBitmap(source, 0), bitmap);
    // A source with no bitmap selected is refused.
    EXPECT_EQ(GuiStretchCopy(target, source, points, kGuiRopCopy, kGuiStretchDrop), 0);
    EXPECT_EQ(GuiDestroySurface(source), 1);
    EXPECT_EQ(GuiDestroySurface(target), 1) << "takes its selection with it";
    EXPECT_EQ(GuiDeleteBitmap(canvas), 1);
    EXPECT_EQ(GuiDeleteBitmap(bitmap), 1);
    // A second delete of the same handle gives 0.
    EXPECT_EQ(GuiDeleteBitmap(bitmap), 0);
    EXPECT_EQ(GuiCloseMemoryContext(context), 1);
    // A closed context gives no new surfaces.
    EXPECT_EQ(GuiCreateSurface(context), 0u);
}

TEST_F(DialogChild, BitmapsLoadOnlyFromWholeBmpFiles) {
    GuiContext context = GuiOpenMemoryContext();
    GuiSurface surface = GuiCreateSurface(context);
    // Only the whole, well-formed file loads. The truncated file, the file without the signature,
    // and an id with no resource all give 0.
    const std::pair<std::uint32_t, bool> rows[] = {
        {kBitmapId, true}, {kBadBitmapId, false}, {kNotBitmapId, false}, {12345, false}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        GuiBitmap bitmap = GuiLoadBitmap(surface, rows[i].first);
        // A nonzero handle means the bitmap loaded.
        EXPECT_EQ(bitmap != 0, rows[i].second) << "row " << i;
        if (bitmap != 0) {
            EXPECT_EQ(GuiDeleteBitmap(bitmap), 1);
        }
    }
    // Both a zero width and a height of 5000 are refused with 0.
    EXPECT_EQ(GuiCreateBitmap(0, 5, 0), 0u);
    EXPECT_EQ(GuiCreateBitmap(5, 5000, 0), 0u);
    GuiDestroySurface(surface);
    GuiCloseMemoryContext(context);
}

// With no display named: no dialog, at once, the procedure never called, nothing loaded.
TEST_F(DialogChild, NoDisplayGivesNoDialog) {
    // This runs in a child with no display named, so the backend has no windows.
    EXPECT_EQ(GuiWindowsAvailable(), 0);
    EXPECT_EQ(GuiRunDialog(kGuiDesktop, kGuiDesktop, TestDialogProc, kDialogId, nullptr),
              kGuiDialogError);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(GuiQuerySystemValue(kGuiScreenWidth), 0);
    EXPECT_EQ(GuiOpenMemoryContext(), 0u);
    EXPECT_EQ(GuiDefDialogProc(1, kGuiMsgCommand, 1, 0), 0u);
    char text[16];
    // The fixture registered the resources; "Ünïcode" is 9 bytes, which fits in 16 with its NUL.
    EXPECT_EQ(GuiLoadString(2, sizeof text, text), 9) << "resources need no display";
}

// This test runs in the test process itself, not in a child.
TEST(DialogEngine, UnknownTemplateGivesNoDialog) {
    GuiRegisterResources(&kResources);
    // Template 701 does not exist.
    EXPECT_EQ(GuiRunDialog(kGuiDesktop, kGuiDesktop, TestDialogProc, 701, nullptr),
              kGuiDialogError);
    // A null procedure is refused even with a known template.
    EXPECT_EQ(GuiRunDialog(kGuiDesktop, kGuiDesktop, nullptr, kDialogId, nullptr), kGuiDialogError);
    GuiRegisterResources(nullptr);
    // With no resources registered, the known template cannot be found either.
    EXPECT_EQ(GuiRunDialog(kGuiDesktop, kGuiDesktop, TestDialogProc, kDialogId, nullptr),
              kGuiDialogError);
}

TEST(DialogEngine, StringResourcesLoadIntoSizedAreas) {
    GuiRegisterResources(&kResources);
    struct Row {
        std::uint32_t id;
        std::int32_t size;
        std::int32_t copied;
        std::string got;
    };
    const Row rows[] = {
        {1, 256, 6, "Next >"},  // roomy; the first entry of an id counts
        {1, 7, 6, "Next >"},    // exact fit
        {1, 6, 5, "Next "},     // one short
        {2, 256, 9, "Ünïcode"}, // two-byte letters
        {2, 3, 2, "Ü"},         // "Ü" fits with its NUL
        {2, 4, 3, "Ün"},        // exact fit of a part
        {2, 2, 0, ""},          // a letter is never cut in halves
        {3, 16, 0, ""},         // empty
        {4, 16, 0, ""},         // unknown
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        char buffer[300];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(GuiLoadString(rows[i].id, rows[i].size, buffer), rows[i].copied) << "row " << i;
        EXPECT_EQ(std::string(buffer), rows[i].got) << "row " << i;
        // Nothing is written at index size.
        EXPECT_EQ(static_cast<unsigned char>(buffer[rows[i].size]), 0xCC) << "row " << i;
    }
    char untouched = 'x';
    // A size of 0 writes nothing, not even a NUL.
    EXPECT_EQ(GuiLoadString(1, 0, &untouched), 0);
    EXPECT_EQ(untouched, 'x');
    GuiRegisterResources(nullptr);
    char buffer[8];
    // Once the resources are unregistered, even a known id gives 0.
    EXPECT_EQ(GuiLoadString(1, sizeof buffer, buffer), 0);
}

// ---------------------------------------------------------------------------------------
// The child tests, each in a process of its own.

std::vector<std::string> Offscreen() {
    // This is kNoDisplay's environment plus QT_QPA_PLATFORM=offscreen, which makes Qt use its
    // offscreen platform plugin.
    std::vector<std::string> env = kNoDisplay;
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// On a real X server, as the program runs under Xvfb: the same messages, geometry, moves
// and painting (keyboard tests stay offscreen: bare Xvfb has no window manager to activate
// windows).
TEST(Dialog, OnX11) {
    XServer server;
    // An empty display name means no server is available, and the test is skipped.
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    std::vector<std::string> env = kNoDisplay;
    // The child reaches the server through DISPLAY, added to kNoDisplay's environment.
    env.push_back("DISPLAY=" + server.display);
    const char* tests[] = {
        "InitComesFirstWithTheControlsInPlaceThenPaint",
        "GeometryFollowsDialogUnitsFromTheLowerLeft", "ScreenSizeAndMovingTheDialog",
        "ReplacedProcedurePaintsAndForwardsTheRest", "RadioGroupChecksAutomaticallyAndByMessage"};
    for (const char* test : tests) {
        // Names the current test in every failure reported from this loop.
        SCOPED_TRACE(test);
        // Each name is a DialogChild test, run in a child process of its own with this
        // environment.
        ExpectChildPasses(std::string("DialogChild.") + test, env);
    }
}

// The cases above, each run offscreen as a child process and reported under its own name.
class DialogOffscreen : public ::testing::TestWithParam<const char*> {};
TEST_P(DialogOffscreen, Runs) {
    // Each parameter names a DialogChild test, run offscreen in its own child process, so the
    // application object the backend makes ends with that process.
    ExpectChildPasses(std::string("DialogChild.") + GetParam(), Offscreen());
}
// The name generator uses the test name as the case name, so each case reports under its own name.
// A DialogChild test missing from this list is not run offscreen by this suite;
// NoDisplayGivesNoDialog runs below instead.
INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogOffscreen,
    ::testing::Values(
        "InitComesFirstWithTheControlsInPlaceThenPaint", "DismissedDuringInitNeverAppears",
        "ButtonsKeysAndCloseBecomeCommandsAndClose", "RadioGroupChecksAutomaticallyAndByMessage",
        "RadioPicksFromItsWholeRectangle", "AccessibleRolesNamesAndActions",
        "DescriptionTellsThePicksOfEachGroup",
        "TabVisitsTheTabStopsInTemplateOrder", "TextsWithMnemonicsSetAndQueried",
        "AltWithMnemonicSelectsTheControl", "BoxOwnedByTheDialogIsItsChild",
        "GeometryFollowsDialogUnitsFromTheLowerLeft", "ScreenSizeAndMovingTheDialog",
        "ReplacedProcedurePaintsAndForwardsTheRest", "StaticFrameDrawsAFrameInTheForegroundColour",
        "StretchedCopyRepeatsAndDropsPixelsNeverBlends", "BitmapsLoadOnlyFromWholeBmpFiles"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(Dialog, NoDisplayGivesNoDialog) {
    // Only kNoDisplay's environment is passed, without the offscreen platform, so no display is
    // named at all.
    ExpectChildPasses("DialogChild.NoDisplayGivesNoDialog", kNoDisplay);
}

} // namespace
