// SPDX-License-Identifier: MIT
// The PNG reader on libpng: every colour type and bit depth (palette, grey,
// grey with alpha, RGB, RGBA; 1 to 16 bits), interlaced or not, decoded to RGBA
// with any alpha laid onto black.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

// Deflate cannot expand one byte into more than 1032; a file whose header
// claims more filtered row bytes than that for its size is refused before
// anything is allocated.
constexpr uint64_t PngMaxBytesPerByte = 1032;

// Decodes a PNG held in memory. Throws ImageError "name: what" with libpng's
// own message when it cannot be decoded or is cut short, or when the picture
// exceeds MaxPicturePixels or what its data could hold.
Image DecodePng(const uint8_t* data, size_t size, const std::string& name);

} // namespace picture
