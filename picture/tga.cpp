// SPDX-License-Identifier: MIT
// The TGA reader. Pixels are stored blue, green, red (alpha), rows from the
// bottom unless descriptor bit 5 says top, columns from the left unless bit 4
// says right; each lands whole at its upright place in the picture.
#include "picture/tga.h"

#include <cstring>

namespace picture {

namespace {

constexpr uint8_t RightToLeft = 0x10;
constexpr uint8_t TopToBottom = 0x20;
constexpr uint8_t Reserved = 0xC0;
constexpr uint8_t AlphaBits = 0x0F;

} // namespace

bool IsTgaHeader(const uint8_t* h) {
    const unsigned bits = h[16], alpha = h[17] & AlphaBits;
    const unsigned width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    return h[1] == 0 && h[2] == TgaTrueColour && (bits == 24 || bits == 32) && width > 0 &&
           height > 0 && (h[17] & Reserved) == 0 && (alpha == 0 || (alpha == 8 && bits == 32));
}

Image DecodeTga(const uint8_t* data, size_t size, const std::string& name) {
    auto fail = [&name](const std::string& what) { throw ImageError(name + ": " + what); };
    if (size < TgaHeaderSize) fail("not a TGA file (too short)");
    if (!IsTgaHeader(data)) fail("not an uncompressed 24- or 32-bit true-colour TGA file");
    const uint64_t width = data[12] | data[13] << 8, height = data[14] | data[15] << 8;
    const size_t b = data[16] / 8;
    const size_t start = TgaHeaderSize + data[0]; // after the image-ID field
    size_t stored = 0, bytes = 0;
    // At most 65535 × 65535 × 4 bytes: both fit, but the cap still applies.
    ImageSize(width, height, b, stored);
    ImageSize(width, height, 4, bytes);
    if (width * height > MaxPicturePixels)
        fail("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
             " pixels)");
    if (size < start || size - start < stored)
        fail("truncated pixel data (needs " + std::to_string(stored) + " bytes, holds " +
             std::to_string(size < start ? 0 : size - start) + ")");

    Image out;
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.rgba.reset(new uint8_t[bytes]);
    const bool fromTop = data[17] & TopToBottom, fromRight = data[17] & RightToLeft;
    const uint8_t* in = data + start;
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* row = out.Row(static_cast<int32_t>(fromTop ? y : height - 1 - y));
        for (uint64_t x = 0; x < width; ++x, in += b) {
            const unsigned a = b == 4 ? in[3] : 255;
            const uint8_t rgba[4] = {uint8_t((in[2] * a + 127) / 255),
                                     uint8_t((in[1] * a + 127) / 255),
                                     uint8_t((in[0] * a + 127) / 255), 255};
            std::memcpy(row + (fromRight ? width - 1 - x : x) * 4, rgba, 4);
        }
    }
    return out;
}

} // namespace picture
