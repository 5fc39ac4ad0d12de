// SPDX-License-Identifier: MIT
// The HEIF reader on libheif: HEIC (HEVC) and AVIF (AV1) files and the other
// brands libheif decodes; the primary image, a grid of tiles as one picture,
// the first frame of an image sequence that also has a still one; turned by
// its irot and imir transforms only (never by EXIF); more than 8 bits per
// channel scaled to 8; alpha laid onto black; colour profiles not applied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

// libheif refuses any image item (a tile, a grid, the picture) wider or taller
// than this before decoding it: the longest side a picture within
// MaxPicturePixels may have as a 4 : 1 panorama.
constexpr int HeifMaxSide = 32768;

// Decodes the primary image of a HEIF file held in memory. Its size after
// the transforms is checked against maxPixels before anything is decoded.
// Throws ImageError "name: what", with libheif's own message where it refuses.
Image DecodeHeif(const uint8_t* data, size_t size, const std::string& name,
                 uint64_t maxPixels = MaxPicturePixels);

} // namespace picture
