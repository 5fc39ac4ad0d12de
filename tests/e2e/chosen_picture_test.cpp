// SPDX-License-Identifier: MIT
// End-to-end tests of a picture chosen with --picture, a folder or the
// per-user default: a 3:2 photo is shown undistorted and wraps without a seam,
// a folder gives the picture its seed draws, an empty folder is named in an
// error box (stderr in a host's window), and the top edge keeps the picture's
// own brightness where rings push past it.
#include <X11/keysym.h>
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
#include "tests/e2e/ocr.h"
#include "tests/e2e/program_fixture.h"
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
Colour PhotoPixel(int x, int y) {
    for (int cx : {PhotoWidth / 8, PhotoWidth * 3 / 8, PhotoWidth * 5 / 8, PhotoWidth * 7 / 8}) {
        const int dx = x - cx, dy = y - PhotoHeight / 2;
        if (dx * dx + dy * dy <= DiscRadius * DiscRadius) return {0, 0, 0};
    }
    return {uint8_t(20 + 215 * x / (PhotoWidth - 1)), uint8_t(120 + 100 * y / (PhotoHeight - 1)),
            uint8_t(128 + 40 * ((x / 7 + y / 5) % 2))};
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

class ChosenPhotoTest : public ProgramTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(ChosenPhotoTest, ShownUndistortedAndWrappingWithoutASeam) {
    StartScreen(GetParam());
    const std::string photo = work_.File("photo.bmp");
    WriteBmp(photo, PhotoWidth, PhotoHeight, PhotoPixel);
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", photo});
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

    // The discs are round on the screen. A ring crossing a disc changes its
    // area as well as its shape: only discs within 5 % of the median area count.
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

TEST_F(ChosenPictureTest, InAHostsWindowAnEmptyFolderIsNamedOnStderrThenExitCodeOne) {
    StartScreen({1024, 768});
    const std::string folder = work_.File("empty_album");
    std::filesystem::create_directories(folder);
    Launch(ProgramEnvironment(), {ProgramPath(), "--root", "--picture", folder});
    EXPECT_TRUE(EndsWith(1, 10s));
    EXPECT_NE(ProgramErrors().find(folder + " - no picture in this folder"), std::string::npos)
        << ProgramErrors();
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
