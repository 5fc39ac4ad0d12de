// SPDX-License-Identifier: MIT
// Screen pictures for the end-to-end tests: an 8-bit RGB buffer, PPM output
// for debugging, and the measurements the picture tests make (black areas,
// variation, horizontal shift between two frames, residual after a shift).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes per pixel

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}
    uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool Empty() const { return width <= 0 || height <= 0; }
};

// Binary PPM (P6). Throws std::runtime_error if the file cannot be written.
void WritePpm(const RgbImage& image, const std::string& path);
RgbImage ReadPpm(const std::string& path);

RgbImage Crop(const RgbImage& image, int x, int y, int width, int height);
// Bilinear enlargement by an integer factor.
RgbImage Upscale(const RgbImage& image, int factor);

// Luminance 0 … 255 (Rec. 601 weights).
double Luminance(const uint8_t* pixel);

// Pixels whose three channels are all at most `level`.
bool IsBlack(const uint8_t* pixel, int level = 0);
long CountBlack(const RgbImage& image, int level = 0);
// Side of the largest square of pixels that are all black (at most `level`).
int LargestBlackSquare(const RgbImage& image, int level = 0);

// Standard deviation of the luminance over the whole image.
double LuminanceSpread(const RgbImage& image);
// Number of distinct colours, counted on colours reduced to 5 bits a channel.
int DistinctColours(const RgbImage& image);

// A region of the screen that shows at least this many distinct colours shows
// the picture: the black window shows one, Xvfb's root weave two.
constexpr int DrawnColours = 32;
inline bool ShowsPicture(const RgbImage& region) {
    return DistinctColours(region) >= DrawnColours;
}

// A horizontal displacement between two pictures of the same size:
// after(x, y) ≈ before(x + shift, y), so a positive shift means the content
// moved left. `difference` is the mean absolute luminance difference at that
// shift, `unshiftedDifference` the same at shift 0.
struct HorizontalShift {
    int shift = 0;
    double difference = 0;
    double unshiftedDifference = 0;
};
// Searches shifts in [minShift, maxShift] over rows [top, top + rows).
HorizontalShift EstimateHorizontalShift(const RgbImage& before, const RgbImage& after, int top,
                                        int rows, int minShift, int maxShift);

// The median of EstimateHorizontalShift over `bands` bands of `bandRows` rows
// spread evenly down the pictures: ripples move parts of each band, the pan
// moves all of them.
int MedianBandShift(const RgbImage& before, const RgbImage& after, int bands, int bandRows,
                    int minShift, int maxShift);

// Mean absolute luminance difference of after(x, y) and before(x + shift, y)
// in square blocks of `block` pixels, for every block whose shifted source lies
// inside `before`. Row-major over the block grid; blocks outside give -1.
std::vector<double> BlockResiduals(const RgbImage& before, const RgbImage& after, int shift,
                                   int block);

} // namespace e2e
