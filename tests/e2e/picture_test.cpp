// SPDX-License-Identifier: MIT
// End-to-end tests of what the frame loop puts on the screen: the picture
// covers it, drifts to the left, and the ripples bend it.
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tests/e2e/program_fixture.h"

namespace e2e {
namespace {

// The picture drifts left by one picture width every 24 s; the screen shows a
// third of that width across the client area (one column wider than the
// screen), so the drift is (width + 1) × 3 / 24 pixels a second.
double ExpectedPanPixelsPerSecond(int screenWidth) {
    return (screenWidth + 1) * 3.0 / 24.0;
}

// Row bands in which the drift is measured; ripples move parts of each band,
// so the shift is taken as the median over the bands.
constexpr int Bands = 7;
constexpr int BandRows = 24;

class PictureTest : public ProgramTest, public ::testing::WithParamInterface<ScreenSize> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ProgramDirectory() + "/" + PictureName))
            << "no " << PictureName << " beside " << ProgramPath();
        StartScreen(GetParam());
        Launch();
        WaitForMainWindow();
        WaitForFrameLoop();
    }

    // Two screenshots `gap` apart, and the time between them in seconds.
    struct Pair {
        RgbImage before, after;
        double seconds;
    };
    Pair Capture(std::chrono::milliseconds gap) {
        Pair pair;
        const auto t0 = std::chrono::steady_clock::now();
        pair.before = X().CaptureScreen();
        const auto t1 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(gap);
        const auto t2 = std::chrono::steady_clock::now();
        pair.after = X().CaptureScreen();
        const auto t3 = std::chrono::steady_clock::now();
        // From the middle of one capture to the middle of the other.
        pair.seconds = std::chrono::duration<double>((t2 - t0) + (t3 - t1)).count() / 2;
        return pair;
    }

    // Median over the row bands of the leftward shift from `before` to `after`.
    int MedianShift(const Pair& pair, int maxShift) {
        std::vector<int> shifts;
        for (int band = 0; band < Bands; ++band) {
            const int top = (band + 1) * ScreenHeight() / (Bands + 1) - BandRows / 2;
            const HorizontalShift s = EstimateHorizontalShift(pair.before, pair.after, top,
                                                              BandRows, -maxShift / 4, maxShift);
            shifts.push_back(s.shift);
        }
        std::sort(shifts.begin(), shifts.end());
        return shifts[shifts.size() / 2];
    }

    void SaveOnFailure(const Pair& pair) {
        if (!HasFailure()) return;
        WritePpm(pair.before, work_.File("before.ppm"));
        WritePpm(pair.after, work_.File("after.ppm"));
    }
};

// The first frame found on the screen is already laid out for the final size.
TEST_P(PictureTest, FillsTheWholeScreenFromTheFirstFrame) {
    const RgbImage screen = X().CaptureScreen();
    EXPECT_LE(LargestBlackSquare(screen, 0), 3) << "a black area is left uncovered";
    // The outermost rows and columns too: a wrong projection or culled strips
    // show first at the edges.
    for (const auto& [name, edge] :
         {std::pair{"top row", Crop(screen, 0, 0, screen.width, 1)},
          std::pair{"bottom row", Crop(screen, 0, screen.height - 1, screen.width, 1)},
          std::pair{"left column", Crop(screen, 0, 0, 1, screen.height)},
          std::pair{"right column", Crop(screen, screen.width - 1, 0, 1, screen.height)}}) {
        const long pixels = static_cast<long>(edge.width) * edge.height;
        EXPECT_LT(CountBlack(edge, 0), pixels / 50) << name << " is black";
    }
    EXPECT_GT(LuminanceSpread(screen), 10.0) << "the screen is nearly uniform";
    EXPECT_GT(DistinctColours(screen), 500);
    if (HasFailure()) WritePpm(screen, work_.File("screen.ppm"));
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

TEST_P(PictureTest, PansToTheLeftAtOnePictureWidthInTwentyFourSeconds) {
    ASSERT_TRUE(KeepsRunning(300ms)); // past the first frames
    const double expectedRate = ExpectedPanPixelsPerSecond(ScreenWidth());
    const Pair pair = Capture(1000ms);
    const double expected = expectedRate * pair.seconds;
    const int shift = MedianShift(pair, static_cast<int>(expected * 2.5));
    std::cout << "[ e2e ] pan: " << shift << " px in " << pair.seconds << " s, expected about "
              << expected << " px\n";
    EXPECT_GT(shift, 0) << "the picture does not move left";
    EXPECT_GE(shift, expected * 0.6) << "over " << pair.seconds << " s";
    EXPECT_LE(shift, expected * 1.25) << "over " << pair.seconds << " s";
    // The whole picture moves, not a part of it: over most of the screen's
    // height it matches better shifted than in place.
    const HorizontalShift whole = EstimateHorizontalShift(
        pair.before, pair.after, ScreenHeight() / 8, ScreenHeight() * 3 / 4, shift, shift);
    EXPECT_LT(whole.difference, whole.unshiftedDifference)
        << "at the shift " << whole.difference << ", unshifted " << whole.unshiftedDifference;
    SaveOnFailure(pair);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

TEST_P(PictureTest, RipplesBendThePictureBeyondThePan) {
    ASSERT_TRUE(KeepsRunning(300ms)); // past the first frames, with drops falling
    // Over a short gap the pan is small and the rings have moved on.
    const Pair pair = Capture(300ms);
    const double expected = ExpectedPanPixelsPerSecond(ScreenWidth()) * pair.seconds;
    const int shift = MedianShift(pair, static_cast<int>(expected * 2.5) + 8);
    constexpr int Block = 32;
    std::vector<double> residuals = BlockResiduals(pair.before, pair.after, shift, Block);
    residuals.erase(std::remove(residuals.begin(), residuals.end(), -1.0), residuals.end());
    ASSERT_GT(residuals.size(), 100u);
    std::sort(residuals.begin(), residuals.end());
    const double median = residuals[residuals.size() / 2];
    const double high = residuals[residuals.size() * 98 / 100];
    std::cout << "[ e2e ] block differences after the pan of " << shift << " px: median " << median
              << ", 98th percentile " << high << "\n";
    // A pure shift leaves only the small differences of resampling, evenly
    // spread; the rings leave blocks that differ far more than the rest.
    EXPECT_GT(high, 3 * median + 4) << "median block difference " << median << ", 98th percentile "
                                    << high << " at shift " << shift;
    SaveOnFailure(pair);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, PictureTest, ::testing::ValuesIn(TestScreens()),
                         [](const auto& instance) { return ScreenName(instance.param); });

} // namespace
} // namespace e2e
