// Reading a notice: title and joined message lines from the notice file in the current
// directory; line ends, long lines read in pieces, files that end early, areas never overrun.
#include "notice.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The four notices: the last line read and the message lines selected.
struct Selection {
    std::uint32_t lastLine;
    std::uint32_t first;
    std::uint32_t last;
};
constexpr Selection kClient = {8, 2, 4};
constexpr Selection kServer = {8, 5, 7};
constexpr Selection kUpdate = {8, 8, 8};
constexpr Selection kFileSystem = {9, 9, 9};

// Works in a folder of its own that holds the notice file, and goes back afterwards.
class NoticeTest : public ::testing::Test {
  protected:
    NoticeTest() {
        char* cwd = getcwd(nullptr, 0);
        old_ = cwd;
        free(cwd);
        EXPECT_EQ(chdir(temp_.path.c_str()), 0);
    }
    ~NoticeTest() override { EXPECT_EQ(chdir(old_.c_str()), 0); }

    void UseFixture(const std::string& name) {
        WriteFile(temp_.File(kNoticeFileName),
                  ReadFile(std::string(TOVIX_FIXTURE_DIR) + "/notice/" + name));
    }

    TempDir temp_;
    std::string old_;
};

struct NoticeRow {
    const char* fixture;
    Selection selection;
    std::string title;
    std::string text;
};

const std::string kTitle = "Varentis installation";
const std::string kClientText =
    "The client component is already registered on this computer. Remove it before you "
    "install the client again, or choose Cancel to stop the installation. ";
const std::string kServerText =
    "The server component is already registered on this computer. Remove it before you "
    "install the server again, or choose Cancel to stop the installation. ";
const std::string kUpdateText =
    "This component cannot be updated. Remove it and install it again. ";
const std::string kFileSystemText = "The target drive is formatted with neither HPFS nor JFS. ";

TEST_F(NoticeTest, TitleAndTextFromTheFixtures) {
    const NoticeRow rows[] = {
        // CR LF and bare LF files read alike; more lines than nine change nothing; a final
        // 0x1A is no text.
        {"example_crlf.txt", kClient, kTitle, kClientText},
        {"example_crlf.txt", kServer, kTitle, kServerText},
        {"example_crlf.txt", kUpdate, kTitle, kUpdateText},
        {"example_crlf.txt", kFileSystem, kTitle, kFileSystemText},
        {"example_lf.txt", kClient, kTitle, kClientText},
        {"example_lf.txt", kServer, kTitle, kServerText},
        {"example_lf.txt", kUpdate, kTitle, kUpdateText},
        {"example_lf.txt", kFileSystem, kTitle, kFileSystemText},
        {"more_lines.txt", kClient, kTitle, kClientText},
        {"more_lines.txt", kUpdate, kTitle, kUpdateText},
        {"more_lines.txt", kFileSystem, kTitle, kFileSystemText},
        {"final_mark.txt", kServer, kTitle, kServerText},
        {"final_mark.txt", kFileSystem, kTitle, kFileSystemText},
        // Eight lines serve every notice of the eight-line reader; the ninth reads empty.
        {"eight_lines.txt", kClient, kTitle, kClientText},
        {"eight_lines.txt", kServer, kTitle, kServerText},
        {"eight_lines.txt", kUpdate, kTitle, kUpdateText},
        {"eight_lines.txt", kFileSystem, kTitle, " "},
        // A last line without its line end loses its last character.
        {"no_final_line_end.txt", kFileSystem, kTitle,
         "The target drive is formatted with neither HPFS nor JFS "},
        {"no_final_line_end.txt", kUpdate, kTitle, kUpdateText},
        // Whatever that character is: a TAB goes, and what stands before it stays.
        {"no_final_line_end_tab.txt", kFileSystem, kTitle, kFileSystemText},
        // Empty lines give their space alone; a line ending in a blank is followed by two.
        {"empty_lines.txt", kClient, "Title", "   "},
        {"empty_lines.txt", kServer, "Title", "S1 S2 S3 "},
        {"empty_lines.txt", kUpdate, "Title", " "},
        {"empty_lines.txt", kFileSystem, "Title", "F9  "},
        // A title of 300 characters: 252 shown, the 253rd lost, the other 47 are line 2,
        // and every later line moves up by one.
        {"long_title.txt", kClient, std::string(252, 'T'), std::string(47, 'c') + " L2 L3 "},
        {"long_title.txt", kServer, std::string(252, 'T'), "L4 L5 L6 "},
        {"long_title.txt", kUpdate, std::string(252, 'T'), "L7 "},
        {"long_title.txt", kFileSystem, std::string(252, 'T'), "L8 "},
        // 252 characters and the line end fit one read; 253 do not: the line end alone
        // becomes the next line.
        {"line_of_253.txt", kClient, std::string(252, 'a'), std::string(252, 'b') + "  "},
        {"line_of_253.txt", kServer, std::string(252, 'a'), "L4 L5 L6 "},
        {"line_of_253.txt", kFileSystem, std::string(252, 'a'), "L8 "},
        // Three long lines cannot fit: the text is cut at 254 characters.
        {"long_lines.txt", kClient, "Title", std::string(252, 'x') + " y"},
        {"long_lines.txt", kServer, "Title", "L5 L6 L7 "},
        // An empty file: every line reads empty.
        {"empty.txt", kClient, "", "   "},
        {"empty.txt", kFileSystem, "", " "},
        // A NUL inside a line ends what is taken of it.
        {"nul_inside.txt", kClient, "T", "C2 C3 C "},
        {"nul_inside.txt", kFileSystem, "T", "F9 "},
    };
    int row = 0;
    for (const NoticeRow& notice : rows) {
        SCOPED_TRACE("row " + std::to_string(row++) + " " + notice.fixture);
        UseFixture(notice.fixture);
        char title[kNoticeTitleArea + 16];
        char text[kNoticeTextArea + 16];
        std::memset(title, 0xCC, sizeof title);
        std::memset(text, 0xCC, sizeof text);
        ASSERT_EQ(ReadNotice(notice.selection.lastLine, notice.selection.first,
                             notice.selection.last, title, kNoticeTitleArea, text, kNoticeTextArea),
                  1);
        EXPECT_EQ(std::string(title), notice.title);
        EXPECT_EQ(std::string(text), notice.text);
        for (std::size_t i = kNoticeTitleArea; i < sizeof title; ++i) {
            ASSERT_EQ(static_cast<unsigned char>(title[i]), 0xCC) << "title overrun at " << i;
        }
        for (std::size_t i = kNoticeTextArea; i < sizeof text; ++i) {
            ASSERT_EQ(static_cast<unsigned char>(text[i]), 0xCC) << "text overrun at " << i;
        }
    }
}

TEST_F(NoticeTest, SmallAreasCutTheirTexts) {
    UseFixture("example_crlf.txt");
    struct Row {
        std::uint32_t titleSize;
        std::uint32_t textSize;
        std::string title;
        std::string text;
    };
    const Row rows[] = {
        {23, 67, kTitle, kUpdateText},               // room for everything and its NUL
        {22, 66, kTitle, kUpdateText.substr(0, 65)}, // one short: the last character goes
        {5, 10, "Vare", "This comp"},
        {1, 1, "", ""},
    };
    int row = 0;
    for (const Row& cut : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        char title[64];
        char text[128];
        std::memset(title, 0xCC, sizeof title);
        std::memset(text, 0xCC, sizeof text);
        ASSERT_EQ(ReadNotice(8, 8, 8, title, cut.titleSize, text, cut.textSize), 1);
        EXPECT_EQ(std::string(title), cut.title);
        EXPECT_EQ(std::string(text), cut.text);
        EXPECT_EQ(static_cast<unsigned char>(title[cut.titleSize]), 0xCC);
        EXPECT_EQ(static_cast<unsigned char>(text[cut.textSize]), 0xCC);
    }
}

TEST_F(NoticeTest, NoFileNoNotice) {
    char title[kNoticeTitleArea];
    char text[kNoticeTextArea];
    std::memset(title, 0xCC, sizeof title);
    std::memset(text, 0xCC, sizeof text);
    // Missing, or not a file: nothing is written into the areas.
    EXPECT_EQ(ReadNotice(8, 2, 4, title, sizeof title, text, sizeof text), 0);
    ASSERT_EQ(mkdir(temp_.File(kNoticeFileName).c_str(), 0700), 0);
    EXPECT_EQ(ReadNotice(9, 9, 9, title, sizeof title, text, sizeof text), 0);
    EXPECT_EQ(static_cast<unsigned char>(title[0]), 0xCC);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xCC);
    // Another name, or the file elsewhere, is never looked at.
    ASSERT_EQ(rmdir(temp_.File(kNoticeFileName).c_str()), 0);
    WriteFile(temp_.File("VNCOMPCK.TXT"), "T\nM\n");
    EXPECT_EQ(ReadNotice(2, 2, 2, title, sizeof title, text, sizeof text), 0);
}

} // namespace
