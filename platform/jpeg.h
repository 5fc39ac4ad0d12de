// The JPEG decoder: libjpeg with its default decompression parameters at full
// size, giving rows of red, green, blue, the top row first. Greyscale pictures
// come out as grey RGB; CMYK and YCCK ones are converted to RGB here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/image_size.h"

namespace platform {

struct JpegImage {
    int32_t Width = 0;
    int32_t Height = 0;
    // Height rows of Width × 3 bytes (red, green, blue), the top row first.
    std::vector<uint8_t> Pixels;

    // Row r counted from the top of the picture.
    const uint8_t* Row(int32_t r) const {
        return Pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(Width) * 3;
    }
};

// Huffman-coded data cannot describe more than 512 pixels per byte (one bit for
// each 8 × 8 block); a file whose header claims more than twice that for its
// size is refused before anything is allocated.
constexpr uint64_t JpegMaxPixelsPerByte = 1024;
// libjpeg's own working memory (whole-picture coefficient buffers of
// progressive files), in bytes.
constexpr long JpegMaxDecoderMemory = 1L << 30;

// Decodes the JPEG file at path. Throws ImageError naming the file with
// libjpeg's own message when it cannot be decoded, when the picture exceeds
// MaxPicturePixels, or when its data are damaged or cut short (libjpeg would
// fill the lost part with grey).
JpegImage LoadJpegFile(const std::string& path);

// The same for a JPEG held in memory; name stands for the file in messages.
JpegImage DecodeJpeg(const uint8_t* data, size_t size, const std::string& name);

} // namespace platform
