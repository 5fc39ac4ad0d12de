// Picture files to RGBA pixels, the reader chosen by the file's content (its
// magic bytes), never by its name. Every reader gives picture::Image rows top
// first, as the picture is seen upright.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/image.h"
#include "picture/image_size.h"

namespace picture {

using ImageError = platform::ImageError;

enum class Format { Unknown, Bmp, Jpeg, Png, Tga };

// The format the first bytes announce; Unknown when none matches.
Format SniffFormat(const uint8_t* data, size_t size);

// Decodes a picture held in memory; name stands for the file in messages. A
// reader that can decode at a reduced scale (JPEG) picks the smallest scale
// that still gives at least minWidth × minHeight pixels. Throws ImageError
// naming the file and what is wrong.
Image DecodePicture(const uint8_t* data, size_t size, const std::string& name, int32_t minWidth = 0,
                    int32_t minHeight = 0);

// The same for a file; a file that cannot be read throws ImageError too.
Image DecodePictureFile(const std::string& path, int32_t minWidth = 0, int32_t minHeight = 0);

// Whether the file's first bytes announce a format a reader here decodes.
bool IsSupportedPicture(const std::string& path);

} // namespace picture
