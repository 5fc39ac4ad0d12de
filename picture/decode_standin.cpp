// Content-sniffed decoding through the program's BMP and JPEG readers, until
// the readers of every format live in this folder: PNG and TGA are recognised
// but refused.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/decode.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"

namespace picture {

namespace {

// Three bytes per pixel, top row first, to RGBA; red and blue are the byte
// positions of those colours in a source pixel.
template <typename Rows> Image ToRgba(const Rows& rows, int red, int blue) {
    Image image;
    size_t bytes = 0;
    if (!platform::ImageSize(uint64_t(rows.Width), uint64_t(rows.Height), 4, bytes))
        throw ImageError("picture too large");
    image.width = rows.Width;
    image.height = rows.Height;
    image.rgba.reset(new uint8_t[bytes]);
    for (int32_t y = 0; y < rows.Height; ++y) {
        const uint8_t* src = rows.Row(y);
        uint8_t* dst = image.Row(y);
        for (int32_t x = 0; x < rows.Width; ++x, src += 3, dst += 4) {
            dst[0] = src[red];
            dst[1] = src[1];
            dst[2] = src[blue];
            dst[3] = 255;
        }
    }
    return image;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void ReadFailed(const std::string& path, int code) {
    throw ImageError(path + " - cannot be read (" + std::strerror(code != 0 ? code : EIO) + ")");
}

} // namespace

Format SniffFormat(const uint8_t* data, size_t size) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return Format::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::Bmp;
    // TGA has no magic: a plausible header (colour-map type, image type, depth).
    if (size >= 18) {
        const uint8_t mapType = data[1], type = data[2], bits = data[16];
        const bool knownType =
            type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        const bool knownBits = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
        if (mapType <= 1 && knownType && knownBits && (data[12] | data[13]) != 0 &&
            (data[14] | data[15]) != 0)
            return Format::Tga;
    }
    return Format::Unknown;
}

Image DecodePicture(const uint8_t* data, size_t size, const std::string& name, int32_t, int32_t) {
    switch (SniffFormat(data, size)) {
    case Format::Bmp:
        return ToRgba(platform::DecodeBitmap(data, size, name), 2, 0);
    case Format::Jpeg:
        return ToRgba(platform::DecodeJpeg(data, size, name), 0, 2);
    default:
        throw ImageError(name + " - unrecognized format");
    }
}

Image DecodePictureFile(const std::string& path, int32_t minWidth, int32_t minHeight) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) ReadFailed(path, errno);
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0)
        bytes.insert(bytes.end(), block, block + n);
    if (std::ferror(file.get())) ReadFailed(path, errno);
    return DecodePicture(bytes.data(), bytes.size(), path, minWidth, minHeight);
}

bool IsSupportedPicture(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    uint8_t head[18];
    const size_t n = std::fread(head, 1, sizeof head, file.get());
    const Format format = SniffFormat(head, n);
    return format == Format::Bmp || format == Format::Jpeg;
}

} // namespace picture
