// SPDX-License-Identifier: MIT
// The JPEG decoder on libjpeg-turbo: RGBA straight from the decoder, greyscale
// as grey, CMYK and YCCK converted here; the EXIF orientation applied; and
// decoding at a reduced scale when the caller needs less than the full size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"
#include "picture/orientation.h"

namespace picture {

// Huffman-coded data cannot describe more than 512 pixels per byte (one bit for
// each 8 × 8 block); a file whose header claims more than twice that for its
// size is refused before anything is allocated.
constexpr uint64_t JpegMaxPixelsPerByte = 1024;
// libjpeg's own working memory (whole-picture coefficient buffers of
// progressive files), in bytes.
constexpr long JpegMaxDecoderMemory = 1L << 30;

struct JpegOptions {
    // Turn the picture as its EXIF orientation tag says; otherwise as stored.
    bool orient = true;
    RowOrder order = RowOrder::TopFirst;
    // The least size the caller needs, after orientation; 0, 0: full size.
    // The smallest scale of n/8 that reaches both is decoded.
    int32_t minWidth = 0;
    int32_t minHeight = 0;
};

// The options that TTexture's JPEG path has always used: as stored, full
// size, bottom row first.
inline JpegOptions TextureJpeg() {
    JpegOptions o;
    o.orient = false;
    o.order = RowOrder::BottomFirst;
    return o;
}

// Decodes a JPEG held in memory to red, green, blue, 255. Throws ImageError
// "name: what" with libjpeg's own message when it cannot be decoded, when the
// picture exceeds MaxPicturePixels, or when its data are damaged or cut short
// (libjpeg would fill the lost part with grey).
Image DecodeJpeg(const uint8_t* data, size_t size, const std::string& name,
                 const JpegOptions& options = JpegOptions());

// The same for the JPEG file at path, read through libjpeg's stdio source.
Image LoadJpegFile(const std::string& path, const JpegOptions& options = JpegOptions());

// The EXIF orientation (1 … 8) in an APP1 segment's contents (after its
// length), or 0 when it holds no valid one. Every offset is checked against size.
int ExifOrientation(const uint8_t* app1, size_t size);

} // namespace picture
