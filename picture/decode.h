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

// What a file's first bytes say it is:
// - Bmp … Jxl: a picture of a kind vesk reads (Heif: HEIC, AVIF and the other
//   HEIF brands; Jxl: JPEG XL, bare codestream or container);
// - Unreadable: a picture, but of a kind vesk does not read (GIF, JPEG 2000,
//   a HEIF of a codec libheif lacks such as VVC or EVC);
// - Unknown: not a picture at all, as far as vesk can tell (text, video such as
//   MP4 and QuickTime, TIFF-based camera RAW, sidecar files, nothing).
enum class Format { Unknown, Bmp, Jpeg, Png, Tga, Heif, Webp, Jxl, Unreadable };

// By content (magic bytes), not by name. TGA has no magic: a plausible header
// of a kind the TGA reader decodes.
Format SniffFormat(const uint8_t* data, size_t size);

// Whether format is one DecodePicture decodes (neither Unknown nor Unreadable).
inline bool IsReadableFormat(Format format) {
    return format != Format::Unknown && format != Format::Unreadable;
}

// The bytes SniffFormat needs to decide: a HEIF file's brands are in its first
// box, which a phone's or an encoder's writes in fewer.
constexpr size_t SniffBytes = 64;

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

// Reads only the file's first bytes: IsReadableFormat(SniffFormat(…)). False
// for a file that cannot be read.
bool IsSupportedPicture(const std::string& path);

} // namespace picture
