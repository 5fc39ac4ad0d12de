// SPDX-License-Identifier: MIT
// The JPEG XL reader on libjxl: a bare codestream or the container; the first
// frame of an animation; turned by the codestream's own orientation; more than
// 8 bits per channel scaled to 8; alpha laid onto black; colour profiles not
// applied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

// Decodes a JPEG XL file held in memory. The size in its basic information is
// checked against maxPixels before any pixel is decoded. Throws ImageError
// "name: what".
Image DecodeJxl(const uint8_t* data, size_t size, const std::string& name,
                uint64_t maxPixels = MaxPicturePixels);

} // namespace picture
