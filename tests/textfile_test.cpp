// Text files in text mode: lines read with a size limit, CR LF and a final 0x1A; appending
// with LF written as CR LF and a final 0x1A removed before the first write.
#include "drives.h"
#include "textfile.h"

#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Drive W is a throwaway folder.
class TextFileTest : public ::testing::Test {
  protected:
    TextFileTest() : drives_("TOVIX_DRIVES", ("W=" + temp_.path).c_str()) {}

    // Every piece that reading `content` with `size` gives, in order, up to the end.
    std::vector<std::string> Pieces(const std::string& content, std::uint32_t size) {
        WriteFile(temp_.File("in.txt"), content);
        TextFile* file = nullptr;
        EXPECT_EQ(TextFileOpenRead("W:\\in.txt", &file), 0);
        std::vector<std::string> pieces;
        if (file == nullptr) {
            return pieces;
        }
        for (;;) {
            std::vector<char> area(size + 8, '\xCC');
            std::uint32_t length = 0xCCCC;
            int rc = TextFileReadLine(file, area.data(), size, &length);
            if (rc == kTextFileEnd) {
                // Nothing is written at the end.
                EXPECT_EQ(length, 0xCCCCu);
                EXPECT_EQ(area[0], '\xCC');
                break;
            }
            EXPECT_EQ(rc, 0);
            if (rc != 0 || pieces.size() > content.size()) {
                break;
            }
            EXPECT_LT(length, size);
            EXPECT_EQ(area[length], '\0');
            EXPECT_EQ(area[length + 1], '\xCC'); // nothing past the NUL
            pieces.emplace_back(area.data(), length);
        }
        EXPECT_EQ(TextFileClose(file), 0);
        return pieces;
    }

    TempDir temp_;
    ScopedEnv drives_;
};

struct ReadRow {
    std::string content;
    std::uint32_t size;
    std::vector<std::string> pieces;
};

TEST_F(TextFileTest, LinesArriveAsTextModeGivesThem) {
    const std::string big(4095, 'x');
    const ReadRow rows[] = {
        {"a\nb\n", 254, {"a\n", "b\n"}},
        {"a\r\nb\r\n", 254, {"a\n", "b\n"}},
        {"a\rb\n", 254, {"a\rb\n"}}, // a CR inside the line is text
        {"ab\r", 254, {"ab\r"}},     // so is a final CR without its LF
        {"a\r\r\n", 254, {"a\r\n"}}, // only the CR right before the LF belongs to the end
        {"ab", 254, {"ab"}},         // a last line without its line end
        {"ab\n\x1A", 254, {"ab\n"}}, // the final 0x1A ends the file
        {"ab\x1A", 254, {"ab"}},     //   also right after the last character
        {"a\x1A"
         "b\n",
         254,
         {"a\x1A"
          "b\n"}},                   // a 0x1A elsewhere is text
        {"\x1A\x1A", 254, {"\x1A"}}, // only the very last byte is the mark
        {"abc\r\x1A", 254, {"abc\r"}},
        {"", 254, {}},
        {"\x1A", 254, {}},
        {"\n\r\n", 254, {"\n", "\n"}},
        {"a\0b\n"s, 254, {"a\0b\n"s}}, // a NUL is counted like any character
        // The limit: size-1 characters, the rest of the line comes next.
        {"abcdef\n", 4, {"abc", "def", "\n"}},
        {"abc\r\nd", 4, {"abc", "\n", "d"}},
        {"ab\r\nc", 4, {"ab\n", "c"}}, // CR LF counts as one character
        {"ab\rc", 4, {"ab\r", "c"}},
        {"ab\r\n", 2, {"a", "b", "\n"}},
        {"abc\x1A", 4, {"abc"}},
        // Across the reading buffer's edge.
        {big + "\r\ny", 5000, {big + "\n", "y"}},
        {big + "x\x1A", 5000, {big + "x"}},
        {big + "x\x1A"
               "z",
         5000,
         {big + "x\x1A"
                "z"}},
    };
    int row = 0;
    for (const ReadRow& read : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        EXPECT_EQ(Pieces(read.content, read.size), read.pieces);
    }
}

TEST_F(TextFileTest, ReadArgumentsAndSizeOne) {
    WriteFile(temp_.File("in.txt"), "ab\n");
    TextFile* file = nullptr;
    ASSERT_EQ(TextFileOpenRead("W:\\in.txt", &file), 0);
    char area[8];
    std::memset(area, 'z', sizeof area);
    std::uint32_t length = 9;
    EXPECT_EQ(TextFileReadLine(file, area, 0, &length), EINVAL);
    EXPECT_EQ(TextFileReadLine(nullptr, area, 8, &length), EINVAL);
    EXPECT_EQ(TextFileReadLine(file, nullptr, 8, &length), EINVAL);
    EXPECT_EQ(TextFileReadLine(file, area, 1, &length), 0); // room for the NUL alone
    EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(TextFileReadLine(file, area, 8, nullptr), 0); // nothing was taken before
    EXPECT_STREQ(area, "ab\n");
    EXPECT_EQ(TextFileWrite(file, "x", 1), EBADF);
    EXPECT_EQ(TextFileClose(file), 0);
    EXPECT_EQ(TextFileClose(nullptr), 0);
    EXPECT_EQ(ReadFile(temp_.File("in.txt")), "ab\n");
}

TEST_F(TextFileTest, OpenFailsCleanly) {
    ASSERT_EQ(mkdir(temp_.File("dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(temp_.File("fifo").c_str(), 0600), 0);
    struct Row {
        const char* path;
        int read;
        int append;
    };
    const Row rows[] = {
        {"W:\\missing", ENOENT, 0}, // appending creates it
        {"W:\\nodir\\log", ENOENT, ENOENT},
        {"W:\\dir", EISDIR, EISDIR},
        {"W:\\fifo", EINVAL, EINVAL}, // a pipe is never used, nor blocked on
        {"Q:\\log", kDriveNotReady, kDriveNotReady},
    };
    int row = 0;
    for (const Row& open : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        TextFile* file = nullptr;
        EXPECT_EQ(TextFileOpenRead(open.path, &file), open.read);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(TextFileOpenAppend(open.path, &file), open.append);
        EXPECT_EQ(file == nullptr, open.append != 0);
        TextFileClose(file);
    }
    TextFile* file = nullptr;
    EXPECT_EQ(TextFileOpenRead(nullptr, &file), EINVAL);
    EXPECT_EQ(TextFileOpenAppend("W:\\x", nullptr), EINVAL);
}

struct AppendRow {
    const char* before; // nullptr: no file
    std::vector<std::string> writes;
    std::string after;
};

TEST_F(TextFileTest, AppendWritesCrLfAndDropsAFinalMarkBeforeTheFirstWrite) {
    const AppendRow rows[] = {
        {nullptr, {"line\n"}, "line\r\n"},
        {nullptr, {}, ""}, // created, empty
        {"old\r\n", {"a\nb\n"}, "old\r\na\r\nb\r\n"},
        {"old\r\n\x1A", {"x\n"}, "old\r\nx\r\n"},
        {"old\x1A\x1A", {"x"}, "old\x1Ax"}, // one mark only
        {"a\x1A"
         "b",
         {"c"},
         "a\x1A"
         "bc"},                                   // not final: kept
        {"old\x1A", {}, "old\x1A"},               // no write: kept
        {"old\x1A", {""}, "old\x1A"},             // an empty write writes nothing
        {"old\x1A", {"x\x1A", "y"}, "oldx\x1Ay"}, // only before the first write
        {"", {"a\r\n"}, "a\r\r\n"},               // every LF, as text mode does
        {"\x1A", {"z\n"}, "z\r\n"},
    };
    int row = 0;
    for (const AppendRow& append : rows) {
        SCOPED_TRACE("row " + std::to_string(row++));
        const std::string host = temp_.File("log" + std::to_string(row));
        if (append.before != nullptr) {
            WriteFile(host, append.before);
        }
        TextFile* file = nullptr;
        ASSERT_EQ(TextFileOpenAppend(("W:\\log" + std::to_string(row)).c_str(), &file), 0);
        for (const std::string& bytes : append.writes) {
            EXPECT_EQ(TextFileWrite(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                      0);
        }
        EXPECT_EQ(TextFileClose(file), 0);
        EXPECT_EQ(ReadFile(host), append.after);
    }
}

TEST_F(TextFileTest, AppendGoesToTheEndWhateverWasWrittenMeanwhile) {
    TextFile* file = nullptr;
    ASSERT_EQ(TextFileOpenAppend("W:\\log", &file), 0);
    WriteFile(temp_.File("log"), "other\n"); // another writer, after our open
    EXPECT_EQ(TextFileWrite(file, "ours\n", 5), 0);
    char area[8];
    EXPECT_EQ(TextFileReadLine(file, area, sizeof area, nullptr), EBADF);
    EXPECT_EQ(TextFileClose(file), 0);
    EXPECT_EQ(ReadFile(temp_.File("log")), "other\nours\r\n");
}

} // namespace
