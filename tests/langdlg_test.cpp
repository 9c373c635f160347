// The launcher's language dialog: its procedure and pane in-process on Qt's offscreen
// platform (each case in a child process, as the application object lives as long as its
// process), the real launcher on a private X server, and the terminal form through a
// pseudo-terminal.
#include "desktop.h"
#include "guard.h"
#include "gui.h"
#include "guienv.h"
#include "langdlg.h"
#include "language.h"
#include "mutex.h"
#include "pane.h"
#include "qtsupport.h"
#include "resourceids.h"
#include "resources.h"
#include "testenv.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::uint16_t kRadioIds[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009};

// ---------------------------------------------------------------------------------------
// Expected texts, written out here rather than taken from the launcher's table.

struct Block {
    std::string title, group, next, cancel;
    std::map<std::uint16_t, std::string> radios; // radio id -> label
};

const Block kTemplate = {"Varentis for Tovix - Language Selection",
                         "Language Selection",
                         "Next >",
                         "Cancel",
                         {{1000, "~English"},
                          {1001, "~French"},
                          {1002, "~German"},
                          {1003, "~Japanese"},
                          {1004, "~Spanish"},
                          {1005, "Italian"},
                          {1006, "Simplified Chinese"},
                          {1007, "Korean"},
                          {1008, "Portuguese"},
                          {1009, "Traditional Chinese"}}};
const Block kEnglish = {"Varentis for Tovix - Language Selection",
                        "Language Selection",
                        "Next >",
                        "Cancel",
                        {{1000, "English"},
                         {1001, "French"},
                         {1002, "German"},
                         {1003, "Japanese"},
                         {1004, "Spanish"},
                         {1005, "Italian"},
                         {1006, "Simplified Chinese"},
                         {1007, "Korean"},
                         {1008, "Portugese"},
                         {1009, "Traditional Chinese"}}};
const Block kFrench = {"Varentis pour Tovix - Sélection de langue",
                       "Sélection de langue",
                       "Suivant >",
                       "Annulation",
                       {{1000, "Anglais"},
                        {1001, "Français"},
                        {1002, "Allemand"},
                        {1003, "Japonais"},
                        {1004, "Espagnol"},
                        {1005, "Italien"},
                        {1006, "Chinois simplifié"},
                        {1007, "Coréen"},
                        {1008, "Portugais"},
                        {1009, "Chinois traditionnel"}}};
const Block kItalian = {"Varentis per Tovix - Selezione della lingua",
                        "Selezione della lingua",
                        "Avanti >",
                        "Annulla",
                        {{1000, "Inglese"},
                         {1001, "Francese"},
                         {1002, "Tedesco"},
                         {1003, "Giapponese"},
                         {1004, "Spagnolo"},
                         {1005, "Italiano"},
                         {1006, "Cinese semplificato"},
                         {1007, "Coreano"},
                         {1008, "Portoghese"},
                         {1009, "Cinese tradizionale"}}};
const Block kJapanese = {"Varentis (Tovix 版) - 基本文字モードの選択",
                         "基本文字モードの選択",
                         "次 >",
                         "キャンセル",
                         {{1000, "英語"},
                          {1001, "フランス語"},
                          {1002, "ドイツ語"},
                          {1003, "日本語"},
                          {1004, "スペイン語"},
                          {1005, "イタリア語"},
                          {1006, "中国語 (簡体字)"},
                          {1007, "韓国語"},
                          {1008, "ポルトガル語"},
                          {1009, "中国語 (繁体字)"}}};
const Block kTraditional = {"Varentis for Tovix - 語言選項",
                            "語言選項",
                            "下一步 >",
                            "取消",
                            {{1000, "英文"},
                             {1001, "法文"},
                             {1002, "德文"},
                             {1003, "日文"},
                             {1004, "西班牙文"},
                             {1005, "義大利文"},
                             {1006, "簡體中文"},
                             {1007, "韓文"},
                             {1008, "葡萄牙文"},
                             {1009, "繁體中文"}}};

std::string Text(GuiHandle window) {
    char text[256];
    GuiQueryWindowText(window, sizeof text, text);
    return text;
}

// The dialog's texts as the block they should form; differences name the control.
void ExpectBlock(GuiHandle dialog, const Block& block, const std::string& where) {
    EXPECT_EQ(Text(dialog), block.title) << where << ": title";
    EXPECT_EQ(Text(GuiWindowFromId(dialog, 202)), block.group) << where << ": group box";
    EXPECT_EQ(Text(GuiWindowFromId(dialog, 1)), block.next) << where << ": button 1";
    EXPECT_EQ(Text(GuiWindowFromId(dialog, 2)), block.cancel) << where << ": button 2";
    for (const auto& [id, label] : block.radios) {
        EXPECT_EQ(Text(GuiWindowFromId(dialog, id)), label) << where << ": radio " << id;
    }
}

// Which radio buttons are checked, as a string of ten 0/1 in id order 1000..1009.
std::string Checked(GuiHandle dialog) {
    std::string state;
    for (std::uint16_t id : kRadioIds) {
        state += GuiSendDialogItemMessage(dialog, id, kGuiMsgQueryCheck, 0, 0) != 0 ? '1' : '0';
    }
    return state;
}

std::string CheckedOnly(std::uint16_t id) {
    std::string state(10, '0');
    state[id - 1000] = '1';
    return state;
}

// The resources as the launcher registers them: every block complete, spot checks of the
// texts, and the picture as the file on disk.
TEST(LangResources, BlocksTemplateAndBitmap) {
    RegisterLauncherResources();
    for (std::int32_t base = 5000; base <= 14000; base += 1000) {
        for (std::int32_t key = base + 1; key <= base + 14; ++key) {
            char text[256];
            EXPECT_GT(GuiLoadString(static_cast<std::uint32_t>(key), sizeof text, text), 0)
                << "key " << key;
        }
    }
    EXPECT_EQ(kLanguageStringCount, 140u);
    struct Row {
        std::uint32_t key;
        const char* text;
    };
    const Row rows[] = {
        {5013, "Portugese"},
        {6001, "Varentis pour Tovix - Sélection de langue"},
        {9001, "Varentis (Tovix 版) - 基本文字モードの選択"},
        {11003, "下一步 >"},
        {12001, "Tovix용 Varentis - 언어 선택"},
        {12011, "중국어(Simplified)"},
        {13003, "Próximo >"},
        {14014, "繁體中文"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        char text[256];
        GuiLoadString(rows[i].key, sizeof text, text);
        EXPECT_STREQ(text, rows[i].text) << "row " << i;
    }
    EXPECT_EQ(kLanguageDialog.id, 100u);
    EXPECT_EQ(kLanguageDialog.cx, 364);
    EXPECT_EQ(kLanguageDialog.cy, 172);
    ASSERT_EQ(kLanguageDialog.controlCount, 14u);
    const std::string bmp = ReadFile(TOVIX_FIXTURE_DIR "/../../launcher/res/bitmap325.bmp");
    ASSERT_EQ(kBitmap325Size, bmp.size());
    EXPECT_EQ(std::memcmp(kBitmap325, bmp.data(), bmp.size()), 0);
    GuiRegisterResources(nullptr);
}

// ---------------------------------------------------------------------------------------
// The dialog in-process.

// Bitmap 325 stretched over w by h pixels by dropping and repeating rows and columns.
QImage ExpectedPane(int w, int h) {
    const unsigned char* bmp = kBitmap325;
    auto colour = [bmp](int index) {
        const unsigned char* entry = bmp + 54 + 4 * index; // blue, green, red, 0
        return 0xFF000000u | entry[2] << 16 | entry[1] << 8 | entry[0];
    };
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = static_cast<int>((2LL * x + 1) * 134 / (2LL * w));
            const int sy = static_cast<int>((2LL * y + 1) * 263 / (2LL * h));
            const unsigned char byte = bmp[118 + sy * 68 + sx / 2];
            image.setPixel(x, h - 1 - y, colour(sx % 2 == 0 ? byte >> 4 : byte & 15));
        }
    }
    return image;
}

// Paints of the pane seen on their way to PaneWndProc, which gets every message unchanged.
int panePaints = 0;
std::uintptr_t CountingPaneProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                                std::uintptr_t mp2) {
    if (message == kGuiMsgPaint) {
        ++panePaints;
    }
    return PaneWndProc(window, message, mp1, mp2);
}

class LangDialogChild : public QtDialogChild {
  protected:
    LangDialogChild() : QtDialogChild("LangDialog") {}
    void SetUp() override {
        QtDialogChild::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        RegisterLauncherResources();
        iLangBase = kLangEnglish;
        ForgetPanes();
    }
    void TearDown() override {
        QtDialogChild::TearDown();
        GuiRegisterResources(nullptr);
    }

  public:
    void Click(std::uint16_t id) { static_cast<QAbstractButton*>(Control(id))->click(); }

    // Runs dialog 100 with LanguageDlgProc; `act` runs from its event loop once it waits for
    // the user. A dialog still open afterwards is ended with 9999.
    std::uintptr_t Run(const std::function<void()>& act) {
        return RunDialog(LanguageDlgProc, kDialogLanguage, nullptr, act);
    }
};

TEST_F(LangDialogChild, PicksSwitchTheTextsAndTheLanguage) {
    Run([&] {
        // Open: English checked, the template's texts, English's base.
        ExpectBlock(dialog_, kTemplate, "at first");
        EXPECT_EQ(Checked(dialog_), CheckedOnly(1000));
        EXPECT_EQ(iLangBase, kLangEnglish);
        EXPECT_EQ(static_cast<QRadioButton*>(Control(1000))->text(), QStringLiteral("&English"));

        struct Row {
            std::uint16_t click;
            const Block* block;
            std::int32_t base;
        };
        const Row rows[] = {
            {1001, &kFrench, kLangFrench},
            {1005, &kItalian, kLangItalian},
            {1003, &kJapanese, kLangJapanese},
            {1000, &kEnglish, kLangEnglish},
            {1009, &kTraditional, kLangTraditionalChinese},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            Click(rows[i].click);
            ExpectBlock(dialog_, *rows[i].block, "row " + std::to_string(i));
            EXPECT_EQ(Checked(dialog_), CheckedOnly(rows[i].click)) << "row " << i;
            EXPECT_EQ(iLangBase, rows[i].base) << "row " << i;
        }
        // The group box and the buttons show the block's texts on the screen, too.
        EXPECT_EQ(static_cast<QGroupBox*>(Control(202))->title(), QStringLiteral("語言選項"));
        EXPECT_EQ(Widget(dialog_)->windowTitle(), QString::fromUtf8(kTraditional.title.c_str()));
        GuiDismissDialog(dialog_, 0);
    });
}

// A click on the checked button and a double click put the same block in place again and
// change nothing else.
TEST_F(LangDialogChild, RepeatedPickChangesNothingElse) {
    Run([&] {
        Click(1002);
        Click(1001);
        const std::string checked = Checked(dialog_);
        Click(1001);
        ExpectBlock(dialog_, kFrench, "clicked again");
        EXPECT_EQ(Checked(dialog_), checked);
        EXPECT_EQ(iLangBase, kLangFrench);
        QWidget* french = Control(1001);
        const QPoint inside(4, french->height() / 2);
        Mouse(french, QEvent::MouseButtonPress, inside);
        Mouse(french, QEvent::MouseButtonRelease, inside);
        Mouse(french, QEvent::MouseButtonDblClick, inside);
        Mouse(french, QEvent::MouseButtonRelease, inside);
        ExpectBlock(dialog_, kFrench, "double-clicked");
        EXPECT_EQ(Checked(dialog_), checked);
        EXPECT_EQ(iLangBase, kLangFrench);
        // Notifications of other controls, and commands other than 1 and 2, do nothing.
        EXPECT_EQ(LanguageDlgProc(dialog_, kGuiMsgControl, 1020 | 1 << 16, 0), 0u);
        EXPECT_EQ(LanguageDlgProc(dialog_, kGuiMsgControl, 999, 0), 0u);
        EXPECT_EQ(LanguageDlgProc(dialog_, kGuiMsgCommand, 7, 0), 0u);
        ExpectBlock(dialog_, kFrench, "after other messages");
        EXPECT_EQ(Checked(dialog_), checked);
        EXPECT_NE(HeldGuard(), 0u) << "the dialog is still open";
        GuiDismissDialog(dialog_, 0);
    });
}

// Next and Enter confirm, Cancel, Escape and Close cancel, a pick before or not; each ends
// with the guard closed.
TEST_F(LangDialogChild, EndsWithOneOrZeroAndLetsTheGuardGo) {
    struct Row {
        const char* what;
        std::uint16_t pick; // 0: none
        std::function<void(LangDialogChild*)> act;
        std::uintptr_t result;
        std::int32_t base;
    };
    const Row rows[] = {
        {"Next", 0, [](LangDialogChild* t) { t->Click(1); }, 1, kLangEnglish},
        {"German, then Next", 1002, [](LangDialogChild* t) { t->Click(1); }, 1, kLangGerman},
        {"Enter", 1006, [](LangDialogChild* t) { Key(t->Control(1006), Qt::Key_Return); }, 1,
         kLangSimplifiedChinese},
        {"Cancel", 1004, [](LangDialogChild* t) { t->Click(2); }, 0, kLangSpanish},
        {"Escape", 1007, [](LangDialogChild* t) { Key(t->Control(1007), Qt::Key_Escape); }, 0,
         kLangKorean},
        {"Close", 1008, [](LangDialogChild* t) { t->Widget(t->dialog_)->close(); }, 0,
         kLangBrazilianPortuguese},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        iLangBase = kLangEnglish;
        const std::uintptr_t result = Run([&] {
            if (rows[i].pick != 0) {
                Click(rows[i].pick);
            }
            rows[i].act(this);
        });
        EXPECT_EQ(result, rows[i].result) << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(iLangBase, rows[i].base) << "row " << i << ": " << rows[i].what;
        EXPECT_EQ(HeldGuard(), 0u) << "row " << i << ": " << rows[i].what;
        MutexHandle probe = 0;
        EXPECT_EQ(MutexCreate(kGuardName, &probe), 0) << "row " << i << ": " << rows[i].what;
        MutexClose(probe);
    }
}

// A screen reader hears which language is picked when the dialog opens, in the block's own
// words, and again after each pick, while the focus stays on "Next >".
TEST_F(LangDialogChild, DescriptionTellsThePickedLanguage) {
    Run([&] {
        QWidget* widget = Widget(dialog_);
        QApplication::setActiveWindow(widget);
        ASSERT_TRUE(WaitFor([widget] { return QApplication::activeWindow() == widget; }));
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(QAccessible::Description).toStdString(),
                  kEnglish.group + ": " + kEnglish.radios.at(1000));
        EXPECT_EQ(widget->focusWidget(), Control(1)) << "the focus starts on Next";
        // In each block's words: its group box, and the picked language's name there.
        const std::pair<std::uint16_t, const Block*> rows[] = {
            {1001, &kFrench}, {1003, &kJapanese}, {1009, &kTraditional}, {1000, &kEnglish}};
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const auto& [pick, block] = rows[i];
            Click(pick);
            EXPECT_EQ(dialog->text(QAccessible::Description).toStdString(),
                      block->group + ": " + block->radios.at(pick))
                << "row " << i;
            EXPECT_EQ(widget->focusWidget(), Control(1)) << "row " << i;
        }
        GuiDismissDialog(dialog_, 0);
    });
}

TEST_F(LangDialogChild, GeometryFollowsTheTemplateAndTheDialogIsCentred) {
    Run([&] {
        QWidget* dialog = Widget(dialog_);
        QFontMetrics metrics(dialog->font());
        // The pixels of the template in the default font offscreen: a unit is a quarter of
        // 6 pixels across and an eighth of 14 pixels up; each control runs between its
        // mapped corners, y counted from the dialog's lower edge.
        ASSERT_EQ(metrics.averageCharWidth(), 6) << "the fixed pixels assume the default font";
        ASSERT_EQ(metrics.height(), 14) << "the fixed pixels assume the default font";
        EXPECT_EQ(dialog->size(), QSize(546, 301));
        struct Row {
            std::uint16_t id;
            QRect geometry;
        };
        const Row rows[] = {
            {1, QRect(164, 273, 81, 24)},     {2, QRect(285, 273, 81, 24)},
            {202, QRect(107, 0, 439, 269)},   {1020, QRect(0, 52, 104, 182)},
            {1000, QRect(110, 28, 96, 17)},   {1001, QRect(111, 80, 96, 18)},
            {1002, QRect(111, 133, 96, 17)},  {1003, QRect(111, 184, 96, 17)},
            {1004, QRect(111, 234, 96, 18)},  {1005, QRect(288, 26, 176, 18)},
            {1008, QRect(288, 79, 176, 17)},  {1007, QRect(288, 131, 176, 18)},
            {1006, QRect(288, 184, 176, 17)}, {1009, QRect(288, 234, 176, 18)},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            EXPECT_EQ(Control(rows[i].id)->geometry(), rows[i].geometry)
                << "row " << i << ": control " << rows[i].id;
        }
        // Template order is the order of the children, and so of Tab and the arrow keys.
        std::vector<std::uint16_t> order;
        for (QObject* child : dialog->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr) {
                order.push_back(static_cast<std::uint16_t>(widget->objectName().toUInt()));
            }
        }
        std::vector<std::uint16_t> expectedOrder;
        for (const Row& r : rows) {
            expectedOrder.push_back(r.id);
        }
        EXPECT_EQ(order, expectedOrder);

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect frame = dialog->frameGeometry();
        EXPECT_EQ(frame.left(), (screen.width() - frame.width()) / 2);
        EXPECT_EQ(screen.height() - 1 - frame.bottom(), (screen.height() - frame.height()) / 2);
        GuiDismissDialog(dialog_, 0);
    });
}

// Each block is drawn in its own language's glyph forms: the CJK blocks in the family of
// their language, the Latin ones in the default font; nothing moves with the font.
TEST_F(LangDialogChild, EachBlockInItsOwnLanguagesGlyphForms) {
    std::string missing;
    Run([&] {
        for (const char* family :
             {"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans CJK SC", "Noto Sans CJK TC"}) {
            if (!QFontDatabase::hasFamily(QString::fromLatin1(family))) {
                missing = family;
                GuiDismissDialog(dialog_, 0);
                return;
            }
        }
        const QString standard = QFontInfo(QApplication::font()).family();
        const std::uint16_t controls[] = {1,    2,    202,  1000, 1001, 1002, 1003,
                                          1004, 1005, 1006, 1007, 1008, 1009};
        std::map<std::uint16_t, QRect> places;
        for (std::uint16_t id : controls) {
            places[id] = Control(id)->geometry();
            EXPECT_EQ(QFontInfo(Control(id)->font()).family(), standard) << "at first: " << id;
        }
        const QSize size = Widget(dialog_)->size();
        struct Row {
            std::uint16_t click;
            QString family; // empty: the default font
        };
        const Row rows[] = {
            {1003, QStringLiteral("Noto Sans CJK JP")},
            {1007, QStringLiteral("Noto Sans CJK KR")},
            {1001, QString()},
            {1006, QStringLiteral("Noto Sans CJK SC")},
            {1009, QStringLiteral("Noto Sans CJK TC")},
            {1003, QStringLiteral("Noto Sans CJK JP")},
            {1000, QString()},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            Click(rows[i].click);
            const QString expected = rows[i].family.isEmpty() ? standard : rows[i].family;
            for (std::uint16_t id : controls) {
                EXPECT_EQ(QFontInfo(Control(id)->font()).family(), expected)
                    << "row " << i << ": control " << id;
                EXPECT_EQ(Control(id)->geometry(), places[id]) << "row " << i << ": control " << id;
            }
            EXPECT_EQ(Widget(dialog_)->size(), size) << "row " << i;
        }
        GuiDismissDialog(dialog_, 0);
    });
    if (!missing.empty()) {
        GTEST_SKIP() << "font family " << missing
                     << " is not installed (scripts/setup.sh installs fonts-noto-cjk)";
    }
}

// The group box ends where the dialog does (71 + 293 = 364 units), so its right frame line
// lies on the dialog's last column and is drawn, in the pixels of the default font offscreen
// (a quarter of 6 and an eighth of 14 pixels a unit: the box's left edge at 106.5 pixels and
// its width at 439.5, rounded apart, would end one pixel past the dialog).
TEST_F(LangDialogChild, GroupBoxEndsAtTheDialogsEdgeWithItsFrame) {
    Run([&] {
        QWidget* dialog = Widget(dialog_);
        QFontMetrics metrics(dialog->font());
        ASSERT_EQ(metrics.averageCharWidth(), 6) << "the fixed pixels assume the default font";
        ASSERT_EQ(metrics.height(), 14) << "the fixed pixels assume the default font";
        EXPECT_EQ(dialog->size(), QSize(546, 301));
        EXPECT_EQ(Control(202)->geometry(), QRect(107, 0, 439, 269));
        EXPECT_EQ(Control(1009)->geometry(), QRect(288, 234, 176, 18));
        EXPECT_EQ(Control(1020)->geometry(), QRect(0, 52, 104, 182));

        // The frame's right line is on the screen: the last column differs from the
        // background along the box's side.
        const QImage shown = OnScreen(dialog);
        const QRgb background = dialog->palette().color(QPalette::Window).rgb();
        int drawn = 0;
        for (int y = 40; y < 240; ++y) {
            drawn += shown.pixel(545, y) != background ? 1 : 0;
        }
        EXPECT_EQ(drawn, 200);
        GuiDismissDialog(dialog_, 0);
    });
}

// Users have every font: in another default font (LANG_TEST_FONT, "family:points") the
// dialog is laid out by the same dialog units, now a quarter of that font's average
// character width and an eighth of its height, and in every language each text fits whole
// where its control draws it.
TEST_F(LangDialogChild, AnotherFontPlacesByDialogUnitsAndCutsNoText) {
    const char* wanted = std::getenv("LANG_TEST_FONT");
    ASSERT_NE(wanted, nullptr);
    const QStringList font = QString::fromUtf8(wanted).split(QLatin1Char(':'));
    ASSERT_EQ(font.size(), 2) << wanted;
    Run([&] { Click(2); }); // brings the application up; Cancel lets the guard go
    QApplication::setFont(QFont(font[0], font[1].toInt()));
    ASSERT_EQ(QFontInfo(QApplication::font()).family().toStdString(), font[0].toStdString())
        << "the font is not there";

    Run([&] {
        QWidget* dialog = Widget(dialog_);
        const QFontMetrics metrics(dialog->font());
        const int baseX = metrics.averageCharWidth();
        const int baseY = metrics.height();
        EXPECT_TRUE(baseX > 6 || baseY > 14)
            << "not wider than the default: " << baseX << "x" << baseY;
        auto map = [](int units, int base, int divisor) {
            return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
        };
        const int height = map(kLanguageDialog.cy, baseY, 8);
        EXPECT_EQ(dialog->size(), QSize(map(kLanguageDialog.cx, baseX, 4), height));
        for (std::size_t i = 0; i < kLanguageDialog.controlCount; ++i) {
            const GuiControlTemplate& control = kLanguageDialog.controls[i];
            const int left = map(control.x, baseX, 4);
            const int top = height - map(control.y + control.cy, baseY, 8);
            EXPECT_EQ(Control(control.id)->geometry(),
                      QRect(left, top, map(control.x + control.cx, baseX, 4) - left,
                            height - map(control.y, baseY, 8) - top))
                << "control " << control.id;
        }

        // Every language's texts, each in the part of its control the style draws text in.
        for (std::uint16_t pick = 1000; pick <= 1009; ++pick) {
            Click(pick);
            for (std::size_t i = 0; i < kLanguageDialog.controlCount; ++i) {
                QWidget* widget = Control(kLanguageDialog.controls[i].id);
                const QFontMetrics fm(widget->font());
                QString text;
                QRect room;
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    QStyleOptionButton option;
                    option.initFrom(button);
                    option.text = text = button->text();
                    room = widget->style()->subElementRect(qobject_cast<QRadioButton*>(widget)
                                                               ? QStyle::SE_RadioButtonContents
                                                               : QStyle::SE_PushButtonContents,
                                                           &option, widget);
                } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                    QStyleOptionGroupBox option;
                    option.initFrom(box);
                    option.text = text = box->title();
                    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
                    // The label's place, as wide as the box lets it be.
                    room = widget->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, widget);
                    room.setRight(widget->rect().right());
                } else {
                    continue;
                }
                // Across: the whole advance; up: the glyphs' ink (a CJK font's line spacing
                // leaves room above and below its glyphs).
                const QSize need(fm.size(Qt::TextShowMnemonic, text).width(),
                                 fm.tightBoundingRect(text).height());
                EXPECT_LE(need.width(), room.width())
                    << "language " << pick << ", control " << kLanguageDialog.controls[i].id << ": "
                    << text.toStdString();
                EXPECT_LE(need.height(), room.height())
                    << "language " << pick << ", control " << kLanguageDialog.controls[i].id << ": "
                    << text.toStdString();
            }
        }
        GuiDismissDialog(dialog_, 0);
    });
}

TEST_F(LangDialogChild, PaneShowsTheStretchedBitmapWithoutFrame) {
    Run([&] {
        GuiHandle pane = GuiWindowFromId(dialog_, 1020);
        QWidget* widget = Control(1020);
        ASSERT_NE(FindPaneProc(1020), nullptr);
        EXPECT_NE(FindPaneProc(1020), PaneWndProc) << "the control's own procedure is kept";
        EXPECT_EQ(FindPaneProc(1021), nullptr);
        EXPECT_EQ(GuiSetWindowProc(pane, PaneWndProc), PaneWndProc) << "the pane is attached";

        const QImage expected = ExpectedPane(widget->width(), widget->height());
        ASSERT_TRUE(WaitFor([&] { return OnScreen(widget) == expected; }, std::chrono::seconds(3)))
            << "the whole picture, no frame";
        // A repaint of part of the pane, as after a window over it went away: the paint
        // draws the whole picture again, clipped to that part, so the pane stays whole.
        ASSERT_EQ(GuiSetWindowProc(pane, CountingPaneProc), PaneWndProc);
        panePaints = 0;
        GuiRect part{3, 5, 40, 60};
        ASSERT_EQ(GuiInvalidateRect(pane, &part), 1);
        ASSERT_TRUE(WaitFor([] { return panePaints > 0; }, std::chrono::seconds(3)));
        EXPECT_EQ(OnScreen(widget), expected) << "after a partial repaint";
        GuiSetWindowProc(pane, PaneWndProc);

        // Other messages reach the static control's own procedure, with its result.
        EXPECT_EQ(GuiSendMessage(pane, kGuiMsgMouseMove, 0x00030002, 0), 1u);
        EXPECT_EQ(PaneWndProc(pane, kGuiMsgButtonDown, 0x00030002, 0),
                  FindPaneProc(1020)(pane, kGuiMsgButtonDown, 0x00030002, 0));
        // A window with no attached row: nothing further, 0.
        EXPECT_EQ(PaneWndProc(GuiWindowFromId(dialog_, 1), kGuiMsgMouseMove, 0, 0), 0u);
        GuiDismissDialog(dialog_, 0);
    });
}

// Started with a locale that names a language, the dialog opens as if the user had picked it.
TEST_F(LangDialogChild, LocalePreselectsAsAPick) {
    const char* expect = std::getenv("LANG_TEST_EXPECT"); // radio id, or "none"
    ASSERT_NE(expect, nullptr);
    Run([&] {
        if (std::string(expect) == "none") {
            ExpectBlock(dialog_, kTemplate, "no pick");
            EXPECT_EQ(Checked(dialog_), CheckedOnly(1000));
            EXPECT_EQ(iLangBase, kLangEnglish);
        } else {
            const auto id = static_cast<std::uint16_t>(std::atoi(expect));
            const Block& block = id == 1001 ? kFrench : id == 1003 ? kJapanese : kTraditional;
            ExpectBlock(dialog_, block, "preselected");
            EXPECT_EQ(Checked(dialog_), CheckedOnly(id));
            EXPECT_EQ(iLangBase, id == 1001   ? kLangFrench
                                 : id == 1003 ? kLangJapanese
                                              : kLangTraditionalChinese);
        }
        GuiDismissDialog(dialog_, 0);
    });
}

// The cases above, each run offscreen as a child process with a runtime folder of its own,
// and reported under its own name.
class LangDialogOffscreen : public ::testing::TestWithParam<const char*> {};
TEST_P(LangDialogOffscreen, Runs) {
    TempDir runtime;
    ExpectChildPasses(std::string("LangDialogChild.") + GetParam(), OffscreenEnv(runtime.path));
}
INSTANTIATE_TEST_SUITE_P(LangDialog, LangDialogOffscreen,
                         ::testing::Values("PicksSwitchTheTextsAndTheLanguage",
                                           "DescriptionTellsThePickedLanguage",
                                           "RepeatedPickChangesNothingElse",
                                           "EndsWithOneOrZeroAndLetsTheGuardGo",
                                           "GeometryFollowsTheTemplateAndTheDialogIsCentred",
                                           "EachBlockInItsOwnLanguagesGlyphForms",
                                           "GroupBoxEndsAtTheDialogsEdgeWithItsFrame",
                                           "PaneShowsTheStretchedBitmapWithoutFrame"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
// The dialog in default fonts wider than the one the other tests pin: the pinned default at
// a larger size, and Noto Sans (the default of many desktops), when the machine has it.
TEST(LangDialog, AnotherFontPlacesByDialogUnitsAndCutsNoText) {
    TempDir dir;
    std::string noto = "Noto Sans"; // the row's font configuration, or why it cannot run
    RunOptions machine;             // the machine's own font configuration
    machine.env = {MachineFontConfigFile().empty() ? std::string("FONTCONFIG_FILE")
                                                   : "FONTCONFIG_FILE=" + MachineFontConfigFile()};
    const RunResult found = RunProgram(
        {"/usr/bin/fc-match", "-f", "%{family[0]}\n%{file}", "Noto Sans:style=Regular"}, machine);
    const std::string::size_type newline = found.out.find('\n');
    if (found.exitCode != 0 || newline == std::string::npos ||
        found.out.substr(0, newline) != "Noto Sans") {
        noto.clear();
    } else {
        // The pinned fonts and that one file.
        const fs::path file = found.out.substr(newline + 1);
        WriteFile(dir.File("noto.conf"),
                  "<?xml version=\"1.0\"?>\n<fontconfig>\n  <include ignore_missing=\"no\">" +
                      std::string(TOVIX_FONTS_CONF) + "</include>\n  <dir>" +
                      file.parent_path().string() + "</dir>\n  <selectfont><acceptfont><glob>" +
                      file.string() + "</glob></acceptfont></selectfont>\n</fontconfig>\n");
        noto = dir.File("noto.conf");
    }
    struct Row {
        const char* font;
        std::string config;
    };
    const Row rows[] = {{"DejaVu Sans:12", TOVIX_FONTS_CONF}, {"Noto Sans:9", noto}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.font);
        if (row.config.empty()) {
            std::printf("[ SKIPPED  ] %s: the machine has no Noto Sans (fonts-noto-core)\n",
                        row.font);
            continue;
        }
        TempDir runtime;
        std::vector<std::string> env = OffscreenEnv(runtime.path);
        env.push_back("FONTCONFIG_FILE=" + row.config);
        env.push_back(std::string("LANG_TEST_FONT=") + row.font);
        ExpectChildPasses("LangDialogChild.AnotherFontPlacesByDialogUnitsAndCutsNoText", env);
    }
}

TEST(LangDialog, LocalePreselectsAsAPick) {
    struct Row {
        std::vector<std::string> env;
        const char* expect;
    };
    const Row rows[] = {
        {{"LANG=fr_FR.UTF-8"}, "1001"},
        {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=fr_FR"}, "1003"},
        {{"LC_ALL=zh_HK.UTF-8", "LANG=fr_FR"}, "1009"},
        {{"LANG=en_US.UTF-8"}, "none"},
        {{"LC_ALL=C", "LANG=fr_FR"}, "none"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        TempDir runtime;
        std::vector<std::string> env = OffscreenEnv(runtime.path);
        env.insert(env.end(), rows[i].env.begin(), rows[i].env.end());
        env.push_back(std::string("LANG_TEST_EXPECT=") + rows[i].expect);
        ExpectChildPasses("LangDialogChild.LocalePreselectsAsAPick", env);
    }
}

// ---------------------------------------------------------------------------------------
// The real launcher, played by the preloaded dialog driver.

// The real launcher on a private X server, as a user starts it: the dialog appears with the
// template's texts, a pick switches them, Next starts that language's host.
TEST(LangX11, RealLauncherOnXvfb) {
    if (!HaveDialogDriver()) {
        GTEST_SKIP() << "the Qt window-system module is not built";
    }
    XServer server;
    if (server.display.empty()) {
        GTEST_SKIP() << "no X server (Xvfb) to run";
    }
    TempDir medium, runtime, logs;
    LayFakeHostMedium(medium.path);
    RunOptions options;
    options.cwd = medium.path;
    options.env = LauncherDriverEnv(medium.path, runtime.path, logs.File("log"),
                                    "texts click:1003 texts click:1");
    options.env.push_back("QT_QPA_PLATFORM");
    options.env.push_back("DISPLAY=" + server.display);
    const RunResult result = RunProgram({ProgramPath("install")}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out + result.err, "");
    const std::string log = ReadFile(logs.File("log"));
    EXPECT_EQ(log.substr(0, log.find("title=", 10)),
              "open\ntitle=Varentis for Tovix - Language Selection\n1=Next >\n2=Cancel\n"
              "202=Language Selection\n1000=~English\n1001=~French\n1002=~German\n"
              "1003=~Japanese\n1004=~Spanish\n1005=Italian\n1006=Simplified Chinese\n"
              "1007=Korean\n1008=Portuguese\n1009=Traditional Chinese\n");
    EXPECT_NE(log.find("title=Varentis (Tovix 版) - 基本文字モードの選択\n1=次 >\n2=キャンセル\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Ja_JP"});
}

// ---------------------------------------------------------------------------------------
// The terminal form, through a pseudo-terminal.

struct TermRun {
    std::string out; // everything the terminal showed
    int exitCode = -1;
};

// Runs the launcher on a pseudo-terminal with no display, in `cwd`; `steps` are pairs of
// "wait until the screen shows this" and "then type this" (an empty text to wait for: type
// at once).
TermRun RunOnTerminal(const std::string& cwd, const std::vector<std::string>& env,
                      const std::vector<std::pair<std::string, std::string>>& steps) {
    TermRun run;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const std::string& change : env) {
            const auto eq = change.find('=');
            if (eq == std::string::npos) {
                unsetenv(change.c_str());
            } else {
                setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
            }
        }
        if (chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        const std::string program = ProgramPath("install");
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    if (pid < 0) {
        return run;
    }
    auto readUntil = [&](const std::string& wanted, std::size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (run.out.find(wanted, from) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd wait = {master, POLLIN, 0};
            if (poll(&wait, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got <= 0) {
                    return;
                }
                run.out.append(buffer, static_cast<std::size_t>(got));
            }
        }
    };
    std::size_t seen = 0;
    for (const auto& [wanted, typed] : steps) {
        readUntil(wanted, seen);
        seen = run.out.size();
        if (write(master, typed.data(), typed.size()) < 0) {
            break;
        }
    }
    readUntil("\x01never", seen); // the rest, until the terminal closes
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> TerminalEnv(const std::string& medium, const std::string& runtime) {
    return {
        "DISPLAY", "WAYLAND_DISPLAY",          "QT_QPA_PLATFORM",           "LC_ALL", "LC_MESSAGES",
        "LANG",    "TOVIX_DRIVES=D=" + medium, "XDG_RUNTIME_DIR=" + runtime};
}

// The terminal's text without the carriage returns the terminal adds.
std::string Lines(const std::string& out) {
    std::string lines;
    for (char c : out) {
        if (c != '\r') {
            lines += c;
        }
    }
    return lines;
}

const std::string kPrompt = "1-10, Enter = Next >, q = Cancel: ";

TEST(LangConsole, ListAndPrompt) {
    TempDir medium, runtime;
    LayFakeHostMedium(medium.path);
    TermRun run = RunOnTerminal(medium.path, TerminalEnv(medium.path, runtime.path),
                                {{kPrompt, "2\n"}, {"Annulation: ", "\n"}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = Lines(run.out);
    const std::string first = "\nVarentis for Tovix - Language Selection\n\n"
                              " (*)  1  English\n"
                              " ( )  2  French\n"
                              " ( )  3  German\n"
                              " ( )  4  Spanish\n"
                              " ( )  5  Japanese\n"
                              " ( )  6  Italian\n"
                              " ( )  7  Simplified Chinese\n"
                              " ( )  8  Korean\n"
                              " ( )  9  Portuguese\n"
                              " ( ) 10  Traditional Chinese\n\n" +
                              kPrompt + "2\n";
    const std::string second = "\nVarentis pour Tovix - Sélection de langue\n\n"
                               " ( )  1  Anglais\n"
                               " (*)  2  Français\n"
                               " ( )  3  Allemand\n"
                               " ( )  4  Espagnol\n"
                               " ( )  5  Japonais\n"
                               " ( )  6  Italien\n"
                               " ( )  7  Chinois simplifié\n"
                               " ( )  8  Coréen\n"
                               " ( )  9  Portugais\n"
                               " ( ) 10  Chinois traditionnel\n\n"
                               "1-10, Enter = Suivant >, q = Annulation: \n";
    EXPECT_EQ(out, first + second);
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Fr_FR"});
}

TEST(LangConsole, AnswersStartTheirLanguageOrNothing) {
    struct Row {
        std::vector<std::string> typed; // one line each, typed after each prompt
        std::vector<std::string> started;
    };
    const Row rows[] = {
        {{"\n"}, {"En_US"}},
        {{"5\n", "\n"}, {"Ja_JP"}},
        {{" 9 \n", "\n"}, {"Pt_BR"}},
        {{"7\n", "10\n", "\n"}, {"Zh_TW"}},
        {{"11\n", "0\n", "x\n", "3\n", "\n"}, {"De_DE"}}, // what is no number is asked again
        {{"q\n"}, {}},
        {{"4\n", "Q\n"}, {}},
        {{"\x04"}, {}}, // Ctrl-D
        {{"6\n", "\x04"}, {}},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        TempDir medium, runtime;
        LayFakeHostMedium(medium.path);
        std::vector<std::pair<std::string, std::string>> steps;
        for (const std::string& line : rows[i].typed) {
            steps.emplace_back(": ", line);
        }
        TermRun run = RunOnTerminal(medium.path, TerminalEnv(medium.path, runtime.path), steps);
        EXPECT_EQ(run.exitCode, 0) << "row " << i;
        EXPECT_EQ(StartedHosts(medium.path), rows[i].started) << "row " << i << ":\n" << run.out;
    }
}

// An answer that is not taken is shown back, quoted, before the prompt with the answers that
// are, in the current block's words; control characters in it are shown as "?".
TEST(LangConsole, RefusedAnswerShownBeforeTheAnswersTaken) {
    TempDir medium, runtime;
    LayFakeHostMedium(medium.path);
    const std::string french = "1-10, Enter = Suivant >, q = Annulation: ";
    TermRun run = RunOnTerminal(medium.path, TerminalEnv(medium.path, runtime.path),
                                {{kPrompt, "99\n"},
                                 {kPrompt, "abc\n"},
                                 {kPrompt, " 11 \n"},
                                 {kPrompt, "2\n"},
                                 {french, "0\n"},
                                 {french, "x\x1b[2J\n"},
                                 {french, "\n"}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = Lines(run.out);
    const std::string shown[] = {
        "99\n\"99\"? " + kPrompt + "abc\n\"abc\"? " + kPrompt + " 11 \n\"11\"? " + kPrompt +
            "2\n\nVarentis pour Tovix",
        french + "0\n\"0\"? " + french,
        "\"x?[2J\"? " + french + "\n",
    };
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        EXPECT_NE(out.find(shown[i]), std::string::npos) << "row " << i << ":\n" << out;
    }
    std::size_t hints = 0;
    for (std::size_t at = out.find("\"? "); at != std::string::npos;
         at = out.find("\"? ", at + 1)) {
        ++hints;
    }
    EXPECT_EQ(hints, 5u) << out;
    EXPECT_EQ(StartedHosts(medium.path), std::vector<std::string>{"Fr_FR"});
}

// The guard holds in the terminal, and the launcher's messages come to the terminal.
TEST(LangConsole, MessagesOnTheTerminal) {
    TempDir medium, runtime;
    LayFakeHostMedium(medium.path);
    {
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path.c_str());
        MutexHandle held = 0;
        ASSERT_EQ(MutexCreate(kGuardName, &held), 0);
        TermRun run = RunOnTerminal(medium.path, TerminalEnv(medium.path, runtime.path), {});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Lines(run.out), std::string("\n") + kLauncherCaption + "\n" + kGuardText + "\n");
        MutexClose(held);
    }
    fs::remove(fs::path(medium.path) / "TOVIX/Fr_FR/install.exe");
    TermRun run = RunOnTerminal(medium.path, TerminalEnv(medium.path, runtime.path),
                                {{kPrompt, "2\n"}, {"Annulation: ", "\n"}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string out = Lines(run.out);
    const std::string tail = std::string("\n") + kLauncherCaption +
                             "\nDosExecPgm error: return code = " + std::to_string(ENOENT) +
                             "\n\n" + kLauncherCaption +
                             "\nDosWaitChild error: return code = " + std::to_string(ECHILD) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// With neither a window system nor a terminal: one line on stderr, nothing started, 0.
TEST(LangConsole, NeitherWindowsNorTerminal) {
    TempDir medium, runtime;
    LayFakeHostMedium(medium.path);
    RunOptions options;
    options.cwd = medium.path;
    options.env = TerminalEnv(medium.path, runtime.path);
    options.input = "\n";
    RunResult result = RunProgram({ProgramPath("install")}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "install: no window system and no terminal to ask for the language in, so nothing "
              "is started; a language switch (such as -lf for French) chooses it without "
              "asking\n");
    EXPECT_TRUE(StartedHosts(medium.path).empty());
}

} // namespace
