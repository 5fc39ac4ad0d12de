// SPDX-License-Identifier: MIT
// libFuzzer targets over the picture readers, in memory: one binary per format,
// chosen when it is built (VESK_FUZZ_READER 0 BMP, 1 JPEG, 2 PNG, 3 TGA, 4 HEIF,
// 5 WebP, 6 JPEG XL). A reader must give a whole opaque picture or an
// ImageError naming the input; anything else that escapes, and any sanitizer
// report (or a crash inside a decoder library), is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "picture/bitmap.h"
#include "picture/decode.h"
#include "picture/heif.h"
#include "picture/jpeg.h"
#include "picture/jxl.h"
#include "picture/png.h"
#include "picture/tga.h"
#include "picture/webp.h"

#ifndef VESK_FUZZ_READER
#error "VESK_FUZZ_READER picks the reader"
#endif

namespace {

const std::string Name = "input";

// The libraries' readers run under a cap of 4 million pixels: a few bytes can
// ask a decoder for a quarter of a billion, which would make each such run take
// seconds and a gigabyte; the pixel loop is the same at any size.
constexpr uint64_t FuzzMaxPixels = uint64_t(1) << 22;

// Every byte of the picture is read (the sanitizers check it) and every alpha is 255.
void CheckWhole(const picture::Image& image) {
    if (image.width <= 0 || image.height <= 0 || !image.rgba) std::abort();
    const size_t pixels = size_t(image.width) * size_t(image.height);
    unsigned sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgba[i * 4];
        if (p[3] != 255) std::abort();
        sum += p[0] + p[1] + p[2];
    }
    volatile unsigned sink = sum;
    (void)sink;
}

// Runs one decode; false when the reader refused the input properly.
template <typename Decode> bool Decoded(const Decode& decode) {
    try {
        CheckWhole(decode());
        return true;
    } catch (const picture::ImageError& e) {
        if (std::string(e.what()).rfind(Name + ": ", 0) != 0) std::abort();
        return false;
    }
}

// Chunk CRCs recomputed, so that a mutation reaches libpng's decoding instead
// of stopping at the checksum.
std::vector<uint8_t> WithMendedCrcs(const uint8_t* data, size_t size) {
    std::vector<uint8_t> png(data, data + size);
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                                uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        const uint32_t crc = uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            png[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* file = data;
    size_t fileSize = size;
#if VESK_FUZZ_READER == 0
    // Both row orders must give the same rows, mirrored.
    picture::Image top, bottom;
    try {
        top = picture::DecodeBitmap(data, size, Name);
        bottom = picture::DecodeBitmap(data, size, Name, picture::RowOrder::BottomFirst);
    } catch (const picture::ImageError& e) {
        if (std::string(e.what()).rfind(Name + ": ", 0) != 0) std::abort();
        return 0;
    }
    CheckWhole(top);
    if (bottom.width != top.width || bottom.height != top.height) std::abort();
    const size_t stride = size_t(top.width) * 4;
    for (int32_t y = 0; y < top.height; ++y)
        if (std::memcmp(top.Row(y), bottom.Row(top.height - 1 - y), stride) != 0) std::abort();
#elif VESK_FUZZ_READER == 1
    // The first two bytes ask for a least size (0: full size), the rest is the file.
    if (size < 2) return 0;
    picture::JpegOptions options;
    options.minWidth = data[0] * 8;
    options.minHeight = data[1] * 8;
    file = data + 2;
    fileSize = size - 2;
    Decoded([&] { return picture::DecodeJpeg(file, fileSize, Name, options); });
#elif VESK_FUZZ_READER == 2
    const std::vector<uint8_t> png = WithMendedCrcs(data, size);
    file = png.data();
    fileSize = png.size();
    Decoded([&] { return picture::DecodePng(file, fileSize, Name); });
#elif VESK_FUZZ_READER == 3
    Decoded([&] { return picture::DecodeTga(data, size, Name); });
#elif VESK_FUZZ_READER >= 4
    // What the reader decodes under the cap, the entry point by content must
    // decode to the same size when it sniffs the reader's kind (the readers
    // also take what the entry point never hands them, such as a bare VP8
    // stream, which may sniff as another kind).
    int32_t width = 0, height = 0;
    const bool decoded = Decoded([&] {
#if VESK_FUZZ_READER == 4
        picture::Image image = picture::DecodeHeif(data, size, Name, FuzzMaxPixels);
#elif VESK_FUZZ_READER == 5
        picture::Image image = picture::DecodeWebp(data, size, Name, FuzzMaxPixels);
#else
        picture::Image image = picture::DecodeJxl(data, size, Name, FuzzMaxPixels);
#endif
        width = image.width;
        height = image.height;
        return image;
    });
#if VESK_FUZZ_READER == 4
    const picture::Format own = picture::Format::Heif;
#elif VESK_FUZZ_READER == 5
    const picture::Format own = picture::Format::Webp;
#else
    const picture::Format own = picture::Format::Jxl;
#endif
    if (decoded && picture::SniffFormat(data, size) == own) {
        const picture::Image again = picture::DecodePicture(data, size, Name);
        if (again.width != width || again.height != height) std::abort();
    }
    return 0;
#endif
    // The entry point by content must decode it too, or refuse it cleanly.
    if (fileSize > 0 && picture::SniffFormat(file, fileSize) != picture::Format::Bmp)
        Decoded([&] { return picture::DecodePicture(file, fileSize, Name); });
    return 0;
}
