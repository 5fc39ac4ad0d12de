// SPDX-License-Identifier: MIT
// The WebP reader on libwebp: lossy, lossless and extended files, the first
// frame of an animation, turned upright by the EXIF orientation in the file's
// EXIF chunk, alpha laid onto black.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

// Decodes a WebP held in memory. The size in the file's header is checked
// against maxPixels before anything is decoded. Throws ImageError "name: what".
Image DecodeWebp(const uint8_t* data, size_t size, const std::string& name,
                 uint64_t maxPixels = MaxPicturePixels);

} // namespace picture
