// SPDX-License-Identifier: MIT
// The Windows bitmap reader: every common BMP form (1-, 2-, 4- and 8-bit
// palettes, RLE4, RLE8, 16 and 32 bits with or without bit-field masks, 24 bits,
// OS/2 core and V4/V5 headers, bottom-up and top-down rows) decoded to RGBA.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"
#include "picture/orientation.h"

namespace picture {

// RLE runs give at most 255 pixels for 2 bytes; a stream that claims more than
// this many pixels per byte it holds is refused before anything is allocated.
constexpr uint64_t RleMaxPixelsPerByte = 256;

// Decodes a BMP held in memory into red, green, blue, 255 per pixel, rows in
// the given order. Pixels an RLE stream skips (delta, end of line, end of
// bitmap) and palette indices past the palette are black. Throws ImageError
// "name: what is wrong" when it is not a bitmap this reader decodes.
Image DecodeBitmap(const uint8_t* data, size_t size, const std::string& name,
                   RowOrder order = RowOrder::TopFirst);

// The same for the BMP file at path, which the messages name.
Image LoadBitmapFile(const std::string& path, RowOrder order = RowOrder::TopFirst);

} // namespace picture
