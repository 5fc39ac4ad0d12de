// SPDX-License-Identifier: MIT
// A box-filtered mipmap chain of RGBA texture images, texel for texel the one
// GLU builds.
#include "picture/mipmap.h"

#include <cstddef>
#include <new>
#include <utility>

#include "picture/image_size.h"

namespace picture {

namespace {

// GLU's box filter, as gluBuild2DMipmaps gives it through Mesa's libGLU (read
// back texel for texel): a 2 × 2 block is its mean rounded to nearest, halves
// up, (sum + 2) / 4; a pair, where a side is already 1, is its mean rounded
// down, (a + b) / 2. The first picture's mipmaps are GLU's and a slideshow's
// next picture's are these: they must not differ.
TextureImage HalfSize(const TextureImage& from) {
    TextureImage to;
    to.width = from.width > 1 ? from.width / 2 : 1;
    to.height = from.height > 1 ? from.height / 2 : 1;
    size_t bytes = 0;
    // Never fails for half of an image that exists; both sides are at least 1.
    if (!ImageSize(uint64_t(to.width), uint64_t(to.height), 4, bytes) || bytes == 0)
        throw std::bad_alloc();
    to.rgba.reset(new uint8_t[bytes]);
    const size_t inRow = size_t(from.width) * 4;
    const size_t outBytesPerRow = size_t(to.width) * 4;
    if (from.width > 1 && from.height > 1) {
        for (int32_t y = 0; y < to.height; ++y) {
            const uint8_t* a = from.rgba.get() + size_t(y) * 2 * inRow;
            const uint8_t* b = a + inRow;
            uint8_t* out = to.rgba.get() + size_t(y) * outBytesPerRow;
            for (size_t i = 0; i < outBytesPerRow; ++i) {
                const size_t at = (i / 4) * 8 + i % 4; // the block's left texel, this channel
                out[i] = static_cast<uint8_t>(
                    (uint32_t(a[at]) + a[at + 4] + b[at] + b[at + 4] + 2) >> 2);
            }
        }
    } else if (from.width > 1) { // one row: neighbouring texels pair up
        const uint8_t* a = from.rgba.get();
        uint8_t* out = to.rgba.get();
        for (size_t i = 0; i < outBytesPerRow; ++i) {
            const size_t at = (i / 4) * 8 + i % 4;
            out[i] = static_cast<uint8_t>((uint32_t(a[at]) + a[at + 4]) >> 1);
        }
    } else { // one column: neighbouring rows pair up
        for (int32_t y = 0; y < to.height; ++y) {
            const uint8_t* a = from.rgba.get() + size_t(y) * 2 * inRow;
            const uint8_t* b = a + inRow;
            uint8_t* out = to.rgba.get() + size_t(y) * 4;
            for (size_t c = 0; c < 4; ++c)
                out[c] = static_cast<uint8_t>((uint32_t(a[c]) + b[c]) >> 1);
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
