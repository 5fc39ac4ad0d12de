// SPDX-License-Identifier: MIT
// The TGA reader. Pixels are stored blue, green, red (alpha) little-endian,
// rows from the bottom unless descriptor bit 5 says top, columns from the left
// unless bit 4 says right; each lands whole at its upright place in the
// picture. Run-length data are first expanded to the plain stored form (a
// packet may run on from one row into the next).
#include "picture/tga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/alpha.h"

namespace picture {

namespace {

constexpr uint8_t ColourMapped = 1, TrueColour = 2, Grey = 3;
constexpr uint8_t RunLength = 8; // added to the image type
constexpr uint8_t RightToLeft = 0x10;
constexpr uint8_t TopToBottom = 0x20;
constexpr uint8_t Reserved = 0xC0;
constexpr uint8_t AlphaBits = 0x0F;
// A run-length packet is at least two bytes and covers at most 128 pixels.
constexpr uint64_t MaxPixelsPerPacketByte = 64;

struct Header {
    unsigned idLength, mapType, imageType, mapFirst, mapLength, mapBits;
    unsigned width, height, bits, descriptor;
};

Header Read(const uint8_t* h) {
    auto u16 = [h](int at) { return unsigned(h[at]) | unsigned(h[at + 1]) << 8; };
    return {h[0], h[1], h[2], u16(3), u16(5), h[7], u16(12), u16(14), h[16], h[17]};
}

bool IsEntryBits(unsigned bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The alpha bits a pixel (or a colour-map entry) of this depth may declare.
bool AlphaFits(unsigned bits, unsigned alpha, bool grey) {
    if (alpha == 0) return true;
    if (grey) return bits == 16 && alpha == 8;
    return (bits == 32 && alpha == 8) || ((bits == 15 || bits == 16) && alpha == 1);
}

// Blue, green, red, alpha of one stored pixel or map entry of bits bits.
// alpha1: the top bit of a 16-bit value is alpha (else it is ignored).
void Unpack(const uint8_t* in, unsigned bits, bool alpha1, uint8_t rgba[4]) {
    if (bits == 24 || bits == 32) {
        rgba[0] = in[2];
        rgba[1] = in[1];
        rgba[2] = in[0];
        rgba[3] = bits == 32 ? in[3] : 255;
        return;
    }
    const unsigned v = unsigned(in[0]) | unsigned(in[1]) << 8;
    // Five bits each, widened so that 31 gives 255.
    auto widen = [](unsigned five) { return uint8_t(five << 3 | five >> 2); };
    rgba[0] = widen(v >> 10 & 31);
    rgba[1] = widen(v >> 5 & 31);
    rgba[2] = widen(v & 31);
    rgba[3] = alpha1 && !(v & 0x8000) ? 0 : 255;
}

} // namespace

bool IsTgaHeader(const uint8_t* raw) {
    const Header h = Read(raw);
    const unsigned alpha = h.descriptor & AlphaBits;
    if (h.width == 0 || h.height == 0 || (h.descriptor & Reserved) != 0) return false;
    if (h.mapType > 1) return false;
    if (h.mapType == 1 && (h.mapLength == 0 || !IsEntryBits(h.mapBits))) return false;
    switch (h.imageType & ~unsigned(RunLength)) {
    case ColourMapped:
        return h.mapType == 1 && (h.bits == 8 || h.bits == 16) &&
               AlphaFits(h.mapBits, alpha, false);
    case TrueColour:
        return IsEntryBits(h.bits) && AlphaFits(h.bits, alpha, false);
    case Grey:
        return (h.bits == 8 || h.bits == 16) && AlphaFits(h.bits, alpha, true) &&
               (h.bits == 8 || alpha == 8);
    default:
        return false;
    }
}

Image DecodeTga(const uint8_t* data, size_t size, const std::string& name) {
    auto fail = [&name](const std::string& what) { throw ImageError(name + ": " + what); };
    if (size < TgaHeaderSize) fail("not a TGA file (too short)");
    const Header h = Read(data);
    if (!IsTgaHeader(data))
        fail("not a TGA picture of a kind vesk reads (image type " + std::to_string(h.imageType) +
             ", " + std::to_string(h.bits) + " bits)");
    const unsigned kind = h.imageType & ~unsigned(RunLength);
    const bool rle = h.imageType & RunLength;
    const uint64_t width = h.width, height = h.height;
    const size_t b = (h.bits + 7) / 8, entry = (h.mapBits + 7) / 8;
    const bool alpha1 = (h.descriptor & AlphaBits) == 1;

    // At most 65535 × 65535 × 4 bytes: every product fits, but the cap still applies.
    size_t stored = 0, bytes = 0;
    if (!ImageSize(width, height, b, stored) || !ImageSize(width, height, 4, bytes) ||
        width * height > MaxPicturePixels)
        fail("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
             " pixels)");
    // The colour map (also one a true-colour or grey file carries unused) follows the ID.
    const size_t mapStart = TgaHeaderSize + h.idLength;
    const size_t mapBytes = h.mapType == 1 ? size_t(h.mapLength) * entry : 0;
    const size_t mapHeld = size < mapStart ? 0 : size - mapStart;
    if (mapHeld < mapBytes)
        fail("truncated colour map (needs " + std::to_string(mapBytes) + " bytes, holds " +
             std::to_string(mapHeld) + ")");
    if (size < mapStart)
        fail("truncated pixel data (needs " + std::to_string(stored) + " bytes, holds 0)");
    const uint8_t* map = data + mapStart;
    const size_t start = mapStart + mapBytes;
    const size_t held = size - start;

    // Plain pixel data are read where they lie; run-length data expanded first.
    std::vector<uint8_t> expanded;
    const uint8_t* in = data + start;
    if (!rle) {
        if (held < stored)
            fail("truncated pixel data (needs " + std::to_string(stored) + " bytes, holds " +
                 std::to_string(held) + ")");
    } else {
        if (width * height > uint64_t(held) * MaxPixelsPerPacketByte)
            fail("picture too large for its data (" + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels in " + std::to_string(held) + " bytes)");
        expanded.resize(stored);
        size_t at = 0, out = 0;
        while (out < stored) {
            if (at >= held) fail("truncated run-length data");
            const unsigned packet = in[at++];
            const size_t count = (packet & 0x7F) + 1;
            const size_t take = std::min(count * b, stored - out);
            if (packet & 0x80) {
                if (held - at < b) fail("truncated run-length data");
                for (size_t k = 0; k < take; k += b)
                    std::memcpy(&expanded[out + k], in + at, std::min(b, take - k));
                at += b;
            } else {
                if (held - at < count * b) fail("truncated run-length data");
                std::memcpy(&expanded[out], in + at, take);
                at += count * b;
            }
            out += take;
        }
        in = expanded.data();
    }

    Image image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.rgba.reset(new uint8_t[bytes]);
    const bool fromTop = h.descriptor & TopToBottom, fromRight = h.descriptor & RightToLeft;
    for (uint64_t y = 0; y < height; ++y) {
        uint8_t* row = image.Row(static_cast<int32_t>(fromTop ? y : height - 1 - y));
        for (uint64_t x = 0; x < width; ++x, in += b) {
            uint8_t* p = row + (fromRight ? width - 1 - x : x) * 4;
            if (kind == Grey) {
                p[0] = p[1] = p[2] = in[0];
                p[3] = b == 2 ? in[1] : 255;
            } else if (kind == TrueColour) {
                Unpack(in, h.bits, alpha1, p);
            } else {
                const unsigned index = b == 2 ? unsigned(in[0]) | unsigned(in[1]) << 8 : in[0];
                if (index < h.mapFirst || index - h.mapFirst >= h.mapLength)
                    fail("colour index " + std::to_string(index) + " outside the colour map");
                Unpack(map + size_t(index - h.mapFirst) * entry, h.mapBits, alpha1, p);
            }
        }
    }
    OntoBlack(image.rgba.get(), size_t(width) * size_t(height));
    return image;
}

} // namespace picture
