// SPDX-License-Identifier: MIT
// The layout arithmetic and the separable resampler behind FitPhoto.
#include "picture/fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// Folds p into [lo, hi) as a mirror would: the strip beyond a mirrored copy's
// edge is the neighbouring copy, mirrored; the ends of copies that fade lie
// where their share is nearly nothing, and the fold keeps the filter's last
// taps inside the crop; beyond the photo's top and bottom edges GL clamps to
// the edge texels.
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

// One place in the source an output texel shows, and its share of the texel:
// 1, or the two sides of a cross-fade.
struct Sample {
    double centre = 0;
    float share = 1.0f;
};

// samples(i, s) writes the places output i shows (its centres in source
// pixels) into s[0], s[1] and returns how many; scale the source pixels per
// output pixel; lo … hi the source span the copies show; size the source
// axis's length, indices stay within it.
template <typename Samples>
Taps MakeTaps(int32_t outputs, const Samples& samples, double scale, double lo, double hi,
              int32_t size) {
    Taps taps;
    const double widen = std::max(1.0, scale);
    const double radius = 2.0 * widen;
    taps.start.resize(size_t(outputs));
    taps.count.resize(size_t(outputs));
    for (int32_t i = 0; i < outputs; ++i) {
        Sample places[2];
        const int count = samples(i, places);
        const size_t begin = taps.index.size();
        for (int s = 0; s < count; ++s) {
            const double u = places[s].centre;
            const int32_t first = static_cast<int32_t>(std::floor(u - radius));
            const int32_t last = static_cast<int32_t>(std::ceil(u + radius));
            const size_t from = taps.index.size();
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
            for (size_t k = from; k < taps.weight.size(); ++k)
                taps.weight[k] = taps.weight[k] / sum * places[s].share;
        }
        taps.start[size_t(i)] = static_cast<int32_t>(begin);
        taps.count[size_t(i)] = static_cast<int32_t>(taps.weight.size() - begin);
    }
    return taps;
}

// The share of the later copy at fraction g of a cross-fade band: rises from
// 0 to 1 with a level start and end, so the band's edges show no kink.
double FadeShare(double g) {
    return g * g * (3.0 - 2.0 * g);
}

// At most this many threads share a fit: rows are independent, and start-up
// waits for the texture.
constexpr unsigned MaxWorkers = 8;

// Runs work(worker, first, last) over rows 0 … rows - 1 cut into one band per
// worker (worker 0 on this thread), and returns when all are done. Should a
// thread not start, this thread does its band.
template <typename Work> void ForBands(int32_t rows, unsigned workers, const Work& work) {
    const auto band = [&](unsigned i, int32_t& first, int32_t& last) {
        first = int32_t(int64_t(rows) * i / workers);
        last = int32_t(int64_t(rows) * (i + 1) / workers);
    };
    std::vector<std::thread> threads;
    std::vector<unsigned> left;
    for (unsigned i = 1; i < workers; ++i) {
        int32_t first = 0, last = 0;
        band(i, first, last);
        try {
            threads.emplace_back(work, i, first, last);
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    int32_t first = 0, last = 0;
    band(0, first, last);
    work(0u, first, last);
    for (unsigned i : left) {
        band(i, first, last);
        work(i, first, last);
    }
    for (std::thread& t : threads)
        t.join();
}

// Worker threads for a job of rows rows: enough rows for each to be worth a thread.
unsigned WorkersFor(int32_t rows) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(std::min(cores, MaxWorkers), 1u, std::max(1u, unsigned(rows / 64)));
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lrint(std::clamp(v, 0.0f, 255.0f)));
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

double CopyTexels(const FitPlan& plan) {
    return plan.textureWidth / (plan.copies * (1.0 - plan.band));
}

FitPlan PlanFit(int32_t photoWidth, int32_t photoHeight, int32_t screenWidth, int32_t screenHeight,
                int32_t maxTextureSize, Join join) {
    if (photoWidth <= 0 || photoHeight <= 0 || screenWidth <= 0 || screenHeight <= 0)
        throw std::invalid_argument("PlanFit: sizes must be positive");
    FitPlan plan;
    plan.join = join;
    TextureSizeFor(screenWidth, screenHeight, maxTextureSize, &plan.textureWidth,
                   &plan.textureHeight);
    // The whole strip is seen at this proportion (width over height).
    const double strip = double(ScreensPerTexture) * screenWidth / screenHeight;
    const double photo = double(photoWidth) / photoHeight;
    // Copies that fade overlap by the band: n of them at proportion c fill a
    // strip of n × c × (1 - band). Mirrored copies go in pairs.
    plan.band = join == Join::Fade ? FadeBand : 0.0;
    const int32_t step = join == Join::Fade ? 1 : 2;
    const double overlap = 1.0 - plan.band;
    const int32_t maxCopies = std::max(step, plan.textureWidth / MinCopyTexels / step * step);
    // Of the two counts around the ideal one, the one that crops less.
    const double ideal = strip / (photo * overlap);
    int32_t below =
        std::clamp(static_cast<int32_t>(std::floor(ideal / step)) * step, step, maxCopies);
    int32_t above = std::min(below + step, maxCopies);
    const auto cropFactor = [&](int32_t n) {
        return std::fabs(std::log(strip / (n * overlap) / photo));
    };
    plan.copies = cropFactor(above) < cropFactor(below) ? above : below;

    // The proportion each copy is shown at.
    const double copy = strip / (plan.copies * overlap);
    // Within the photo even where the two proportions differ by a rounding:
    // a crop a hair taller than the photo would start a hair above it.
    if (photo > copy) {
        plan.cropHeight = photoHeight;
        plan.cropWidth = std::min<double>(photoWidth, photoHeight * copy);
    } else {
        plan.cropWidth = photoWidth;
        plan.cropHeight = std::min<double>(photoHeight, photoWidth / copy);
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

namespace {

// Averages blocks of bx × by pixels of the photo's columns x0 … x1 - 1 and rows
// y0 … y1 - 1 (the last blocks may be smaller): a cheap exact area reduction
// that leaves the filter less than a factor of two to do.
Image BoxReduce(const Image& photo, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t bx,
                int32_t by) {
    Image out;
    out.width = (x1 - x0 + bx - 1) / bx;
    out.height = (y1 - y0 + by - 1) / by;
    size_t bytes = 0;
    if (!picture::ImageSize(uint64_t(out.width), uint64_t(out.height), 4, bytes))
        throw std::length_error("picture too large");
    out.rgba.reset(new uint8_t[bytes]);
    const unsigned workers = WorkersFor(out.height);
    std::vector<std::vector<uint32_t>> sums(workers, std::vector<uint32_t>(size_t(out.width) * 4));
    ForBands(out.height, workers, [&](unsigned worker, int32_t firstRow, int32_t lastRow) {
        std::vector<uint32_t>& sum = sums[worker];
        for (int32_t oy = firstRow; oy < lastRow; ++oy) {
            std::fill(sum.begin(), sum.end(), 0u);
            const int32_t top = y0 + oy * by, bottom = std::min(top + by, y1);
            for (int32_t y = top; y < bottom; ++y) {
                const uint8_t* src = photo.Row(y) + size_t(x0) * 4;
                for (int32_t ox = 0; ox < out.width; ++ox) {
                    uint32_t* acc = &sum[size_t(ox) * 4];
                    const int32_t n = std::min(bx, x1 - x0 - ox * bx);
                    for (int32_t k = 0; k < n; ++k, src += 4) {
                        acc[0] += src[0];
                        acc[1] += src[1];
                        acc[2] += src[2];
                        acc[3] += src[3];
                    }
                }
            }
            uint8_t* dst = out.Row(oy);
            const uint32_t rows = uint32_t(bottom - top);
            for (int32_t ox = 0; ox < out.width; ++ox) {
                const uint32_t area = rows * uint32_t(std::min(bx, x1 - x0 - ox * bx));
                for (int c = 0; c < 4; ++c)
                    dst[ox * 4 + c] = uint8_t((sum[size_t(ox) * 4 + c] + area / 2) / area);
            }
        }
    });
    return out;
}

// The filter proper: the plan's crop of source (whose column 0 is photo column
// col0) to the texture.
TextureImage Resample(const Image& source, const FitPlan& plan, double cropX, double cropY,
                      double cropWidth, double cropHeight) {
    const int32_t tw = plan.textureWidth, th = plan.textureHeight;
    const int32_t n = plan.copies;
    // Columns the copies show; the vertical pass filters only those.
    const int32_t col0 = std::clamp(static_cast<int32_t>(std::floor(cropX)), 0, source.width - 1);
    const int32_t col1 =
        std::clamp(static_cast<int32_t>(std::ceil(cropX + cropWidth)), col0 + 1, source.width);
    const int32_t cols = col1 - col0;

    const Taps down = MakeTaps(
        th,
        [&](int32_t y, Sample* s) {
            s[0].centre = cropY + (y + 0.5) * cropHeight / th;
            return 1;
        },
        cropHeight / th, cropY, cropY + cropHeight, source.height);
    // Source pixels per texel across a copy.
    const double scale = cropWidth * n * (1.0 - plan.band) / tw;
    const auto column = [&](double f) { return cropX + f * cropWidth - col0; };
    Taps across;
    if (plan.join == Join::Mirror) {
        // Texture column x lies in copy k at fraction f of its width; odd copies
        // run backwards, so the strip is continuous at every copy's edge and at the wrap.
        across = MakeTaps(
            tw,
            [&](int32_t x, Sample* s) {
                const double t = (x + 0.5) * n / tw;
                const double k = std::floor(t);
                double f = t - k;
                if (static_cast<int64_t>(k) % 2 == 1) f = 1.0 - f;
                s[0].centre = column(f);
                return 1;
            },
            scale, cropX - col0, cropX + cropWidth - col0, cols);
    } else {
        // Copy k starts at column k × tw / n and is CopyTexels wide, so its first
        // band lies under the end of copy k - 1 (copy n - 1 for the first: the
        // wrap). There the end of the one dissolves into the start of the other.
        const double pitch = double(tw) / n, copyTexels = CopyTexels(plan);
        const double band = plan.band;
        across = MakeTaps(
            tw,
            [&](int32_t x, Sample* s) {
                const double t = (x + 0.5) / pitch;
                const double f = (t - std::floor(t)) * pitch / copyTexels; // in copy k
                if (f >= band) {
                    s[0].centre = column(f);
                    return 1;
                }
                const double later = FadeShare(f / band);
                s[0].centre = column(f + 1.0 - band); // in copy k - 1
                s[0].share = static_cast<float>(1.0 - later);
                s[1].centre = column(f);
                s[1].share = static_cast<float>(later);
                return 2;
            },
            scale, cropX - col0, cropX + cropWidth - col0, cols);
    }

    size_t outBytes = 0;
    if (!picture::ImageSize(uint64_t(tw), uint64_t(th), 4, outBytes))
        throw std::length_error("texture too large");
    TextureImage out;
    out.width = tw;
    out.height = th;
    out.rgba.reset(new uint8_t[outBytes]);

    // Row by row (top first): the vertical filter over the shown columns into
    // one row of floats, then the horizontal filter from it into the texture,
    // bottom row first.
    const unsigned workers = WorkersFor(th);
    std::vector<std::vector<float>> rows(workers, std::vector<float>(size_t(cols) * 4));
    ForBands(th, workers, [&](unsigned worker, int32_t firstRow, int32_t lastRow) {
        std::vector<float>& row = rows[worker];
        for (int32_t y = firstRow; y < lastRow; ++y) {
            std::fill(row.begin(), row.end(), 0.0f);
            const int32_t first = down.start[size_t(y)];
            for (int32_t k = 0; k < down.count[size_t(y)]; ++k) {
                const float w = down.weight[size_t(first) + size_t(k)];
                const uint8_t* src =
                    source.Row(down.index[size_t(first) + size_t(k)]) + size_t(col0) * 4;
                float* acc = row.data();
                const size_t count = row.size();
                for (size_t i = 0; i < count; ++i)
                    acc[i] += w * float(src[i]);
            }
            uint8_t* dst = out.rgba.get() + size_t(th - 1 - y) * size_t(tw) * 4;
            for (int32_t x = 0; x < tw; ++x, dst += 4) {
                float acc[4] = {0, 0, 0, 0};
                const int32_t s = across.start[size_t(x)];
                const int32_t* index = &across.index[size_t(s)];
                const float* weight = &across.weight[size_t(s)];
                for (int32_t k = 0; k < across.count[size_t(x)]; ++k) {
                    const float w = weight[k];
                    const float* p = &row[size_t(index[k]) * 4];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += w * p[c];
                }
                for (int c = 0; c < 4; ++c)
                    dst[c] = ToByte(acc[c]);
            }
        }
    });
    return out;
}

} // namespace

TextureImage FitPhoto(const Image& photo, const FitPlan& plan) {
    // Photo pixels per texel on each axis; whole factors of it are averaged
    // away first, in blocks.
    const int32_t bx = std::max(1, static_cast<int32_t>(plan.cropWidth * plan.copies *
                                                        (1.0 - plan.band) / plan.textureWidth));
    const int32_t by = std::max(1, static_cast<int32_t>(plan.cropHeight / plan.textureHeight));
    if (bx == 1 && by == 1)
        return Resample(photo, plan, plan.cropX, plan.cropY, plan.cropWidth, plan.cropHeight);
    const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(plan.cropX)), 0, photo.width - 1);
    const int32_t x1 = std::clamp(static_cast<int32_t>(std::ceil(plan.cropX + plan.cropWidth)),
                                  x0 + 1, photo.width);
    const int32_t y0 =
        std::clamp(static_cast<int32_t>(std::floor(plan.cropY)), 0, photo.height - 1);
    const int32_t y1 = std::clamp(static_cast<int32_t>(std::ceil(plan.cropY + plan.cropHeight)),
                                  y0 + 1, photo.height);
    const Image reduced = BoxReduce(photo, x0, x1, y0, y1, bx, by);
    return Resample(reduced, plan, (plan.cropX - x0) / bx, (plan.cropY - y0) / by,
                    plan.cropWidth / bx, plan.cropHeight / by);
}

} // namespace picture
