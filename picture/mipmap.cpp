// SPDX-License-Identifier: MIT
// A box-filtered mipmap chain of RGBA texture images.
#include "picture/mipmap.h"

#include <cstddef>
#include <new>
#include <utility>

#include "picture/image_size.h"

namespace picture {

namespace {

TextureImage HalfSize(const TextureImage& from) {
    TextureImage to;
    to.width = from.width > 1 ? from.width / 2 : 1;
    to.height = from.height > 1 ? from.height / 2 : 1;
    size_t bytes = 0;
    // Never fails for half of an image that exists; both sides are at least 1.
    if (!ImageSize(uint64_t(to.width), uint64_t(to.height), 4, bytes) || bytes == 0)
        throw std::bad_alloc();
    to.rgba.reset(new uint8_t[bytes]);
    // Each output texel covers sx × sy input texels (1 on a side already 1).
    const size_t sx = from.width > 1 ? 2 : 1, sy = from.height > 1 ? 2 : 1;
    const size_t inRow = size_t(from.width) * 4;
    // With one input row (sy 1) b is a again: every texel counts twice, and
    // the divisor is always twice the texels across.
    const uint32_t terms = uint32_t(2 * sx);
    for (int32_t y = 0; y < to.height; ++y) {
        const uint8_t* a = from.rgba.get() + size_t(y) * sy * inRow;
        const uint8_t* b = a + (sy - 1) * inRow;
        uint8_t* out = to.rgba.get() + size_t(y) * to.width * 4;
        for (int32_t x = 0; x < to.width; ++x, a += 4 * sx, b += 4 * sx, out += 4) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = uint32_t(a[c]) + b[c];
                if (sx == 2) sum += uint32_t(a[4 + c]) + b[4 + c];
                out[c] = static_cast<uint8_t>((sum + terms / 2) / terms);
            }
        }
    }
    return to;
}

} // namespace

std::vector<TextureImage> MipmapChain(TextureImage&& base) {
    std::vector<TextureImage> levels;
    if (base.width <= 0 || base.height <= 0 || !base.rgba) return levels;
    levels.push_back(std::move(base));
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(HalfSize(levels.back()));
    return levels;
}

} // namespace picture
