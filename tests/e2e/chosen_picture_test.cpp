// SPDX-License-Identifier: MIT
// End-to-end tests of a picture chosen with --picture, a folder or the
// per-user default: a 3:2 photo is shown undistorted and wraps without a seam
// in mirrored copies, and in copies that keep their orientation and dissolve
// into each other only in the bands where they meet; a folder gives the
// picture its seed draws, an empty folder is named in an error box (in a
// host's window one line on stderr, and the default picture instead), a host's
// window that grows gets the photo fitted again, and the top edge keeps the
// picture's own brightness where rings push past it.
#include <X11/keysym.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "picture/choose.h" // the seed variable
#include "picture/fit.h"
#include "tests/e2e/ocr.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/texture_fixtures.h"

namespace e2e {
namespace {

using Colour = std::array<uint8_t, 3>;

// A 24-bit bottom-up BMP of width × height, pixel (x, y) (y from the top) = f(x, y).
void WriteBmp(const std::string& path, int width, int height,
              const std::function<Colour(int, int)>& f) {
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bmp(size_t(54 + stride * height), 0);
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = f(x, y);
            uint8_t* p = &bmp[size_t(54 + (height - 1 - y) * stride + x * 3)];
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

// The 3:2 photo: red rises from the left edge to the right one (so a seam at
// the wrap would be a jump from bright to dark red), green down the picture,
// and four small black discs evenly along the middle row (small, so that a
// ring seldom crosses one; several are always whole on the screen).
constexpr int PhotoWidth = 1500, PhotoHeight = 1000, DiscRadius = 70;
Colour PhotoBackground(int x, int y) {
    return {uint8_t(20 + 215 * x / (PhotoWidth - 1)), uint8_t(120 + 100 * y / (PhotoHeight - 1)),
            uint8_t(128 + 40 * ((x / 7 + y / 5) % 2))};
}
Colour PhotoPixel(int x, int y) {
    for (int cx : {PhotoWidth / 8, PhotoWidth * 3 / 8, PhotoWidth * 5 / 8, PhotoWidth * 7 / 8}) {
        const int dx = x - cx, dy = y - PhotoHeight / 2;
        if (dx * dx + dy * dy <= DiscRadius * DiscRadius) return {0, 0, 0};
    }
    return PhotoBackground(x, y);
}

class ChosenPictureTest : public ProgramTest {};

bool Contains(const std::string& text, const std::string& fragment) {
    return Lower(text).find(Lower(fragment)) != std::string::npos;
}

// Width over height of every disc wholly on the screen (black: green below
// 60), from the spread of its pixels across and down (the square root of the
// ratio of their variances): a ring that moves part of the edge moves it
// little, where the extent would follow its furthest pixel.
struct Disc {
    double aspect;
    double area;
};
std::vector<Disc> DiscAspects(const RgbImage& screen) {
    std::vector<Disc> aspects;
    std::vector<uint8_t> seen(size_t(screen.width) * screen.height, 0);
    const auto dark = [&](int x, int y) { return screen.At(x, y)[1] < 60; };
    for (int y0 = 0; y0 < screen.height; y0 += 4)
        for (int x0 = 0; x0 < screen.width; x0 += 4) {
            if (!dark(x0, y0) || seen[size_t(y0) * screen.width + x0]) continue;
            // Flood fill the component, summing its pixels' positions.
            bool whole = true;
            double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            seen[size_t(y0) * screen.width + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y;
                if (x == 0 || y == 0 || x == screen.width - 1 || y == screen.height - 1)
                    whole = false;
                const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= screen.width || ny[k] >= screen.height)
                        continue;
                    uint8_t& s = seen[size_t(ny[k]) * screen.width + nx[k]];
                    if (s || !dark(nx[k], ny[k])) continue;
                    s = 1;
                    stack.push_back({nx[k], ny[k]});
                }
            }
            if (!whole || n < 5000) continue;
            const double varX = sxx / n - (sx / n) * (sx / n);
            const double varY = syy / n - (sy / n) * (sy / n);
            aspects.push_back({std::sqrt(varX / varY), n});
        }
    return aspects;
}

// The median red of every screen column: rings and discs move or cover a
// minority of each column.
std::vector<int> ColumnRed(const RgbImage& screen) {
    std::vector<int> medians(size_t(screen.width));
    std::vector<int> column(size_t(screen.height));
    for (int x = 0; x < screen.width; ++x) {
        for (int y = 0; y < screen.height; ++y)
            column[size_t(y)] = screen.At(x, y)[0];
        std::nth_element(column.begin(), column.begin() + screen.height / 2, column.end());
        medians[size_t(x)] = column[size_t(screen.height / 2)];
    }
    return medians;
}

// The discs are round on the screen. A ring crossing a disc changes its area as
// well as its shape: only discs within 5 % of the median area count.
void ExpectRound(const std::vector<Disc>& discs) {
    ASSERT_GE(discs.size(), 20u) << "the discs are not on the screen";
    std::vector<double> areas, aspects;
    for (const Disc& d : discs)
        areas.push_back(d.area);
    std::sort(areas.begin(), areas.end());
    const double area = areas[areas.size() / 2];
    for (const Disc& d : discs)
        if (std::fabs(d.area / area - 1) < 0.05) aspects.push_back(d.aspect);
    ASSERT_GE(aspects.size(), 10u);
    std::sort(aspects.begin(), aspects.end());
    const double aspect = aspects[aspects.size() / 2];
    std::cout << "[ e2e ] disc width over height on the screen: " << aspect << " (median of "
              << aspects.size() << " of " << discs.size() << " discs)\n";
    EXPECT_NEAR(aspect, 1.0, 0.05);
}

class ChosenPhotoTest : public ProgramTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(ChosenPhotoTest, ShownUndistortedAndWrappingWithoutASeam) {
    StartScreen(GetParam());
    const std::string photo = work_.File("photo.bmp");
    WriteBmp(photo, PhotoWidth, PhotoHeight, PhotoPixel);
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo, "--join", "mirror"});
    WaitForMainWindow();
    WaitForFrameLoop();

    // Over one whole pan (24 s) every part of the strip passes the screen,
    // the wrap among them. Red rises and falls from copy to mirrored copy;
    // between neighbouring columns it never jumps, and the dark end of the
    // photo (the wrap, and the joins of copies at their left edges) is seen.
    const auto end = std::chrono::steady_clock::now() + 25s;
    int largestJump = 0, troughs = 0;
    RgbImage worst;
    std::vector<Disc> discs;
    while (std::chrono::steady_clock::now() < end) {
        const RgbImage screen = X().CaptureScreen();
        const std::vector<Disc> found = DiscAspects(screen);
        discs.insert(discs.end(), found.begin(), found.end());
        const std::vector<int> red = ColumnRed(screen);
        int jump = 0;
        for (size_t x = 0; x + 1 < red.size(); ++x)
            jump = std::max(jump, std::abs(red[x + 1] - red[x]));
        if (jump > largestJump) largestJump = jump, worst = screen;
        const auto low = std::min_element(red.begin() + 40, red.end() - 40);
        if (*low < 40 && *low + 5 < red[40] && *low + 5 < red[red.size() - 41]) ++troughs;
        std::this_thread::sleep_for(200ms);
    }
    std::cout << "[ e2e ] largest step of the column median red: " << largestJump << " over "
              << troughs << " screens with the photo's left edge on them\n";
    EXPECT_GT(troughs, 0) << "the wrap never came by";
    EXPECT_LE(largestJump, 6) << "a seam";
    if (HasFailure() && !worst.Empty()) WritePpm(worst, work_.File("seam.ppm"));

    ExpectRound(discs);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

// The ramp photo: as the 3:2 photo above, but its two black discs lie at 3/10
// and 7/10 of the width, where a copy shows alone; red rises from 20 at the
// left edge to 235 at the right one, so where one copy dissolves into the next
// the screen's red falls by about 200.
Colour RampPixel(int x, int y) {
    for (int cx : {PhotoWidth * 3 / 10, PhotoWidth * 7 / 10}) {
        const int dx = x - cx, dy = y - PhotoHeight / 2;
        if (dx * dx + dy * dy <= DiscRadius * DiscRadius) return {0, 0, 0};
    }
    return PhotoBackground(x, y);
}

// The falls of red across a stretch of column medians that ripples make on
// their own (rings that cross a band make it wobble at its ends).
constexpr int RippleFall = 12;

// Where red falls across the screen: stretches x0 … x1 over which it is lower
// `span` columns on than here, stretches up to `gap` apart joined (a ring that
// crosses a band makes it wobble on its way down); drop is red at x0 less red
// at x1. Falls of no more than RippleFall are left out: ripples make those.
// whole: the fall lies on the screen with room for its wobbles on either side.
struct Fall {
    int x0, x1, drop;
    bool whole;
};
std::vector<Fall> Falls(const std::vector<int>& red, int span, int gap) {
    std::vector<Fall> falls;
    const int n = int(red.size());
    for (int x = 0; x + span < n; ++x) {
        if (red[size_t(x + span)] >= red[size_t(x)]) continue;
        if (!falls.empty() && x <= falls.back().x1 + gap)
            falls.back().x1 = x + span;
        else
            falls.push_back({x, x + span, 0, false});
    }
    std::vector<Fall> large;
    for (Fall f : falls) {
        f.drop = red[size_t(f.x0)] - red[size_t(f.x1)];
        f.whole = f.x0 > gap && f.x1 < n - 1 - gap;
        if (f.drop > RippleFall) large.push_back(f);
    }
    return large;
}

TEST_P(ChosenPhotoTest, FadedCopiesKeepTheirOrientationAndDarkenOnlyInTheBands) {
    StartScreen(GetParam());
    const std::string photo = work_.File("ramp.bmp");
    WriteBmp(photo, PhotoWidth, PhotoHeight, RampPixel);
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo});
    WaitForMainWindow();
    WaitForFrameLoop();

    // Where the copies lie on the screen: the client is one column wider
    // than the screen and shows a third of the texture.
    const picture::FitPlan plan = picture::PlanFit(PhotoWidth, PhotoHeight, ScreenWidth() + 1,
                                                   ScreenHeight(), 16384, picture::Join::Fade);
    const double pixelsPerTexel = 3.0 * (ScreenWidth() + 1) / plan.textureWidth;
    const double copy = picture::CopyTexels(plan) * pixelsPerTexel;
    const double band = plan.band * copy, alone = copy - 2 * band;
    // Across a copy the screen's red rises by this much per column; where two
    // copies met without a band it would jump by hardEdge.
    const double rise = 215.0 * plan.cropWidth / PhotoWidth / copy;
    const double hardEdge = 215.0 * plan.cropWidth / PhotoWidth;
    // Rings that cross a band shift its ends by up to half a band and steepen
    // its slope (measured here: falls up to 2.25 bands wide at 1024 × 768 on a
    // loaded machine, where rings are largest, and steps of up to 12), but a
    // mirrored copy would fall across its whole width (ten bands) and a hard
    // edge jump by hardEdge.
    const int span = 4;
    const double widest = 3 * band, closest = alone - band, steepest = hardEdge / 10;
    // Most of the ramp's 215 is lost across a whole band (rings took at most
    // about 70 of it here); a band that did not dissolve end into start would
    // lose little of it.
    const int leastWholeDrop = 120;
    std::cout << "[ e2e ] " << plan.copies << " copies of " << copy << " columns, bands of " << band
              << " columns\n";

    // Over one whole pan (24 s) every band passes the screen, the wrap's
    // among them. Red (the column medians: rings and discs move or cover a
    // minority of each column) falls only in stretches no wider than a band,
    // each by most of the ramp and a copy alone apart; between them it rises
    // as the photo does; no step is a hard edge.
    const auto end = std::chrono::steady_clock::now() + 25s;
    int largestJump = 0, bands = 0, screens = 0, leastDrop = 255;
    double widestFall = 0, closestFalls = 1e9, leastRise = 1e9;
    RgbImage worst;
    std::vector<Disc> discs;
    while (std::chrono::steady_clock::now() < end) {
        const RgbImage screen = X().CaptureScreen();
        ++screens;
        const std::vector<Disc> found = DiscAspects(screen);
        discs.insert(discs.end(), found.begin(), found.end());
        const std::vector<int> red = ColumnRed(screen);
        int jump = 0;
        for (size_t x = 0; x + 1 < red.size(); ++x)
            jump = std::max(jump, std::abs(red[x + 1] - red[x]));
        bool bad = jump > steepest;
        largestJump = std::max(largestJump, jump);
        const std::vector<Fall> falls = Falls(red, span, int(band / 2));
        for (size_t i = 0; i < falls.size(); ++i) {
            const Fall& f = falls[i];
            widestFall = std::max(widestFall, double(f.x1 - f.x0));
            bad |= f.x1 - f.x0 > widest;
            if (f.whole) {
                ++bands;
                leastDrop = std::min(leastDrop, f.drop);
                bad |= f.drop < leastWholeDrop;
            }
            if (i == 0) continue;
            // Between two falls: one copy alone, rising.
            const int a = falls[i - 1].x1, b = f.x0;
            closestFalls = std::min(closestFalls, double(b - a));
            bad |= b - a < closest;
            const double rose = (red[size_t(b)] - red[size_t(a)]) / (rise * (b - a));
            leastRise = std::min(leastRise, rose);
            bad |= rose < 0.8;
        }
        if (bad && worst.Empty()) worst = screen;
        std::this_thread::sleep_for(200ms);
    }
    std::cout << "[ e2e ] over " << screens << " screens: " << bands
              << " whole bands, the widest fall " << widestFall << " columns (band " << band
              << "), falls at least " << closestFalls << " columns apart (copy alone " << alone
              << "), the least drop across a band " << leastDrop
              << ", the least rise between bands " << leastRise
              << " of the photo's, the largest step " << largestJump << "\n";
    EXPECT_GE(bands, screens / 2) << "the bands did not come by";
    EXPECT_LE(widestFall, widest) << "red falls outside a band (a mirrored copy?)";
    EXPECT_GE(closestFalls, closest) << "falls closer than a copy's width";
    EXPECT_GE(leastDrop, leastWholeDrop)
        << "a band that does not dissolve from the end to the start";
    EXPECT_GE(leastRise, 0.8) << "a copy that does not rise as the photo does";
    EXPECT_LE(largestJump, steepest) << "a hard edge";
    if (HasFailure() && !worst.Empty()) WritePpm(worst, work_.File("bands.ppm"));
    ExpectRound(discs);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, ChosenPhotoTest, ::testing::ValuesIn(TestScreens()),
                         [](const auto& instance) { return ScreenName(instance.param); });

// ---------------------------------------------------------------- folder and per-user default

// A reddish, a greenish and a bluish picture, each with enough colours to
// count as drawn.
Colour Reddish(int x, int y) {
    return {uint8_t(200 + (x + y) % 40), uint8_t((x * 3) % 60), uint8_t(y % 50)};
}
Colour Greenish(int x, int y) {
    return {uint8_t((x * 3) % 60), uint8_t(200 + (x + y) % 40), uint8_t(y % 50)};
}
Colour Bluish(int x, int y) {
    return {uint8_t(y % 50), uint8_t((x * 3) % 60), uint8_t(200 + (x + y) % 40)};
}

// Mean red minus mean blue over the screen.
double RedOverBlue(const RgbImage& screen) {
    double sum = 0;
    for (int y = 0; y < screen.height; y += 3)
        for (int x = 0; x < screen.width; x += 3)
            sum += int(screen.At(x, y)[0]) - int(screen.At(x, y)[2]);
    return sum / ((screen.height / 3.0) * (screen.width / 3.0));
}

// The channel that rules the screen, "red", "green" or "blue", when its mean
// is at least 100 above both others' means; else "mixed".
std::string RulingColour(const RgbImage& screen) {
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < screen.height; y += 3)
        for (int x = 0; x < screen.width; x += 3)
            for (int c = 0; c < 3; ++c)
                sum[c] += screen.At(x, y)[c];
    const double n = (screen.height / 3.0) * (screen.width / 3.0);
    const char* names[] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c)
        if (sum[c] / n >= sum[(c + 1) % 3] / n + 100 && sum[c] / n >= sum[(c + 2) % 3] / n + 100)
            return names[c];
    return "mixed";
}

// A seed and the picture it draws from the folder blue.bmp, green.bmp,
// red.bmp (and a text file): the folder's supported files sorted by name, one
// drawn uniformly with the 64-bit Mersenne Twister seeded with the number.
struct SeedCase {
    const char* seed;
    const char* shown;
};
void PrintTo(const SeedCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ": " << c.shown;
}
const SeedCase SeedCases[] = {{"1", "blue"}, {"2", "red"}, {"3", "green"}};

class FolderTest : public ProgramTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(FolderTest, EachSeedShowsThePictureItDraws) {
    StartScreen({1024, 768});
    const std::string folder = work_.File("photos");
    std::filesystem::create_directories(folder);
    WriteBmp(folder + "/red.bmp", 300, 200, Reddish);
    WriteBmp(folder + "/green.bmp", 300, 200, Greenish);
    WriteBmp(folder + "/blue.bmp", 300, 200, Bluish);
    std::ofstream(folder + "/notes.txt") << "not a picture";
    Environment env = ProgramEnvironment();
    env.Set(picture::PictureSeedVariable, GetParam().seed);
    Launch(env, {ProgramPath(), "-picture", folder});
    WaitForMainWindow();
    WaitForFrameLoop();
    EXPECT_EQ(RulingColour(X().CaptureScreen()), GetParam().shown) << "seed " << GetParam().seed;
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Starts, FolderTest, ::testing::ValuesIn(SeedCases),
                         [](const auto& instance) {
                             return std::string("Seed") + instance.param.seed;
                         });

TEST_F(ChosenPictureTest, ThePerUserDefaultLinkIsShownWithoutAnArgument) {
    StartScreen({1024, 768});
    const std::string photo = work_.File("blue.bmp");
    WriteBmp(photo, 300, 200, Bluish);
    std::filesystem::create_directories(work_.File("config/vesk"));
    std::filesystem::create_symlink(photo, work_.File("config/vesk/picture"));
    Launch(); // XDG_CONFIG_HOME is the scratch directory's config
    WaitForMainWindow();
    WaitForFrameLoop();
    EXPECT_LT(RedOverBlue(X().CaptureScreen()), -100) << "not the per-user default";
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

// A phone photo stored on its side: the stored picture has red on the left
// and blue on the right, and its EXIF orientation 6 says to turn it a quarter
// clockwise, which puts red at the top and blue at the bottom.
TEST_F(ChosenPictureTest, AnExifTurnedJpegIsShownUpright) {
    StartScreen({1024, 768});
    const int w = 600, h = 400;
    fixtures::JpegFields f;
    f.width = w;
    f.height = h;
    f.quality = 95;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t shade = uint8_t((x * 3 + y * 5) % 64);
            const bool red = x < w / 2;
            f.samples.push_back(red ? uint8_t(190 + shade) : shade);
            f.samples.push_back(uint8_t(y % 48));
            f.samples.push_back(red ? shade : uint8_t(190 + shade));
        }
    const fixtures::Bytes jpeg = fixtures::WithExifOrientation(fixtures::MakeJpeg(f), 6);
    const std::string photo = work_.File("phone.JPG");
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo});
    WaitForMainWindow();
    WaitForFrameLoop();
    const RgbImage screen = X().CaptureScreen();
    const double top = RedOverBlue(Crop(screen, 0, 0, screen.width, screen.height / 4));
    const double bottom =
        RedOverBlue(Crop(screen, 0, screen.height * 3 / 4, screen.width, screen.height / 4));
    std::cout << "[ e2e ] mean red - blue: top quarter " << top << ", bottom quarter " << bottom
              << "\n";
    EXPECT_GT(top, 100) << "the top is not red: the photo is not upright";
    EXPECT_LT(bottom, -100) << "the bottom is not blue: the photo is not upright";
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

// The same phone photo in each format vesk reads through a library, written
// by the Debian tools from a PNG and turned by the format's own means: AVIF
// by its irot transform (three quarter turns anticlockwise, the same as EXIF
// 6), WebP by an EXIF orientation, JPEG XL by its codestream's (cjxl takes it
// from the PNG's EXIF); the HEIC is stored upright. Each must show red at the
// top and blue at the bottom.
struct FormatCase {
    const char* name;
    bool onItsSide;   // the PNG is the photo on its side; else upright
    const char* make; // shell commands from IN (the PNG) to OUT
};
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}
const FormatCase FormatCases[] = {
    {"HEIC", false, "heif-enc -q 90 -o OUT.heic IN && mv OUT.heic OUT"},
    {"AVIF", true, "avifenc -s 8 --irot 3 IN OUT"},
    {"WebP", true,
     "cwebp -quiet -q 90 IN -o OUT.webp && exiftool -q -n -Orientation=6 -o OUT OUT.webp"},
    {"JPEGXL", true,
     "exiftool -q -n -Orientation=6 -o OUT.png IN && cjxl --quiet -d 1 OUT.png OUT"},
};

class FormatTest : public ProgramTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, ThePhotoIsShownUpright) {
    StartScreen({1024, 768});
    const FormatCase& c = GetParam();
    // Upright: red over blue; on its side (to be turned a quarter clockwise):
    // red on the left, blue on the right.
    const int w = c.onItsSide ? 400 : 600, h = c.onItsSide ? 600 : 400;
    fixtures::PngFields f;
    f.width = uint32_t(w);
    f.height = uint32_t(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t shade = uint8_t((x * 3 + y * 5) % 64);
            const bool red = c.onItsSide ? x < w / 2 : y < h / 2;
            f.rows.insert(f.rows.end(), {red ? uint8_t(190 + shade) : shade, uint8_t(y % 48),
                                         red ? shade : uint8_t(190 + shade)});
        }
    const fixtures::Bytes png = fixtures::MakePng(f);
    const std::string in = work_.File("source.png"), photo = work_.File("photo.bin");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::string command = c.make;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"IN", in}, {"OUT", photo}})
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0)
        << "`" << c.make << "` failed (are libavif-bin, libheif-examples, webp, libjxl-tools "
        << "and libimage-exiftool-perl installed?)";
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo});
    WaitForMainWindow();
    WaitForFrameLoop();
    const RgbImage screen = X().CaptureScreen();
    const double top = RedOverBlue(Crop(screen, 0, 0, screen.width, screen.height / 4));
    const double bottom =
        RedOverBlue(Crop(screen, 0, screen.height * 3 / 4, screen.width, screen.height / 4));
    std::cout << "[ e2e ] " << c.name << ": mean red - blue: top quarter " << top
              << ", bottom quarter " << bottom << "\n";
    EXPECT_GT(top, 100) << "the top is not red: the photo is not upright";
    EXPECT_LT(bottom, -100) << "the bottom is not blue: the photo is not upright";
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::ValuesIn(FormatCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ---------------------------------------------------------------- errors

bool IsMessageBox(const WindowInfo& w) {
    return w.wmName != MainWindowTitle &&
           !(w.width == InitialClientWidth && w.height == InitialClientHeight);
}

TEST_F(ChosenPictureTest, AnEmptyFolderIsNamedInAnErrorBoxThenExitCodeOne) {
    StartScreen({1024, 768});
    const std::string folder = work_.File("empty_album");
    std::filesystem::create_directories(folder);
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", folder});
    const WindowInfo box = WaitForWindow(IsMessageBox, "an error box");
    EXPECT_TRUE(KeepsRunning(300ms)) << "the box does not wait for the user";
    const OcrResult text = ReadText(X().Capture(box.x, box.y, box.width, box.height), work_.Path());
    std::cout << "[ e2e ] box \"" << box.wmName << "\" text: " << text.text << "\n";
    EXPECT_TRUE(Contains(text.text, "album")) << text.text;
    EXPECT_TRUE(Contains(text.text, "no picture in this folder")) << text.text;
    PointAt(X(), box);
    X().TapKey(XK_Return);
    EXPECT_TRUE(EndsWith(1));
    for (const auto& [id, w] : WindowsSeen())
        EXPECT_TRUE(IsMessageBox(w)) << "the main window was shown: \"" << w.wmName << "\"";
}

// A screensaver never ends because of its picture: in a host's window (here
// the root) the empty folder is one line on stderr, and the picture beside
// the program is drawn until the signal ends it with exit code 0.
TEST_F(ChosenPictureTest, InAHostsWindowAnEmptyFolderIsNamedOnStderrAndTheDefaultPictureShown) {
    StartScreen({1024, 768});
    const std::string folder = work_.File("empty_album");
    std::filesystem::create_directories(folder);
    Launch(ProgramEnvironment(), {ProgramPath(), "--root", "--picture", folder});
    WaitForFrameLoop();
    EXPECT_TRUE(KeepsRunning(1000ms)) << ProgramErrors();
    EXPECT_TRUE(PictureShown());
    EXPECT_EQ(ProgramErrors(), "vesk: " + folder + " - no picture in this folder\n");
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0));
}

// ---------------------------------------------------------------- a host's window that grows

// xscreensaver's preview window grows to the full screen: the photo is fitted
// again for the new size, and its discs stay round.
TEST_F(ChosenPictureTest, InAHostsWindowThatGrowsToTheScreenThePhotoIsFittedAgain) {
    StartScreen({1280, 720});
    const Rect small{0, 0, 800, 720};
    const Rect full{0, 0, 1280, 720};
    StandInHost host(X());
    const WindowId window = host.Create(small);
    const std::string photo = work_.File("photo.bmp");
    WriteBmp(photo, PhotoWidth, PhotoHeight, PhotoPixel);
    Launch(ProgramEnvironment(),
           {ProgramPath(), "--window-id", HexWindowId(window), "--picture", photo});
    WaitForFrameLoop();
    // The median width over height of the whole discs seen in `area` over
    // `duration` (rings reshape a few: only those near the median area count).
    const auto discAspect = [&](const Rect& area, std::chrono::milliseconds duration) {
        std::vector<Disc> discs;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            const auto found = DiscAspects(X().Capture(area.x, area.y, area.width, area.height));
            discs.insert(discs.end(), found.begin(), found.end());
            std::this_thread::sleep_for(100ms);
        }
        if (discs.empty()) return 0.0;
        std::vector<double> areas;
        for (const Disc& d : discs)
            areas.push_back(d.area);
        std::sort(areas.begin(), areas.end());
        const double median = areas[areas.size() / 2];
        std::vector<double> aspects;
        for (const Disc& d : discs)
            if (std::fabs(d.area / median - 1) < 0.05) aspects.push_back(d.aspect);
        std::sort(aspects.begin(), aspects.end());
        return aspects[aspects.size() / 2];
    };
    const double before = discAspect(small, 4s);
    std::cout << "[ e2e ] disc width over height in the 800 x 720 window: " << before << "\n";
    // Fitted to the window (a fit for the screen would be 0.6 here). The
    // texture is magnified more down than across at this size, which blurs
    // the discs' edges unevenly: a few per cent of the measure.
    EXPECT_NEAR(before, 1.0, 0.1);

    host.Resize(window, full.width, full.height);
    const auto resized = std::chrono::steady_clock::now();
    // The new fit arrives off the drawing thread; until then the old one is
    // stretched (1.6 times too wide here).
    const auto deadline = resized + 10s;
    double now = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        now = discAspect(full, 300ms);
        if (std::fabs(now - 1.0) < 0.05) break;
    }
    ASSERT_NEAR(now, 1.0, 0.05) << "the photo was not fitted again for the larger window";
    std::cout << "[ e2e ] round again within "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           resized)
                     .count()
              << " ms of the resize (measured in 300 ms steps)\n";
    const double after = discAspect(full, 4s);
    std::cout << "[ e2e ] disc width over height once the window fills the screen: " << after
              << "\n";
    EXPECT_NEAR(after, 1.0, 0.05);
    EXPECT_TRUE(program_.Running());
    EXPECT_EQ(ProgramErrors(), "");
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0));
}

// ---------------------------------------------------------------- top edge

// The top third of the photo is white: wherever a ring pushes the texture
// coordinate past the top, the screen must still show white there.
Colour BrightTop(int x, int y) {
    if (y < 120) return {255, 255, 255};
    return {uint8_t(60 + (x * 7) % 90), uint8_t(80 + (y * 3) % 90), uint8_t(100 + (x + y) % 60)};
}

// The darkest pixel of the screen's top rows seen over `duration`.
int DarkestTopPixel(XClient& x, int width, std::chrono::milliseconds duration) {
    int darkest = 255;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const RgbImage top = x.Capture(0, 0, width, 3);
        for (int y = 0; y < top.height; ++y)
            for (int i = 0; i < top.width; ++i)
                darkest = std::min(darkest, int(Luminance(top.At(i, y))));
        std::this_thread::sleep_for(50ms);
    }
    return darkest;
}

// With GL_CLAMP_TO_EDGE the top rows stay white. (Built with GL_CLAMP, the
// same measurement reads about 127: linear filtering blends the black border
// into the top texel row even before a ring pushes past it.)
TEST_F(ChosenPictureTest, TheTopRowsKeepThePicturesBrightnessUnderTheRings) {
    StartScreen({1024, 768});
    const std::string photo = work_.File("bright_top.bmp");
    WriteBmp(photo, 600, 400, BrightTop);
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo});
    WaitForMainWindow();
    WaitForFrameLoop();
    const int darkest = DarkestTopPixel(X(), ScreenWidth(), 8s);
    std::cout << "[ e2e ] darkest of the top rows over 8 s: " << darkest << "\n";
    EXPECT_GE(darkest, 250);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

} // namespace
} // namespace e2e
