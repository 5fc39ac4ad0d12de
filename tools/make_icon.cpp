// SPDX-License-Identifier: MIT
// Draws vesk's icon from its default picture: the square of the panorama around the setting
// sun, as the screen shows it, with two rings of ripples on the water and rounded corners,
// written as RGBA PNGs for the hicolor icon theme. The same picture gives the same bytes.
//
//   make_icon PICTURE.bmp OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/SIZExSIZE/apps/vesk.png)

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "picture/image.h"

namespace {

// The program shows a third of the picture's width across a 16:9 screen and its whole height
// down it, so a texel is 4/3 as wide on the screen as it is high: a square on the screen is
// three quarters of the picture's height wide.
constexpr double ScreenTexelAspect = 4.0 / 3.0;
// Corner radius of the rounded square, in icon widths.
constexpr double CornerRadius = 0.16;
// The rings: their centre and their half-widths in icon widths (half-heights a third of
// that, as a ring on a lake seen from the shore), and their line width.
constexpr double RingCentreX = 0.5, RingCentreY = 0.76;
constexpr double RingRadii[] = {0.13, 0.26};
constexpr double RingFlatten = 1.0 / 3.0;
constexpr double RingLine = 0.012;
// Below this many pixels a ring would be a smudge: the smallest icons show the picture only.
constexpr int RingMinSize = 32;

struct Linear {
    double r = 0, g = 0, b = 0;
};

double ToLinear(uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
uint8_t ToSrgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(s * 255));
}

// The column of the sun: the brightest pixel in the upper half, where the sky is.
int32_t SunColumn(const picture::Image& pic) {
    int32_t best = 0, bestX = 0;
    for (int32_t y = 0; y < pic.height / 2; ++y) {
        const uint8_t* row = pic.Row(y);
        for (int32_t x = 0; x < pic.width; ++x) {
            const int32_t sum = row[4 * x] + row[4 * x + 1] + row[4 * x + 2];
            if (sum > best) {
                best = sum;
                bestX = x;
            }
        }
    }
    return bestX;
}

// Coverage of the pixel at (x, y) of a size × size icon by the rounded square, 4 × 4 samples.
double Coverage(int x, int y, int size) {
    const double r = CornerRadius * size;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            const double dx = std::max({r - px, px - (size - r), 0.0});
            const double dy = std::max({r - py, py - (size - r), 0.0});
            inside += dx * dx + dy * dy <= r * r;
        }
    return inside / 16.0;
}

// How much of a ring line covers the icon point (u, v), both in icon widths: 1 on the line,
// falling to 0 one line width away.
double Rings(double u, double v, int size) {
    if (size < RingMinSize) return 0;
    double most = 0;
    for (double radius : RingRadii) {
        const double dx = (u - RingCentreX) / radius;
        const double dy = (v - RingCentreY) / (radius * RingFlatten);
        const double away = std::abs(std::sqrt(dx * dx + dy * dy) - 1) * radius * RingFlatten;
        most = std::max(most, 1 - std::min(1.0, away / RingLine));
    }
    return most;
}

// The icon at `size` pixels: each pixel the mean, in linear light, of the texels whose
// centres fall in it, over a screen-square window of the picture centred on the sun.
std::vector<uint8_t> DrawIcon(const picture::Image& pic, int size) {
    const double windowWidth = pic.height / ScreenTexelAspect;
    const double left = SunColumn(pic) + 0.5 - windowWidth / 2;
    const double texelsX = windowWidth / size, texelsY = static_cast<double>(pic.height) / size;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const int32_t y0 = static_cast<int32_t>(std::ceil(y * texelsY - 0.5));
        const int32_t y1 = static_cast<int32_t>(std::ceil((y + 1) * texelsY - 0.5));
        for (int x = 0; x < size; ++x) {
            const int32_t x0 = static_cast<int32_t>(std::ceil(left + x * texelsX - 0.5));
            const int32_t x1 = static_cast<int32_t>(std::ceil(left + (x + 1) * texelsX - 0.5));
            Linear sum;
            for (int32_t ty = y0; ty < y1; ++ty) {
                const uint8_t* row = pic.Row(std::clamp(ty, 0, pic.height - 1));
                for (int32_t tx = x0; tx < x1; ++tx) {
                    // The panorama wraps: its right edge continues its left.
                    const int32_t wx = ((tx % pic.width) + pic.width) % pic.width;
                    sum.r += ToLinear(row[4 * wx]);
                    sum.g += ToLinear(row[4 * wx + 1]);
                    sum.b += ToLinear(row[4 * wx + 2]);
                }
            }
            const double n = std::max(1, (y1 - y0) * (x1 - x0));
            // The rings lighten the water halfway to white.
            const double ring = 0.5 * Rings((x + 0.5) / size, (y + 0.5) / size, size);
            uint8_t* out = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            out[0] = ToSrgb(sum.r / n + (1 - sum.r / n) * ring);
            out[1] = ToSrgb(sum.g / n + (1 - sum.g / n) * ring);
            out[2] = ToSrgb(sum.b / n + (1 - sum.b / n) * ring);
            out[3] = static_cast<uint8_t>(std::lround(Coverage(x, y, size) * 255));
        }
    }
    return rgba;
}

bool WritePng(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "make_icon: %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PICTURE.bmp OUTPUT_DIR SIZE...\n", argv[0]);
        return 2;
    }
    try {
        const picture::Image pic = picture::LoadBitmapFile(argv[1]);
        for (int i = 3; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 16 || size > 1024) {
                std::fprintf(stderr, "make_icon: sizes must be 16 ... 1024 pixels, not %s\n",
                             argv[i]);
                return 2;
            }
            const std::string side = std::to_string(size);
            const std::filesystem::path dir =
                std::filesystem::path(argv[2]) / (side + "x" + side) / "apps";
            std::filesystem::create_directories(dir);
            if (!WritePng((dir / "vesk.png").string(), size, DrawIcon(pic, size))) return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
