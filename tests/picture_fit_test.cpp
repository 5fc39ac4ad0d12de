// SPDX-License-Identifier: MIT
// Fitting a photo to the screen: the layout arithmetic for a table of screens
// and photo proportions, the texture sizes, and the resampler (orientation,
// copies that fade into each other or mirrored ones, no seam at the wrap, no
// aliasing, a circle stays round).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "picture/fit.h"

namespace {

using picture::FitPlan;
using picture::Image;
using picture::Join;
using picture::TextureImage;

const Join Joins[] = {Join::Fade, Join::Mirror};

const char* JoinName(Join join) {
    return join == Join::Fade ? "fade" : "mirror";
}

// The proportion (width over height) at which the screen shows one copy: a
// copy spans CopyTexels, the screen a third of the texture across its width
// and the whole height down its height.
double ShownAspect(const FitPlan& plan, int sw, int sh) {
    const double copyTexels = picture::CopyTexels(plan);
    const double screenPixelsAcross = copyTexels * sw / (plan.textureWidth / 3.0);
    return screenPixelsAcross / sh;
}

TEST(NearestPowerOfTwo, OnALogarithmicScaleWithinTheLimit) {
    struct Case {
        double n;
        int32_t limit, expected;
    } cases[] = {
        {0, 16384, 1},       {1, 16384, 1},        {1.4, 16384, 1},      {1.5, 16384, 2},
        {5763, 16384, 4096}, {3075, 16384, 4096},  {1080, 16384, 1024},  {768, 16384, 1024},
        {724, 16384, 512},   {725, 16384, 1024},   {11523, 16384, 8192}, {5763, 2048, 2048},
        {5763, 3000, 2048},  {1e12, 16384, 16384}, {100, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture::NearestPowerOfTwo(c.n, c.limit), c.expected)
            << c.n << " within " << c.limit;
}

TEST(TextureSize, ThreeScreenWidthsByOneScreenHeight) {
    struct Case {
        int32_t sw, sh, max, w, h;
    } cases[] = {
        {1921, 1080, 16384, 4096, 1024}, {1025, 768, 16384, 4096, 1024},
        {1281, 1024, 16384, 4096, 1024}, {3841, 2160, 16384, 8192, 2048},
        {641, 480, 16384, 2048, 512},    {1921, 1080, 2048, 2048, 1024},
        {1921, 1080, 0, 64, 64}, // an unanswered query: the size every GL takes
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        picture::TextureSizeFor(c.sw, c.sh, c.max, &w, &h);
        EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " max " << c.max;
        EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " max " << c.max;
    }
}

TEST(PlanFit, EvenCopiesCroppedToTheShownProportion) {
    struct Case {
        int32_t pw, ph, sw, sh, copies;
    } cases[] = {
        {3000, 2000, 1921, 1080, 4}, // 3:2 on 16:9: four copies, each cut to 4:3
        {3000, 2000, 1025, 768, 2},  // 3:2 on 4:3: two copies at 2:1, top and bottom cut
        {4000, 3000, 1921, 1080, 4},
        {1920, 1080, 1921, 1080, 4},
        {1000, 1000, 1921, 1080, 6},
        {2000, 3000, 1921, 1080, 8}, // portrait
        {8000, 1000, 1921, 1080, 2}, // a panorama wider than the strip: cut at the sides
        {4096, 1024, 1921, 1080, 2},
        {3000, 2000, 800, 1280, 2},
        {3000, 2000, 3841, 2160, 4},
        {100, 3000, 1921, 1080, 160},
        {10, 3000, 1921, 1080, 256}, // far too tall: copies of 16
                                     // texels at least, cropped
        {1, 1, 1921, 1080, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh);
        const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, picture::Join::Mirror);
        EXPECT_EQ(plan.copies, c.copies);
        EXPECT_EQ(plan.copies % 2, 0);
        EXPECT_EQ(plan.join, Join::Mirror);
        EXPECT_EQ(plan.band, 0.0) << "mirrored copies do not overlap";
        // The crop lies in the photo, centred, full on one side.
        EXPECT_GE(plan.cropX, 0);
        EXPECT_GE(plan.cropY, 0);
        EXPECT_LE(plan.cropX + plan.cropWidth, c.pw + 1e-9);
        EXPECT_LE(plan.cropY + plan.cropHeight, c.ph + 1e-9);
        EXPECT_NEAR(plan.cropX * 2 + plan.cropWidth, c.pw, 1e-6);
        EXPECT_NEAR(plan.cropY * 2 + plan.cropHeight, c.ph, 1e-6);
        EXPECT_TRUE(plan.cropWidth == c.pw || plan.cropHeight == c.ph);
        // Shown undistorted: the copy's proportion on the screen is the crop's.
        const double error = ShownAspect(plan, c.sw, c.sh) / (plan.cropWidth / plan.cropHeight);
        EXPECT_LT(std::fabs(error - 1), 0.05);
        // No other even count keeps more of the photo (within the copy limit).
        const double strip = 3.0 * c.sw / c.sh, photo = double(c.pw) / c.ph;
        const auto kept = [&](int n) {
            const double copy = strip / n;
            return copy < photo ? copy / photo : photo / copy;
        };
        for (int n = 2; n <= 256; n += 2) {
            EXPECT_GE(kept(plan.copies) + 1e-12, kept(n)) << n << " copies keep more";
        }
    }
}

TEST(PlanFit, FadingCopiesOfAnyNumberOverlapByTheBandCroppedToTheShownProportion) {
    // n copies at proportion c overlap by a tenth of a copy: they fill a strip
    // of n × c × 0.9, 5.34 on 1921 × 1080 and 4.0 on 1025 × 768.
    struct Case {
        int32_t pw, ph, sw, sh, copies;
    } cases[] = {
        {3000, 2000, 1921, 1080, 4}, // 3:2 on 16:9: four copies at 1.48
        {3000, 2000, 1025, 768, 3},  // 3:2 on 4:3: three, an odd number
        {4000, 3000, 1921, 1080, 4}, {1920, 1080, 1921, 1080, 3}, // 16:9 on 16:9: three
        {1000, 1000, 1921, 1080, 6}, {2000, 3000, 1921, 1080, 9}, // portrait
        {6000, 1000, 1921, 1080, 1}, // a panorama that fills the strip alone
        {8000, 1000, 1921, 1080, 1}, // wider still: one copy, cut at the sides
        {4096, 1024, 1921, 1080, 2}, // 4:1 keeps more as two copies than as one
        {3000, 2000, 800, 1280, 1},  // a portrait screen's strip is narrower than 3:2
        {3000, 2000, 3841, 2160, 4}, {100, 3000, 1921, 1080, 178},
        {10, 3000, 1921, 1080, 256}, // far too tall: copies of 16 texels at least, cropped
        {1, 1, 1921, 1080, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh);
        const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, Join::Fade);
        EXPECT_EQ(plan.copies, c.copies);
        EXPECT_EQ(plan.join, Join::Fade);
        EXPECT_EQ(plan.band, picture::FadeBand);
        EXPECT_NEAR(picture::CopyTexels(plan) * plan.copies * (1 - plan.band), plan.textureWidth,
                    1e-6)
            << "the copies, less their overlaps, fill the texture";
        EXPECT_GE(plan.cropX, 0);
        EXPECT_GE(plan.cropY, 0);
        EXPECT_NEAR(plan.cropX * 2 + plan.cropWidth, c.pw, 1e-6);
        EXPECT_NEAR(plan.cropY * 2 + plan.cropHeight, c.ph, 1e-6);
        EXPECT_TRUE(plan.cropWidth == c.pw || plan.cropHeight == c.ph);
        const double error = ShownAspect(plan, c.sw, c.sh) / (plan.cropWidth / plan.cropHeight);
        EXPECT_LT(std::fabs(error - 1), 0.05);
        // No other count keeps more of the photo (within the copy limit).
        const double strip = 3.0 * c.sw / c.sh, photo = double(c.pw) / c.ph;
        const auto kept = [&](int n) {
            const double copy = strip / (n * (1 - picture::FadeBand));
            return copy < photo ? copy / photo : photo / copy;
        };
        for (int n = 1; n <= 256; ++n)
            EXPECT_GE(kept(plan.copies) + 1e-12, kept(n)) << n << " copies keep more";
    }
}

TEST(PlanFit, TheCropStaysInsideThePhotoWhereItsProportionIsTheCopysToARounding) {
    // Found by the fitting's fuzz run: 34 × 7 on 306 × 105 with 47 texels at
    // most gives copies whose proportion is the photo's but for the last bit,
    // and a crop that began a hair above the photo's top row.
    struct Case {
        int32_t pw, ph, sw, sh, max;
    } cases[] = {{34, 7, 306, 105, 47}};
    for (Join join : Joins)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x"
                                            << c.sh << " " << JoinName(join));
            const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, c.max, join);
            EXPECT_GE(plan.cropX, 0.0);
            EXPECT_GE(plan.cropY, 0.0);
            EXPECT_LE(plan.cropX + plan.cropWidth, double(c.pw));
            EXPECT_LE(plan.cropY + plan.cropHeight, double(c.ph));
        }
}

TEST(PlanFit, RefusesEmptySizes) {
    for (Join join : Joins) {
        EXPECT_THROW(picture::PlanFit(0, 10, 100, 100, 1024, join), std::invalid_argument);
        EXPECT_THROW(picture::PlanFit(10, 10, 100, 0, 1024, join), std::invalid_argument);
    }
}

TEST(MinimumDecodeSide, CoversTheFinerTexelSpacing) {
    struct Case {
        int32_t sw, sh, max, side;
    } cases[] = {
        {1921, 1080, 16384, 1024}, // 4096 × 1024: down is the finer
        {1025, 768, 16384, 1024},
        {2561, 1440, 16384, 1536}, // 8192 × 1024: across is 1.5 times finer than down
        {1921, 1080, 1024, 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture::MinimumDecodeSide(c.sw, c.sh, c.max), c.side)
            << c.sw << "x" << c.sh << " max " << c.max;
}

// A photo filled by f(x, y) → {r, g, b}.
template <typename F> Image MakePhoto(int32_t w, int32_t h, const F& f) {
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.reset(new uint8_t[size_t(w) * h * 4]);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = image.Row(y) + size_t(x) * 4;
            const std::vector<int> c = f(x, y);
            p[0] = uint8_t(c[0]);
            p[1] = uint8_t(c[1]);
            p[2] = uint8_t(c[2]);
            p[3] = 255;
        }
    return image;
}

const uint8_t* Texel(const TextureImage& t, int x, int rowFromBottom) {
    return t.rgba.get() + (size_t(rowFromBottom) * t.width + x) * 4;
}

// Mean absolute difference of two texture columns over every row and colour.
double ColumnDifference(const TextureImage& t, int a, int b) {
    double sum = 0;
    for (int y = 0; y < t.height; ++y)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(int(Texel(t, a, y)[c]) - int(Texel(t, b, y)[c]));
    return sum / (3.0 * t.height);
}

// A photo with no symmetry of its own: a seam would show.
Image Lopsided(int32_t w, int32_t h) {
    return MakePhoto(w, h, [&](int x, int y) {
        return std::vector<int>{255 * x / w, 255 * y / h,
                                int(127 + 120 * std::sin(x * 0.05 + y * 0.03))};
    });
}

TEST(FitPhoto, ConstantStaysConstantAtEverySize) {
    struct Case {
        int32_t pw, ph, sw, sh;
    } cases[] = {{300, 200, 641, 480}, {7, 5, 641, 480}, {1500, 1000, 321, 240}};
    for (Join join : Joins)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " " << JoinName(join));
            const Image photo = MakePhoto(c.pw, c.ph, [](int, int) {
                return std::vector<int>{10, 200, 77};
            });
            const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, join);
            const TextureImage t = picture::FitPhoto(photo, plan);
            ASSERT_EQ(t.width, plan.textureWidth);
            ASSERT_EQ(t.height, plan.textureHeight);
            for (size_t i = 0; i < size_t(t.width) * t.height; ++i) {
                const uint8_t* p = t.rgba.get() + i * 4;
                ASSERT_TRUE(p[0] == 10 && p[1] == 200 && p[2] == 77 && p[3] == 255)
                    << "texel " << i;
            }
        }
}

TEST(FitPhoto, BottomRowFirstAndEverySecondCopyMirrored) {
    // Top half red, bottom half blue; green grows to the right.
    const Image photo = MakePhoto(400, 300, [](int x, int y) {
        return std::vector<int>{y < 150 ? 255 : 0, x * 255 / 399, y < 150 ? 0 : 255};
    });
    const FitPlan plan = picture::PlanFit(400, 300, 1921, 1080, 16384, picture::Join::Mirror);
    ASSERT_EQ(plan.copies, 4);
    const TextureImage t = picture::FitPhoto(photo, plan);
    EXPECT_EQ(Texel(t, 10, 0)[2], 255) << "row 0 is the photo's bottom (blue)";
    EXPECT_EQ(Texel(t, 10, t.height - 1)[0], 255) << "the last row is its top (red)";
    const int copy = t.width / plan.copies;
    for (int x = 0; x < copy; x += 37) {
        // Copy 1 runs backwards: its column copy + x is copy 0's column copy - 1 - x.
        EXPECT_EQ(Texel(t, copy + x, 5)[1], Texel(t, copy - 1 - x, 5)[1]) << x;
        EXPECT_EQ(Texel(t, 2 * copy + x, 5)[1], Texel(t, x, 5)[1]) << x;
    }
    EXPECT_LT(Texel(t, 0, 5)[1], Texel(t, copy - 1, 5)[1])
        << "copy 0 is the photo the right way round";
}

TEST(FitPhoto, NoSeamAtTheWrapNorBetweenCopies) {
    struct Case {
        int32_t pw, ph, sw, sh;
    } cases[] = {{1500, 1000, 1921, 1080},
                 {1500, 1000, 1025, 768},
                 {600, 600, 1921, 1080},
                 {5000, 700, 1281, 1024}};
    for (Join join : Joins)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh
                                            << " " << JoinName(join));
            const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, join);
            const Image photo = Lopsided(c.pw, c.ph);
            const TextureImage t = picture::FitPhoto(photo, plan);
            // The largest step between neighbouring columns inside the texture.
            double step = 0;
            for (int x = 0; x + 1 < t.width; x += 1)
                step = std::max(step, ColumnDifference(t, x, x + 1));
            EXPECT_GT(step, 0.0) << "a texture without any change proves nothing";
            EXPECT_LE(ColumnDifference(t, t.width - 1, 0), step) << "seam at the wrap";
            if (join == Join::Mirror) {
                // Mirrored neighbours meet at the same column of the photo: flat there.
                EXPECT_LE(ColumnDifference(t, t.width - 1, 0), 1.0);
                for (int k = 1; k < plan.copies; ++k) {
                    const int edge = int(std::lround(double(k) * t.width / plan.copies));
                    EXPECT_LE(ColumnDifference(t, edge - 1, edge), 1.0)
                        << "seam after copy " << k - 1;
                }
                continue;
            }
            // Fading copies meet in the band at the start of each, the wrap's
            // included: there the steps are the photo's own (its largest between
            // neighbouring columns where one copy shows alone) plus the
            // dissolve, which spreads the jump from the crop's last column to its
            // first over the band. Put side by side they would jump by edge.
            const double pitch = double(t.width) / plan.copies;
            const double band = plan.band * picture::CopyTexels(plan);
            const auto inBand = [&](int x) {
                const double at = std::fmod(x + 0.5, pitch);
                return at < band + 3 || at > pitch - 3; // the filter reaches 2 texels
            };
            double own = 0, joined = 0;
            for (int x = 0; x < t.width; ++x) {
                const double d = ColumnDifference(t, x, (x + 1) % t.width);
                (inBand(x) ? joined : own) = std::max(inBand(x) ? joined : own, d);
            }
            const int first = int(plan.cropX), last = int(plan.cropX + plan.cropWidth) - 1;
            double edge = 0;
            for (int y = 0; y < c.ph; ++y)
                for (int ch = 0; ch < 3; ++ch)
                    edge += std::abs(int(photo.Row(y)[first * 4 + ch]) -
                                     int(photo.Row(y)[last * 4 + ch]));
            edge /= 3.0 * c.ph;
            EXPECT_GT(edge, 50.0) << "the photo's ends are too alike to show a hard edge";
            EXPECT_LE(ColumnDifference(t, t.width - 1, 0), own) << "seam at the wrap";
            for (int k = 1; k < plan.copies; ++k) {
                const int start = int(std::floor(k * pitch));
                EXPECT_LE(ColumnDifference(t, start - 1, start), own)
                    << "seam where copy " << k << " starts";
            }
            EXPECT_LE(joined, own + 1.5 * edge / band) << "a hard edge where the copies meet";
        }
}

// Red rises from the photo's left edge (0) to its right one (255).
Image LeftToRight(int32_t w, int32_t h) {
    return MakePhoto(w, h, [&](int x, int) {
        return std::vector<int>{255 * x / (w - 1), 128, 60};
    });
}

// The red a fading copy shows at fraction f of its width: the photo's ramp at
// that column of the crop (pixel x's value sits at its centre, x + 0.5).
double RampAt(const FitPlan& plan, int32_t pw, double f) {
    return 255.0 * (plan.cropX + f * plan.cropWidth - 0.5) / (pw - 1);
}

TEST(FitPhoto, FadingCopiesKeepTheirOrientationAndDissolveOnlyInTheBands) {
    // Every copy shows the ramp the right way round, rising from the end of its
    // band to the start of the next copy; in each band (the first one is the
    // wrap) the end of the copy before dissolves into the start of this one, so
    // red falls there, and only there.
    struct Case {
        int32_t pw, ph, sw, sh, copies;
    } cases[] = {
        {1500, 1000, 1921, 1080, 4}, {1500, 1000, 1025, 768, 3}, {1920, 1080, 1921, 1080, 3},
        {2000, 3000, 1921, 1080, 9}, {1000, 1000, 641, 480, 4},  {6000, 1000, 1921, 1080, 1},
        {300, 200, 3841, 2160, 4},   {4000, 1000, 1025, 768, 1}, {1500, 1000, 800, 1280, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " on " << c.sw << "x" << c.sh);
        const FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, Join::Fade);
        ASSERT_EQ(plan.copies, c.copies);
        const TextureImage t = picture::FitPhoto(LeftToRight(c.pw, c.ph), plan);
        const double pitch = double(t.width) / plan.copies;
        const double copyTexels = picture::CopyTexels(plan), band = plan.band * copyTexels;
        const int row = t.height / 2;
        const auto red = [&](int x) { return int(Texel(t, x, row)[0]); };
        for (int k = 0; k < plan.copies; ++k) {
            SCOPED_TRACE(testing::Message() << "copy " << k);
            // Alone: from the end of the band to where the next copy starts,
            // the filter's reach (2 texels) short of both.
            const int first = int(std::ceil(k * pitch + band)) + 2;
            const int last = int(std::floor((k + 1) * pitch)) - 3;
            ASSERT_LT(first + 10, last);
            for (int x = first; x <= last; ++x) {
                const double f = (x + 0.5 - k * pitch) / copyTexels;
                ASSERT_NEAR(red(x), RampAt(plan, c.pw, f), 2.5) << "texel " << x;
                if (x > first) {
                    ASSERT_GE(red(x), red(x - 1)) << "texel " << x;
                }
            }
            EXPECT_GT(red(last) - red(first), 150) << "rises across the copy";
            // The band: between the end of the copy before and this one's start.
            const int bandFirst = int(std::ceil(k * pitch)), bandLast = first - 3;
            for (int x = bandFirst; x <= bandLast; ++x) {
                const double f = (x + 0.5 - k * pitch) / copyTexels;
                const double before = RampAt(plan, c.pw, f + 1 - plan.band);
                const double after = RampAt(plan, c.pw, f);
                ASSERT_GE(red(x), after - 2.5) << "texel " << x;
                ASSERT_LE(red(x), before + 2.5) << "texel " << x;
                // Gradually: the dissolve's steepest fall is 1.5 times its mean.
                if (x > bandFirst) {
                    ASSERT_LE(red(x - 1) - red(x), 1.5 * (before - after) / band + 2)
                        << "texel " << x;
                }
            }
            EXPECT_GT(red(bandFirst) - red(bandLast), 150) << "falls across the band";
        }
    }
}

TEST(FitPhoto, APanoramaIsOneCopyWhoseEndsDissolveIntoEachOtherAtTheWrap) {
    // A 6:1 photo fills the 16:9 strip alone; its right end, shown at the
    // texture's right edge, dissolves into its left end from the texture's
    // first column on, so the wrap shows no edge at all.
    const FitPlan plan = picture::PlanFit(6000, 1000, 1921, 1080, 16384, Join::Fade);
    ASSERT_EQ(plan.copies, 1);
    EXPECT_NEAR(plan.cropWidth, 6000 * 5.336 / 0.9 / 6, 1.0) << "hardly cropped";
    const TextureImage t = picture::FitPhoto(LeftToRight(6000, 1000), plan);
    const int row = t.height / 2, band = int(plan.band * picture::CopyTexels(plan));
    const auto red = [&](int x) { return int(Texel(t, x, row)[0]); };
    EXPECT_LE(std::abs(red(t.width - 1) - red(0)), 1) << "an edge at the wrap";
    EXPECT_GT(red(0), 220) << "the wrap begins with the photo's right end";
    EXPECT_LT(red(band), 30) << "the band ends in its left end";
    int largestStep = 0;
    for (int x = 0; x + 1 < t.width; ++x)
        largestStep = std::max(largestStep, std::abs(red(x + 1) - red(x)));
    EXPECT_LE(largestStep, 2) << "the dissolve spreads the jump of about 230 over " << band
                              << " texels";
}

TEST(FitPhoto, BigReductionsDoNotAlias) {
    // A one-pixel checkerboard reduced four- to sixfold must come out an even
    // grey; point sampling would give black, white or moiré.
    struct Case {
        int32_t pw, ph;
    } cases[] = {{8000, 2000}, {6000, 4000}};
    for (Join join : Joins)
        for (const Case& c : cases) {
            const Image photo = MakePhoto(c.pw, c.ph, [](int x, int y) {
                const int v = (x + y) % 2 ? 255 : 0;
                return std::vector<int>{v, v, v};
            });
            const FitPlan plan = picture::PlanFit(c.pw, c.ph, 1025, 768, 16384, join);
            const TextureImage t = picture::FitPhoto(photo, plan);
            int lo = 255, hi = 0;
            for (size_t i = 0; i < size_t(t.width) * t.height; ++i) {
                lo = std::min<int>(lo, t.rgba[i * 4]);
                hi = std::max<int>(hi, t.rgba[i * 4]);
            }
            EXPECT_GE(lo, 118) << c.pw << "x" << c.ph << " " << JoinName(join);
            EXPECT_LE(hi, 137) << c.pw << "x" << c.ph << " " << JoinName(join);
        }
}

TEST(FitPhoto, EnlargesSmoothly) {
    // A ramp across a small photo stays a ramp: rising through copy 0 (where
    // copies fade, from the end of its band on), no steps larger than the
    // enlargement makes.
    const Image photo = MakePhoto(40, 30, [](int x, int) { return std::vector<int>{x * 6, 0, 0}; });
    for (Join join : Joins) {
        SCOPED_TRACE(JoinName(join));
        const FitPlan plan = picture::PlanFit(40, 30, 1921, 1080, 16384, join);
        const TextureImage t = picture::FitPhoto(photo, plan);
        const int copy = t.width / plan.copies;
        const int from = int(std::ceil(plan.band * picture::CopyTexels(plan))) + 1;
        for (int x = from; x < copy; ++x) {
            const int d = int(Texel(t, x, 500)[0]) - int(Texel(t, x - 1, 500)[0]);
            EXPECT_GE(d, 0) << x;
            EXPECT_LE(d, 2) << x;
        }
    }
}

TEST(FitPhoto, ACircleStaysRoundOnTheScreen) {
    // A 3:2 photo with a dark disc in the middle, on two screens: the disc's
    // extent in screen pixels is as wide as it is high, within 5 %; as the crop
    // is centred, the disc is centred in each copy and as large as the crop's
    // scale makes it (a fit that took the photo from its corner, or the whole
    // photo, would show it off centre or at another size).
    const int pw = 1200, ph = 800, radius = 250;
    const Image photo = MakePhoto(pw, ph, [&](int x, int y) {
        const int dx = x - pw / 2, dy = y - ph / 2;
        const int v = dx * dx + dy * dy <= radius * radius ? 0 : 255;
        return std::vector<int>{v, v, v};
    });
    struct Screen {
        int sw, sh;
    } screens[] = {{1921, 1080}, {1025, 768}};
    for (Join join : Joins)
        for (const Screen& s : screens) {
            SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " " << JoinName(join));
            const FitPlan plan = picture::PlanFit(pw, ph, s.sw, s.sh, 16384, join);
            const TextureImage t = picture::FitPhoto(photo, plan);
            const int copy = int(picture::CopyTexels(plan));
            // Dark texels in copy 0: along its middle row, and down its middle
            // column; where they begin and end.
            int across = 0, down = 0, left = copy, right = -1, bottom = t.height, top = -1;
            for (int x = 0; x < copy; ++x)
                if (Texel(t, x, t.height / 2)[0] < 128) {
                    ++across;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            for (int y = 0; y < t.height; ++y)
                if (Texel(t, copy / 2, y)[0] < 128) {
                    ++down;
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
            ASSERT_GT(across, 0) << "no disc on the middle row";
            ASSERT_GT(down, 0) << "no disc down the middle column";
            const double wide = across * (s.sw / (t.width / 3.0));
            const double high = down * (double(s.sh) / t.height);
            EXPECT_NEAR(wide / high, 1.0, 0.05);
            // Centred: as far from the copy's sides as from its top and bottom.
            EXPECT_NEAR(left + right + 1, copy, 3) << "off centre across the copy";
            EXPECT_NEAR(bottom + top + 1, t.height, 3) << "off centre down the copy";
            // The crop's rows fill the screen's height.
            EXPECT_NEAR(high, 2.0 * radius * s.sh / plan.cropHeight, 0.03 * high);
        }
}

} // namespace
