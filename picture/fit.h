// SPDX-License-Identifier: MIT
// Fitting a photograph to the screen: the frame loop shows a third of the
// texture's width across the screen and its whole height down it, and pans by
// one texture width. So the texture is a strip of copies of the photo side by
// side, each cropped to the proportion that shows it undistorted, resampled
// here to power-of-two sides so that GL never resamples it. The copies either
// overlap, each one's end dissolving into the next one's start (and the last
// into the first, where the strip wraps), or every second one is mirrored (an
// even number, so the strip wraps without a seam).
#pragma once
#include <cstdint>
#include <memory>

#include "picture/image.h"

namespace picture {

// Screen widths the texture's width spans (the frame loop's third).
constexpr int32_t ScreensPerTexture = 3;
// Every GL takes textures of this size (the minimum GL_MAX_TEXTURE_SIZE).
constexpr int32_t MinTextureSide = 64;

// The power of two nearest to n on a logarithmic scale (ties go up), no
// larger than the largest power of two within limit, at least 1.
int32_t NearestPowerOfTwo(double n, int32_t limit);

// How one copy meets the next.
enum class Join {
    // Every copy the right way round; the end of one dissolves into the start
    // of the next over a band of FadeBand of a copy's width. Any number of
    // copies, one for a photo as wide as the strip (its ends meet at the wrap).
    Fade,
    // Every second copy mirrored, so that neighbours meet at the same column
    // of the photo; an even number of copies.
    Mirror,
};

// The part of a copy's width it shares with the next one when they fade.
constexpr double FadeBand = 0.1;

// How a photo of a size is laid out for a screen of a size.
struct FitPlan {
    Join join = Join::Fade;
    // Fade: 1 or more. Mirror: even; the second, fourth, … are mirrored.
    int32_t copies = 0;
    // The fraction of a copy's width that lies under the next copy (FadeBand),
    // 0 for mirrored copies. Copy k starts at k × textureWidth / copies.
    double band = 0;
    // The part of the photo every copy shows, in photo pixels (rows from the top).
    double cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    int32_t textureWidth = 0; // powers of two
    int32_t textureHeight = 0;
};

// Texture sides for the screen: the power of two nearest to three screen
// widths and to one screen height, within maxTextureSize (taken as at least
// MinTextureSide).
void TextureSizeFor(int32_t screenWidth, int32_t screenHeight, int32_t maxTextureSize,
                    int32_t* width, int32_t* height);

// The number of copies (even ones for Join::Mirror) whose proportion comes
// nearest the photo's own, and the centred crop that makes each copy exactly
// that proportion. All sizes must be positive.
FitPlan PlanFit(int32_t photoWidth, int32_t photoHeight, int32_t screenWidth, int32_t screenHeight,
                int32_t maxTextureSize, Join join);

// The width of one copy in texels (fractional): copies overlap by the band.
double CopyTexels(const FitPlan& plan);

// The fewest pixels a photo needs on each side for the texture of that screen
// without enlarging it (for readers that can decode at a reduced scale).
int32_t MinimumDecodeSide(int32_t screenWidth, int32_t screenHeight, int32_t maxTextureSize);

// A texture image: RGBA, rows bottom first (as GL takes them), no padding.
struct TextureImage {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> rgba;
};

// Lays out and resamples the photo by the plan, with a Catmull-Rom filter
// widened by the reduction (an area-weighted downscale, free of aliasing); the
// cross-fades of Join::Fade are part of the same filter pass.
TextureImage FitPhoto(const Image& photo, const FitPlan& plan);

} // namespace picture
