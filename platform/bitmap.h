// The Windows bitmap reader: every common BMP form (1-, 2-, 4- and 8-bit
// palettes, RLE4, RLE8, 16 and 32 bits with or without bit-field masks, 24 bits,
// OS/2 core and V4/V5 headers, bottom-up and top-down rows) decoded to 24-bit
// rows of blue, green, red, the top row first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/image_size.h"

namespace platform {

struct Bitmap {
    int32_t Width = 0;
    int32_t Height = 0;
    // Height rows of Width × 3 bytes (blue, green, red), the top row first, no
    // padding. Pixels an RLE stream skips (delta, end of line, end of bitmap)
    // and palette indices past the palette are black.
    std::vector<uint8_t> Pixels;

    // Row r counted from the top of the picture.
    const uint8_t* Row(int32_t r) const {
        return Pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(Width) * 3;
    }
};

// RLE runs give at most 255 pixels for 2 bytes; a stream that claims more than
// this many pixels per byte it holds is refused before anything is allocated.
constexpr uint64_t RleMaxPixelsPerByte = 256;

// Reads the BMP file at path. Throws ImageError naming the file when it cannot
// be read or is not a bitmap this reader decodes.
Bitmap LoadBitmapFile(const std::string& path);

// The same for a BMP held in memory; name stands for the file in messages.
Bitmap DecodeBitmap(const uint8_t* data, size_t size, const std::string& name);

} // namespace platform
