// SPDX-License-Identifier: MIT
// The EXIF orientation tag read from its TIFF structure, and a decoded picture
// turned into the orientation it is seen in, for the readers whose decoder
// does not turn it (WebP).
#include "picture/orientation.h"

#include <cstring>

#include "picture/image_size.h"

namespace picture {

namespace {

constexpr unsigned OrientationTag = 0x0112;
constexpr unsigned TiffShort = 3;

uint16_t Get16(const uint8_t* p, bool big) {
    return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}
uint32_t Get32(const uint8_t* p, bool big) {
    return big ? uint32_t(Get16(p, true)) << 16 | Get16(p + 2, true)
               : uint32_t(Get16(p + 2, false)) << 16 | Get16(p, false);
}

} // namespace

int TiffOrientation(const uint8_t* tiff, size_t tiffSize) {
    // Byte order, 42, offset of the first IFD from the TIFF header; the IFD: a
    // count of 12-byte entries (tag, type, count, value).
    if (tiffSize < 8) return 0;
    bool big = false;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return 0;
    if (Get16(tiff + 2, big) != 42) return 0;
    const uint64_t ifd = Get32(tiff + 4, big);
    if (ifd > tiffSize || tiffSize - ifd < 2) return 0;
    const unsigned entries = Get16(tiff + ifd, big);
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t at = ifd + 2 + uint64_t(i) * 12;
        if (at + 12 > tiffSize) return 0;
        const uint8_t* e = tiff + at;
        if (Get16(e, big) != OrientationTag) continue;
        if (Get16(e + 2, big) != TiffShort || Get32(e + 4, big) != 1) return 0;
        const unsigned value = Get16(e + 8, big);
        return value >= 1 && value <= MaxOrientation ? int(value) : 0;
    }
    return 0;
}

Image Oriented(Image stored, int orientation) {
    if (orientation <= Upright || orientation > MaxOrientation) return stored;
    const Placement place(orientation, stored.width, stored.height);
    Image out;
    out.width = SwapsSides(orientation) ? stored.height : stored.width;
    out.height = SwapsSides(orientation) ? stored.width : stored.height;
    size_t bytes = 0;
    ImageSize(uint64_t(stored.width), uint64_t(stored.height), 4, bytes); // as large as stored
    out.rgba.reset(new uint8_t[bytes]);
    uint8_t* const to = out.rgba.get();
    for (int32_t y = 0; y < stored.height; ++y) {
        const uint8_t* from = stored.Row(y);
        for (int32_t x = 0; x < stored.width; ++x, from += 4)
            std::memcpy(to + (place.origin + x * place.across + y * place.down) * 4, from, 4);
    }
    return out;
}

} // namespace picture
