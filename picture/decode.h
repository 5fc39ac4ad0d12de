// SPDX-License-Identifier: MIT
// One entry point for the pictures a user chooses: the reader is picked by the
// file's content (its magic bytes), never by its name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

enum class Format { Unknown, Bmp, Jpeg, Png, Tga };

// By content (magic bytes), not by name. TGA has no magic: a plausible
// uncompressed 24/32-bit header.
Format SniffFormat(const uint8_t* data, size_t size);

// The bytes SniffFormat needs to decide.
constexpr size_t SniffBytes = 32;

// Decodes a whole picture held in memory into an Image (RGBA, rows top first,
// alpha 255 after compositing onto black), orientation applied. minWidth,
// minHeight: the size the caller needs at least (0, 0 = full size); a JPEG may
// be decoded at a reduced scale that still reaches it. Throws ImageError whose
// message starts with name and says what is wrong.
Image DecodePicture(const uint8_t* data, size_t size, const std::string& name, int32_t minWidth = 0,
                    int32_t minHeight = 0);

// Reads the file (opened non-blocking; FIFOs and directories refused) and
// decodes it. An unreadable file, or one no reader accepts: ImageError naming it.
Image DecodePictureFile(const std::string& path, int32_t minWidth = 0, int32_t minHeight = 0);

// Reads only the file's first bytes: SniffFormat != Unknown. False for a file
// that cannot be read.
bool IsSupportedPicture(const std::string& path);

} // namespace picture
