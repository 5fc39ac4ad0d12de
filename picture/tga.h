// SPDX-License-Identifier: MIT
// The TGA reader for pictures held in memory: uncompressed true-colour files
// of 24 or 32 bits per pixel, the kind TTexture reads, shown upright (the
// descriptor's origin honoured) with any alpha laid onto black.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

constexpr size_t TgaHeaderSize = 18;
constexpr uint8_t TgaTrueColour = 2; // image type: uncompressed true-colour

// Whether the 18 bytes at header describe a picture DecodeTga reads: no colour
// map, image type 2, 24 or 32 bits, neither side 0, the descriptor's reserved
// bits clear and its alpha bits 0 or 8 (8 only at 32 bits).
bool IsTgaHeader(const uint8_t* header);

// Decodes a TGA held in memory. The pixel data follow the image-ID field;
// bytes after them (a footer) are ignored. Throws ImageError "name: what".
Image DecodeTga(const uint8_t* data, size_t size, const std::string& name);

} // namespace picture
