// Bitmap 325, the picture of the language dialog's pane: the committed file byte for byte in
// its layout (headers, palette, rows), what a real decoder makes of it, and that its drawing
// program makes the same bytes again.
#include "testenv.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <set>
#include <string>

namespace {

const std::string kBitmapPath = TOVIX_FIXTURE_DIR "/../../launcher/res/bitmap325.bmp";

constexpr int kWidth = 134;
constexpr int kHeight = 263;
constexpr std::size_t kPaletteOffset = 54;
constexpr std::size_t kPixelOffset = 118;
constexpr std::size_t kRowBytes = 68;

std::uint32_t Le(const std::string& bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    }
    return value;
}

// The palette index of pixel (x, y), y counted from the top as the picture is seen.
int PixelIndex(const std::string& bytes, int x, int y) {
    const std::size_t row = kPixelOffset + std::size_t(kHeight - 1 - y) * kRowBytes;
    const std::uint8_t pair = std::uint8_t(bytes[row + x / 2]);
    return x % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

class Bitmap325Test : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes_ = ReadFile(kBitmapPath);
        ASSERT_EQ(bytes_.size(), 18002u) << kBitmapPath;
    }

    std::string bytes_;
};

struct FieldRow {
    std::size_t offset;
    int size;
    std::uint32_t value;
    const char* what;
};

TEST_F(Bitmap325Test, HeadersHoldTheirValues) {
    const FieldRow rows[] = {
        {0, 2, 0x4D42, "signature BM"},
        {2, 4, 18002, "file size"},
        {6, 2, 0, "reserved"},
        {8, 2, 0, "reserved"},
        {10, 4, 118, "pixel data offset"},
        {14, 4, 40, "information header size"},
        {18, 4, 134, "width"},
        {22, 4, 263, "height, positive: rows bottom up"},
        {26, 2, 1, "planes"},
        {28, 2, 4, "bits per pixel"},
        {30, 4, 0, "compression: none"},
        {34, 4, 17884, "pixel data size"},
        {38, 4, 11811, "horizontal pixels per metre"},
        {42, 4, 11811, "vertical pixels per metre"},
        {46, 4, 16, "colours used"},
        {50, 4, 0, "important colours: all"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(Le(bytes_, rows[i].offset, rows[i].size), rows[i].value)
            << "row " << i << ": " << rows[i].what << " at offset " << rows[i].offset;
    }
}

// Sixteen different colours, each entry blue, green, red and a zero byte, and every one of
// them drawn somewhere, as "16 colours used" says.
TEST_F(Bitmap325Test, PaletteHasSixteenDistinctColoursAllUsed) {
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes_[kPaletteOffset + 4 * i + 3], '\0') << "entry " << i;
        colours.insert(Le(bytes_, kPaletteOffset + 4 * i, 3));
    }
    EXPECT_EQ(colours.size(), 16u);

    std::set<int> used;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            used.insert(PixelIndex(bytes_, x, y));
        }
    }
    EXPECT_EQ(used.size(), 16u);
}

// Each row is 67 bytes of pixels and one byte of padding, which is zero.
TEST_F(Bitmap325Test, RowsArePaddedWithZeroTo68Bytes) {
    for (int row = 0; row < kHeight; ++row) {
        EXPECT_EQ(bytes_[kPixelOffset + row * kRowBytes + 67], '\0') << "row " << row;
    }
}

// A decoder that knows nothing of how the file was made reads it as 134 x 263 pixels of
// 16 colours, with the first stored row at the bottom of the picture.
TEST_F(Bitmap325Test, DecoderSeesTheSamePicture) {
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes_.data()),
                                   int(bytes_.size()), "BMP"));
    ASSERT_EQ(image.width(), kWidth);
    ASSERT_EQ(image.height(), kHeight);
    EXPECT_EQ(image.colorCount(), 16);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t entry = kPaletteOffset + 4 * PixelIndex(bytes_, x, y);
            const QRgb expected =
                qRgb(std::uint8_t(bytes_[entry + 2]), std::uint8_t(bytes_[entry + 1]),
                     std::uint8_t(bytes_[entry]));
            if (image.pixel(x, y) != expected && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The committed file is what the drawing program makes: nobody edited it by hand, and a
// change to the drawing was followed by a new file.
TEST_F(Bitmap325Test, DrawingProgramMakesTheSameBytes) {
    const std::string program = ProgramPath("mkbitmap");
    if (!PathExists(program)) {
        GTEST_SKIP() << "mkbitmap is not built";
    }
    TempDir temp;
    const RunResult run = RunProgram({program, temp.File("out.bmp")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ReadFile(temp.File("out.bmp")) == bytes_);
}

} // namespace
