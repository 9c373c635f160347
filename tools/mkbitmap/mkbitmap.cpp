// mkbitmap: draws bitmap 325, the picture in the left pane of the setup's language dialog, and
// writes it as a 16-colour BMP file of 134 x 263 pixels, 18,002 bytes.
//
//   mkbitmap OUTPUT
//
// The picture is drawn here rather than kept only as a file, so that it can be made again and
// changed in one place. Only +, -, *, /, sqrt, floor and fabs enter the drawing, all exact or
// exactly rounded (the build turns off fused multiply-add), so every machine writes the same
// bytes and a fresh run can be compared with the committed file.
//
// The dialog stretches the picture without smoothing into a pane that is smaller than the
// bitmap and a little wider in proportion: about 104 x 182 pixels with a 9-point font. Rows and
// columns are dropped, so the picture is built from flat areas with short dithered seams, and
// nothing in it is thinner than two pixels in the direction that loses rows.
//
// The picture: a night sky over three layered hills, and above them the emblem, a "V" of two
// facets holding a gold diamond, inside a halo.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 134;
constexpr int kHeight = 263;
constexpr int kRowBytes = 68; // 67 bytes of pixels, padded to a multiple of 4
constexpr int kColours = 16;
constexpr std::uint32_t kPixelOffset = 14 + 40 + 4 * kColours;
constexpr std::uint32_t kPixelBytes = kRowBytes * kHeight;
constexpr std::uint32_t kFileBytes = kPixelOffset + kPixelBytes;
constexpr std::int32_t kPixelsPerMetre = 11811; // 300 dots per inch
static_assert(kPixelOffset == 118 && kPixelBytes == 17884 && kFileBytes == 18002);
static_assert(kRowBytes % 4 == 0 && kRowBytes * 2 >= kWidth);

struct Colour {
    double r, g, b;
};

// Night blues from the top of the sky down to the horizon's glow, the hills, the emblem's
// light facets and its gold.
enum Index : int {
    kSky0,
    kSky1,
    kSky2,
    kSky3,
    kSky4,
    kSky5,
    kSky6,
    kSky7,
    kSky8,
    kIce,
    kFrost,
    kWhite,
    kGold,
    kLightGold,
    kHillDark,
    kHill,
};

constexpr std::uint8_t kPalette[kColours][3] = {
    {0x07, 0x0f, 0x26}, // kSky0
    {0x0b, 0x18, 0x38}, // kSky1
    {0x10, 0x22, 0x4c}, // kSky2
    {0x16, 0x2f, 0x62}, // kSky3
    {0x1d, 0x3d, 0x79}, // kSky4
    {0x26, 0x4e, 0x90}, // kSky5
    {0x32, 0x63, 0xa6}, // kSky6
    {0x42, 0x79, 0xbb}, // kSky7
    {0x5b, 0x93, 0xcf}, // kSky8
    {0x86, 0xb4, 0xe0}, // kIce
    {0xc6, 0xdc, 0xf1}, // kFrost
    {0xf5, 0xf9, 0xfd}, // kWhite
    {0xd9, 0x9a, 0x2e}, // kGold
    {0xf4, 0xcd, 0x6e}, // kLightGold
    {0x0f, 0x3a, 0x5c}, // kHillDark
    {0x1a, 0x58, 0x78}, // kHill
};

Colour PaletteColour(int index) {
    return {double(kPalette[index][0]), double(kPalette[index][1]), double(kPalette[index][2])};
}

double Clamp(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// sin(x) from a short series after folding x into [-pi/2, pi/2]; good to about 1e-4, which is
// plenty for a hill line and, unlike the library's, the same on every machine.
double Sine(double x) {
    constexpr double kPi = 3.14159265358979323846;
    x -= std::floor(x / (2 * kPi) + 0.5) * (2 * kPi);
    if (x > kPi / 2) {
        x = kPi - x;
    } else if (x < -kPi / 2) {
        x = -kPi - x;
    }
    const double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72))));
}

// 4 x 4 ordered-dither threshold in (0, 1).
double Threshold(int x, int y) {
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kBayer[y & 3][x & 3] + 0.5) / 16;
}

// A band index from a continuous level: whole bands of flat colour, and between two bands a
// short seam where the two are dithered into each other.
int Band(double level, int x, int y) {
    const double whole = std::floor(level);
    const double seam = Clamp((level - whole - 0.5) / 0.3 + 0.5, 0, 1);
    return int(whole) + (seam > Threshold(x, y) ? 1 : 0);
}

// Point (px, py) lies left of the directed edge a -> b (in picture coordinates, y down).
bool LeftOf(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0;
}

// Point inside the convex quadrilateral a b c d, given in clockwise order on the screen.
bool InQuad(const double (&q)[4][2], double px, double py) {
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (!LeftOf(q[i][0], q[i][1], q[j][0], q[j][1], px, py)) {
            return false;
        }
    }
    return true;
}

// The pane shows the picture about 10 % wider than it is; round shapes are drawn that much
// taller so that they look round in the dialog.
constexpr double kAspect = 1.1;

// Emblem: a "V" of two facets, lit from the left, holding a gold diamond, inside a halo.
constexpr double kCentreX = 67;
constexpr double kCentreY = 86;

// Hills from the back to the front: base line, swell, wave length, phase.
struct Hill {
    double base, swell, length, phase;
    int fill, crest;
};
constexpr Hill kHills[] = {
    {192, 7, 150, 0.6, kHill, kSky7},
    {212, 6, 120, 2.4, kHillDark, kSky6},
    {236, 5, 170, 4.1, kSky1, kSky4},
};

// Stars: centre, and whether it has rays.
struct Star {
    double x, y;
    bool big;
};
constexpr Star kStars[] = {
    {14, 12, true}, {44, 8, false},    {97, 16, false},  {121, 30, true},
    {8, 52, false}, {126, 160, false}, {10, 170, false}, {82, 6, false},
};

double HillTop(const Hill& hill, double x) {
    constexpr double kPi = 3.14159265358979323846;
    return hill.base - hill.swell * Sine(2 * kPi * x / hill.length + hill.phase);
}

// The colour at one point of the picture, (x, y) in pixels from the top left; (ix, iy) is the
// pixel it belongs to, for the dither.
int Shade(double x, double y, int ix, int iy) {
    // The front element decides: emblem, then hills from the front, then halo and sky.
    const double v[2][4][2] = {
        {{32, 54}, {48, 54}, {67, 100}, {67, 124}},  // left arm, the lit facet
        {{86, 54}, {102, 54}, {67, 124}, {67, 100}}, // right arm, in shade
    };
    if (InQuad(v[0], x, y)) {
        return kWhite;
    }
    if (InQuad(v[1], x, y)) {
        return kIce;
    }
    const double dx = std::fabs(x - kCentreX);
    const double dy = std::fabs(y - 66) / kAspect;
    if (dx + dy <= 8) {
        return (x < kCentreX && y < 66) || (x >= kCentreX && y >= 66) ? kLightGold : kGold;
    }

    for (int i = int(sizeof kHills / sizeof kHills[0]) - 1; i >= 0; --i) {
        const double top = HillTop(kHills[i], x);
        if (y >= top) {
            if (y < top + 2) {
                return kHills[i].crest;
            }
            // The front hill darkens towards the bottom edge, down to the darkest sky colour.
            if (i == 2) {
                return int(Clamp(Band(1.5 - (y - top) / 16, ix, iy), kSky0, kSky8));
            }
            return kHills[i].fill;
        }
    }

    for (const Star& star : kStars) {
        const double sx = std::fabs(x - star.x);
        const double sy = std::fabs(y - star.y);
        if (sx < 1 && sy < 1) {
            return kWhite;
        }
        if (star.big && ((sx < 1 && sy < 3) || (sy < 1 && sx < 3))) {
            return kIce;
        }
    }

    // Sky: darkest at the top, brightening towards the horizon; the halo, edged by a light
    // ring, lifts it by one band and its inner disc by another.
    const double t = Clamp(y / 200, 0, 1);
    double level = 0.4 + 5.6 * t * t;
    const double hx = x - kCentreX;
    const double hy = (y - kCentreY) / kAspect;
    const double r = std::sqrt(hx * hx + hy * hy);
    if (r < 40) {
        level += 2;
    } else if (r < 54) {
        level += 1;
    } else if (r < 56) {
        return kSky7;
    }
    return int(Clamp(Band(level, ix, iy), kSky0, kSky8));
}

// Each pixel is the palette colour nearest to the mean of 4 x 4 samples: flat areas keep their
// colour and the edges of the emblem get an in-between one.
int Pixel(int ix, int iy) {
    constexpr int kSamples = 4;
    Colour sum{0, 0, 0};
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            const Colour c = PaletteColour(
                Shade(ix + (sx + 0.5) / kSamples, iy + (sy + 0.5) / kSamples, ix, iy));
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
    }
    const double n = kSamples * kSamples;
    int best = 0;
    double bestDistance = 1e30;
    for (int i = 0; i < kColours; ++i) {
        const Colour c = PaletteColour(i);
        const double dr = c.r - sum.r / n;
        const double dg = c.g - sum.g / n;
        const double db = c.b - sum.b / n;
        const double distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The whole file: file header, information header, palette, then the rows from the bottom up,
// two pixels a byte with the left one in the high half.
std::vector<std::uint8_t> MakeBitmap() {
    std::vector<std::uint8_t> out;
    out.reserve(kFileBytes);
    out.push_back('B');
    out.push_back('M');
    Put32(out, kFileBytes);
    Put16(out, 0); // reserved
    Put16(out, 0);
    Put32(out, kPixelOffset);

    Put32(out, 40); // size of the information header
    Put32(out, kWidth);
    Put32(out, kHeight); // positive: rows from the bottom up
    Put16(out, 1);       // planes
    Put16(out, 4);       // bits per pixel
    Put32(out, 0);       // no compression
    Put32(out, kPixelBytes);
    Put32(out, kPixelsPerMetre);
    Put32(out, kPixelsPerMetre);
    Put32(out, kColours); // colours used
    Put32(out, 0);        // important colours: all of them

    for (const auto& entry : kPalette) {
        out.push_back(entry[2]); // blue, green, red, unused
        out.push_back(entry[1]);
        out.push_back(entry[0]);
        out.push_back(0);
    }

    for (int iy = kHeight - 1; iy >= 0; --iy) {
        for (int ix = 0; ix < kWidth; ix += 2) {
            out.push_back(std::uint8_t(Pixel(ix, iy) << 4 | Pixel(ix + 1, iy)));
        }
        out.resize(out.size() + (kRowBytes - kWidth / 2), 0);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: mkbitmap OUTPUT\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> bitmap = MakeBitmap();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bitmap.data(), 1, bitmap.size(), file) == bitmap.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
