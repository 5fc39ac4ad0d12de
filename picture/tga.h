// SPDX-License-Identifier: MIT
// The TGA reader for pictures held in memory: true-colour (15, 16, 24 or 32
// bits per pixel), greyscale (8 bits, or 16 with alpha) and colour-mapped
// (8- or 16-bit indices into a map of 15-, 16-, 24- or 32-bit entries) files,
// each stored plain or run-length encoded; shown upright (the descriptor's
// origin honoured) with any alpha laid onto black. TTexture reads its own,
// narrower kind of TGA itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

constexpr size_t TgaHeaderSize = 18;

// Whether the 18 bytes at header describe a picture DecodeTga reads: an image
// type it decodes (1, 2, 3 or their run-length forms 9, 10, 11) at a depth
// that type has; a colour map, where one is declared, of at least one entry
// of 15, 16, 24 or 32 bits (type 1 must have one, 2 and 3 may); neither
// side 0; the descriptor's reserved bits clear and its alpha bits fitting the
// depth (0 or 8 at 32 bits and for grey with alpha, 0 or 1 at 15 or 16 bits, 0 otherwise).
bool IsTgaHeader(const uint8_t* header);

// Decodes a TGA held in memory. The colour map and pixel data follow the
// image-ID field; bytes after them (a footer) are ignored. Throws ImageError
// "name: what".
Image DecodeTga(const uint8_t* data, size_t size, const std::string& name);

} // namespace picture
