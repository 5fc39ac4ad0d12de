// SPDX-License-Identifier: MIT
// RGB pictures: PPM input and output, crops and enlargement, and the few
// measurements that the picture tests build their checks on.
#include "tests/e2e/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace e2e {

void WritePpm(const RgbImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()),
              static_cast<std::streamsize>(image.rgb.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

RgbImage ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    in >> magic >> w >> h >> maxValue;
    in.get();
    if (!in || magic != "P6" || w <= 0 || h <= 0 || maxValue != 255)
        throw std::runtime_error("not an 8-bit binary PPM: " + path);
    RgbImage image(w, h);
    in.read(reinterpret_cast<char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
    if (!in) throw std::runtime_error("truncated PPM: " + path);
    return image;
}

RgbImage Crop(const RgbImage& image, int x, int y, int width, int height) {
    const int x0 = std::clamp(x, 0, image.width), y0 = std::clamp(y, 0, image.height);
    const int x1 = std::clamp(x + width, 0, image.width);
    const int y1 = std::clamp(y + height, 0, image.height);
    RgbImage out(x1 - x0, y1 - y0);
    for (int row = y0; row < y1; ++row)
        std::copy_n(image.At(x0, row), static_cast<size_t>(out.width) * 3, out.At(0, row - y0));
    return out;
}

RgbImage Upscale(const RgbImage& image, int factor) {
    RgbImage out(image.width * factor, image.height * factor);
    for (int y = 0; y < out.height; ++y) {
        const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, image.height - 1.0);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, image.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, image.width - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, image.width - 1);
            const double fx = sx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = image.At(x0, y0)[c] * (1 - fx) + image.At(x1, y0)[c] * fx;
                const double bottom = image.At(x0, y1)[c] * (1 - fx) + image.At(x1, y1)[c] * fx;
                out.At(x, y)[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

double Luminance(const uint8_t* pixel) {
    return 0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2];
}

bool IsBlack(const uint8_t* pixel, int level) {
    return pixel[0] <= level && pixel[1] <= level && pixel[2] <= level;
}

long CountBlack(const RgbImage& image, int level) {
    long count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            count += IsBlack(image.At(x, y), level);
    return count;
}

int LargestBlackSquare(const RgbImage& image, int level) {
    // side[x] = side of the largest black square whose bottom-right corner is (x, y).
    std::vector<int> previous(image.width + 1, 0), current(image.width + 1, 0);
    int best = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            current[x + 1] = IsBlack(image.At(x, y), level)
                                 ? 1 + std::min({previous[x], previous[x + 1], current[x]})
                                 : 0;
            best = std::max(best, current[x + 1]);
        }
        std::swap(previous, current);
    }
    return best;
}

double LuminanceSpread(const RgbImage& image) {
    if (image.Empty()) return 0;
    double sum = 0, sumSquares = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double l = Luminance(image.At(x, y));
            sum += l;
            sumSquares += l * l;
        }
    const double n = static_cast<double>(image.width) * image.height;
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sumSquares / n - mean * mean));
}

int DistinctColours(const RgbImage& image) {
    std::unordered_set<int> colours;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            colours.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
        }
    return static_cast<int>(colours.size());
}

namespace {

std::vector<int> LuminanceRows(const RgbImage& image, int top, int rows) {
    std::vector<int> out(static_cast<size_t>(image.width) * rows);
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < image.width; ++x)
            out[static_cast<size_t>(r) * image.width + x] =
                static_cast<int>(std::lround(Luminance(image.At(x, top + r))));
    return out;
}

double MeanDifference(const std::vector<int>& before, const std::vector<int>& after, int width,
                      int rows, int shift) {
    const int x0 = std::max(0, -shift), x1 = std::min(width, width - shift);
    if (x1 - x0 < width / 4) return std::numeric_limits<double>::infinity();
    long sum = 0;
    for (int r = 0; r < rows; ++r) {
        const int* a = &after[static_cast<size_t>(r) * width];
        const int* b = &before[static_cast<size_t>(r) * width];
        for (int x = x0; x < x1; ++x)
            sum += std::abs(a[x] - b[x + shift]);
    }
    return static_cast<double>(sum) / (static_cast<double>(x1 - x0) * rows);
}

} // namespace

HorizontalShift EstimateHorizontalShift(const RgbImage& before, const RgbImage& after, int top,
                                        int rows, int minShift, int maxShift) {
    if (before.width != after.width || before.height != after.height)
        throw std::invalid_argument("EstimateHorizontalShift: pictures differ in size");
    top = std::clamp(top, 0, before.height);
    rows = std::clamp(rows, 0, before.height - top);
    const std::vector<int> a = LuminanceRows(before, top, rows);
    const std::vector<int> b = LuminanceRows(after, top, rows);
    HorizontalShift best;
    best.difference = std::numeric_limits<double>::infinity();
    for (int s = minShift; s <= maxShift; ++s) {
        const double d = MeanDifference(a, b, before.width, rows, s);
        if (d < best.difference) {
            best.difference = d;
            best.shift = s;
        }
    }
    best.unshiftedDifference = MeanDifference(a, b, before.width, rows, 0);
    return best;
}

int MedianBandShift(const RgbImage& before, const RgbImage& after, int bands, int bandRows,
                    int minShift, int maxShift) {
    std::vector<int> shifts;
    for (int band = 0; band < bands; ++band) {
        const int top = (band + 1) * before.height / (bands + 1) - bandRows / 2;
        shifts.push_back(
            EstimateHorizontalShift(before, after, top, bandRows, minShift, maxShift).shift);
    }
    std::sort(shifts.begin(), shifts.end());
    return shifts.empty() ? 0 : shifts[shifts.size() / 2];
}

std::vector<double> BlockResiduals(const RgbImage& before, const RgbImage& after, int shift,
                                   int block) {
    const int columns = after.width / block, bands = after.height / block;
    std::vector<double> out(static_cast<size_t>(columns) * bands, -1.0);
    for (int by = 0; by < bands; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const int x0 = bx * block;
            if (x0 + shift < 0 || x0 + block + shift > before.width) continue;
            double sum = 0;
            for (int y = by * block; y < (by + 1) * block; ++y)
                for (int x = x0; x < x0 + block; ++x)
                    sum +=
                        std::fabs(Luminance(after.At(x, y)) - Luminance(before.At(x + shift, y)));
            out[static_cast<size_t>(by) * columns + bx] = sum / (block * block);
        }
    return out;
}

} // namespace e2e
