// SPDX-License-Identifier: MIT
// Choosing the reader by content, and reading a chosen picture's file.
#include "picture/decode.h"

#include <algorithm>
#include <cstring>

#include "picture/bitmap.h"
#include "picture/file.h"
#include "picture/heif.h"
#include "picture/jpeg.h"
#include "picture/jxl.h"
#include "picture/png.h"
#include "picture/tga.h"
#include "picture/webp.h"

namespace picture {

namespace {

// Names every kind the readers decode, for a file of none of them.
const char* const NotReadableMessage =
    "not a picture of a kind vesk reads (BMP, JPEG, PNG, TGA, HEIC/HEIF, AVIF, WebP, JPEG XL)";

// The sizes of the BMP info headers the bitmap reader decodes.
bool IsBmpHeaderSize(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

uint32_t Big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The kinds of file an ISO base media 'ftyp' box names by its brands (the
// major one at 8, compatible ones from 16 to the box's end): HEIF brands
// libheif decodes (HEVC, AV1, any codec), those of codecs it lacks, and
// everything else (MP4 and QuickTime video, camera RAW such as Canon's CR3).
Format FtypFormat(const uint8_t* data, size_t size) {
    static const char* const readable[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                           "hevm", "hevs", "mif1", "mif2", "msf1", "avif",
                                           "avis", "avio", "MA1A", "MA1B"};
    static const char* const unreadable[] = {"vvic", "vvis", "evbi", "evbs",
                                             "jpeg", "jpgs", "j2ki", "j2is"};
    const uint64_t box = Big32(data);
    const size_t end = size_t(std::min<uint64_t>({box, size, SniffBytes}));
    Format found = Format::Unknown;
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        for (const char* brand : readable)
            if (std::memcmp(data + at, brand, 4) == 0) return Format::Heif;
        for (const char* brand : unreadable)
            if (std::memcmp(data + at, brand, 4) == 0) found = Format::Unreadable;
    }
    return found;
}

} // namespace

Format SniffFormat(const uint8_t* data, size_t size) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return Format::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
    if (size >= 18 && data[0] == 'B' && data[1] == 'M' &&
        IsBmpHeaderSize(uint32_t(data[14]) | uint32_t(data[15]) << 8 | uint32_t(data[16]) << 16 |
                        uint32_t(data[17]) << 24))
        return Format::Bmp;
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) return FtypFormat(data, size);
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return Format::Webp;
    static const uint8_t jxlBox[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n'};
    if ((size >= 2 && data[0] == 0xFF && data[1] == 0x0A) ||
        (size >= 12 && std::memcmp(data, jxlBox, 12) == 0))
        return Format::Jxl;
    if (size >= TgaHeaderSize && IsTgaHeader(data)) return Format::Tga;
    // Pictures of kinds vesk does not read: GIF, JPEG 2000 (container and
    // codestream).
    static const uint8_t jp2Box[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
    if ((size >= 6 &&
         (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) ||
        (size >= 12 && std::memcmp(data, jp2Box, 12) == 0) ||
        (size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51))
        return Format::Unreadable;
    return Format::Unknown;
}

Image DecodePicture(const uint8_t* data, size_t size, const std::string& name, int32_t minWidth,
                    int32_t minHeight) {
    switch (SniffFormat(data, size)) {
    case Format::Bmp:
        return DecodeBitmap(data, size, name);
    case Format::Jpeg: {
        JpegOptions options;
        options.minWidth = minWidth;
        options.minHeight = minHeight;
        return DecodeJpeg(data, size, name, options);
    }
    case Format::Png:
        return DecodePng(data, size, name);
    case Format::Tga:
        return DecodeTga(data, size, name);
    case Format::Heif:
        return DecodeHeif(data, size, name);
    case Format::Webp:
        return DecodeWebp(data, size, name);
    case Format::Jxl:
        return DecodeJxl(data, size, name);
    case Format::Unknown:
    case Format::Unreadable:
        break;
    }
    throw ImageError(name + ": " + (size == 0 ? "empty file" : NotReadableMessage));
}

Image DecodePictureFile(const std::string& path, int32_t minWidth, int32_t minHeight) {
    const FileContents file(path);
    return DecodePicture(file.data(), file.size(), path, minWidth, minHeight);
}

bool IsSupportedPicture(const std::string& path) {
    uint8_t start[SniffBytes] = {};
    size_t got = 0;
    try {
        got = ReadFileStart(path, start, sizeof start);
    } catch (const ImageError&) {
        return false;
    }
    return IsReadableFormat(SniffFormat(start, got));
}

} // namespace picture
