// SPDX-License-Identifier: MIT
// Choosing the reader by content, and reading a chosen picture's file.
#include "picture/decode.h"

#include <cstring>

#include "picture/bitmap.h"
#include "picture/file.h"
#include "picture/jpeg.h"
#include "picture/png.h"
#include "picture/tga.h"

namespace picture {

namespace {

// The sizes of the BMP info headers the bitmap reader decodes.
bool IsBmpHeaderSize(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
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
    if (size >= TgaHeaderSize && IsTgaHeader(data)) return Format::Tga;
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
    case Format::Unknown:
        break;
    }
    throw ImageError(name + ": " +
                     (size == 0 ? "empty file" : "not a BMP, JPEG, PNG or TGA picture"));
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
    return SniffFormat(start, got) != Format::Unknown;
}

} // namespace picture
