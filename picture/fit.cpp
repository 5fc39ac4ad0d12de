// The layout arithmetic and the separable resampler behind FitPhoto.
#include "picture/fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "picture/image_size.h"

namespace picture {

namespace {

// Copies no narrower than this many texels: a very tall photo is cropped
// rather than repeated into slivers.
constexpr int32_t MinCopyTexels = 16;

// Catmull-Rom: interpolating (a sample lands on itself), support 2.
float CatmullRom(float x) {
    x = std::fabs(x);
    if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Folds p into [lo, hi) as a mirror would: the strip beyond a copy's edge is
// the neighbouring copy, mirrored, and beyond the photo's top and bottom edges
// GL clamps to the edge texels.
double Reflect(double p, double lo, double hi) {
    const double span = hi - lo;
    double q = std::fmod(p - lo, 2.0 * span);
    if (q < 0) q += 2.0 * span;
    return lo + (q < span ? q : 2.0 * span - q);
}

// The filter taps of one output axis: for output i, count[i] source indices
// and their normalised weights, starting at start[i].
struct Taps {
    std::vector<int32_t> start, count, index;
    std::vector<float> weight;
};

// centre(i) is output i's centre in source pixels; scale the source pixels
// per output pixel; lo … hi the source span the copies show; size the source
// axis's length, indices stay within it.
template <typename Centre>
Taps MakeTaps(int32_t outputs, const Centre& centre, double scale, double lo, double hi,
              int32_t size) {
    Taps taps;
    const double widen = std::max(1.0, scale);
    const double radius = 2.0 * widen;
    taps.start.resize(size_t(outputs));
    taps.count.resize(size_t(outputs));
    for (int32_t i = 0; i < outputs; ++i) {
        const double u = centre(i);
        const int32_t first = static_cast<int32_t>(std::floor(u - radius));
        const int32_t last = static_cast<int32_t>(std::ceil(u + radius));
        const size_t begin = taps.index.size();
        float sum = 0.0f;
        for (int32_t j = first; j <= last; ++j) {
            const float w = CatmullRom(static_cast<float>((j + 0.5 - u) / widen));
            if (w == 0.0f) continue;
            const double p = Reflect(j + 0.5, lo, hi);
            const int32_t at = std::clamp(static_cast<int32_t>(std::floor(p)), 0, size - 1);
            taps.index.push_back(at);
            taps.weight.push_back(w);
            sum += w;
        }
        for (size_t k = begin; k < taps.weight.size(); ++k)
            taps.weight[k] /= sum;
        taps.start[size_t(i)] = static_cast<int32_t>(begin);
        taps.count[size_t(i)] = static_cast<int32_t>(taps.weight.size() - begin);
    }
    return taps;
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

} // namespace

int32_t NearestPowerOfTwo(double n, int32_t limit) {
    int32_t cap = 1;
    while (cap <= limit / 2)
        cap *= 2;
    if (!(n > 1.0)) return 1;
    const double exponent = std::floor(std::log2(n) + 0.5);
    if (exponent >= 30 || std::ldexp(1.0, int(exponent)) >= cap) return cap;
    return int32_t(1) << int(exponent);
}

void TextureSizeFor(int32_t screenWidth, int32_t screenHeight, int32_t maxTextureSize,
                    int32_t* width, int32_t* height) {
    const int32_t limit = std::max(maxTextureSize, MinTextureSide);
    *width = NearestPowerOfTwo(double(ScreensPerTexture) * screenWidth, limit);
    *height = NearestPowerOfTwo(double(screenHeight), limit);
}

FitPlan PlanFit(int32_t photoWidth, int32_t photoHeight, int32_t screenWidth, int32_t screenHeight,
                int32_t maxTextureSize) {
    if (photoWidth <= 0 || photoHeight <= 0 || screenWidth <= 0 || screenHeight <= 0)
        throw std::invalid_argument("PlanFit: sizes must be positive");
    FitPlan plan;
    TextureSizeFor(screenWidth, screenHeight, maxTextureSize, &plan.textureWidth,
                   &plan.textureHeight);
    // The whole strip is seen at this proportion (width over height).
    const double strip = double(ScreensPerTexture) * screenWidth / screenHeight;
    const double photo = double(photoWidth) / photoHeight;
    const int32_t maxCopies = std::max(2, plan.textureWidth / MinCopyTexels / 2 * 2);
    // Of the two even counts around strip / photo, the one that crops less.
    const double ideal = strip / photo;
    int32_t below = std::clamp(static_cast<int32_t>(std::floor(ideal / 2)) * 2, 2, maxCopies);
    int32_t above = std::min(below + 2, maxCopies);
    const auto cropFactor = [&](int32_t n) { return std::fabs(std::log(strip / n / photo)); };
    plan.copies = cropFactor(above) < cropFactor(below) ? above : below;

    const double copy = strip / plan.copies; // the proportion each copy is shown at
    if (photo > copy) {
        plan.cropHeight = photoHeight;
        plan.cropWidth = photoHeight * copy;
    } else {
        plan.cropWidth = photoWidth;
        plan.cropHeight = photoWidth / copy;
    }
    plan.cropX = (photoWidth - plan.cropWidth) / 2;
    plan.cropY = (photoHeight - plan.cropHeight) / 2;
    return plan;
}

int32_t MinimumDecodeSide(int32_t screenWidth, int32_t screenHeight, int32_t maxTextureSize) {
    int32_t width = 0, height = 0;
    TextureSizeFor(screenWidth, screenHeight, maxTextureSize, &width, &height);
    // Texels per photo pixel across a copy, relative to those down it: the
    // same for any number of copies. The crop's height must cover the finer.
    const double across =
        double(width) * screenHeight / (double(ScreensPerTexture) * screenWidth * height);
    return static_cast<int32_t>(std::ceil(height * std::max(1.0, across)));
}

TextureImage FitPhoto(const Image& photo, const FitPlan& plan) {
    const int32_t tw = plan.textureWidth, th = plan.textureHeight;
    const int32_t n = plan.copies;
    // Columns the copies show; the vertical pass filters only those.
    const int32_t col0 =
        std::clamp(static_cast<int32_t>(std::floor(plan.cropX)), 0, photo.width - 1);
    const int32_t col1 = std::clamp(static_cast<int32_t>(std::ceil(plan.cropX + plan.cropWidth)),
                                    col0 + 1, photo.width);
    const int32_t cols = col1 - col0;

    const Taps down = MakeTaps(
        th, [&](int32_t y) { return plan.cropY + (y + 0.5) * plan.cropHeight / th; },
        plan.cropHeight / th, plan.cropY, plan.cropY + plan.cropHeight, photo.height);
    // Texture column x lies in copy k at fraction f of its width; odd copies
    // run backwards, so the strip is continuous at every copy's edge and at the wrap.
    const Taps across = MakeTaps(
        tw,
        [&](int32_t x) {
            const double t = (x + 0.5) * n / tw;
            const double k = std::floor(t);
            double f = t - k;
            if (static_cast<int64_t>(k) % 2 == 1) f = 1.0 - f;
            return plan.cropX + f * plan.cropWidth - col0;
        },
        plan.cropWidth * n / tw, plan.cropX - col0, plan.cropX + plan.cropWidth - col0, cols);

    size_t middleBytes = 0, outBytes = 0;
    if (!platform::ImageSize(uint64_t(cols), uint64_t(th), 4, middleBytes) ||
        !platform::ImageSize(uint64_t(tw), uint64_t(th), 4, outBytes))
        throw std::length_error("texture too large");

    // Vertical pass: th rows of the shown columns, top row first.
    std::vector<uint8_t> middle(middleBytes);
    std::vector<float> sum(size_t(cols) * 4);
    for (int32_t y = 0; y < th; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const int32_t s = down.start[size_t(y)];
        for (int32_t k = 0; k < down.count[size_t(y)]; ++k) {
            const float w = down.weight[size_t(s + k)];
            const uint8_t* src = photo.Row(down.index[size_t(s + k)]) + size_t(col0) * 4;
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += w * src[i];
        }
        uint8_t* dst = middle.data() + size_t(y) * size_t(cols) * 4;
        for (size_t i = 0; i < sum.size(); ++i)
            dst[i] = ToByte(sum[i]);
    }

    // Horizontal pass into the texture, bottom row first.
    TextureImage out;
    out.width = tw;
    out.height = th;
    out.rgba.reset(new uint8_t[outBytes]);
    for (int32_t y = 0; y < th; ++y) {
        const uint8_t* src = middle.data() + size_t(y) * size_t(cols) * 4;
        uint8_t* dst = out.rgba.get() + size_t(th - 1 - y) * size_t(tw) * 4;
        for (int32_t x = 0; x < tw; ++x, dst += 4) {
            float r = 0, g = 0, b = 0, a = 0;
            const int32_t s = across.start[size_t(x)];
            for (int32_t k = 0; k < across.count[size_t(x)]; ++k) {
                const float w = across.weight[size_t(s + k)];
                const uint8_t* p = src + size_t(across.index[size_t(s + k)]) * 4;
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                a += w * p[3];
            }
            dst[0] = ToByte(r);
            dst[1] = ToByte(g);
            dst[2] = ToByte(b);
            dst[3] = ToByte(a);
        }
    }
    return out;
}

} // namespace picture
