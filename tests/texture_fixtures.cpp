// SPDX-License-Identifier: MIT
// Builders of the loader's test pictures.
#include "tests/texture_fixtures.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <png.h>
#include <zlib.h>

namespace fixtures {

void PutU16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = uint8_t(v);
    b.at(at + 1) = uint8_t(v >> 8);
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = uint8_t(v >> (8 * i));
}

Bytes MakeBmp(const BmpFields& f) {
    const bool core = f.headerSize == 12;
    const size_t masksAfter = f.headerSize == 40 ? f.masks.size() * 4 : 0;
    const size_t entry = core ? 3 : 4;
    const size_t paletteBytes = f.palette.size() / 3 * entry;
    const size_t offset = BmpHeaderSize + f.headerSize + masksAfter + paletteBytes;
    Bytes b(offset + f.pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, uint32_t(b.size()));
    PutU32(b, BmpPixelOffset, uint32_t(offset));
    PutU32(b, 14, f.headerSize);
    if (core) {
        PutU16(b, 18, uint16_t(f.width));
        PutU16(b, 20, uint16_t(f.height));
        PutU16(b, 22, 1);
        PutU16(b, 24, f.bits);
    } else {
        PutU32(b, BmpWidth, uint32_t(f.width));
        PutU32(b, BmpHeight, uint32_t(f.height));
        PutU16(b, 26, 1);
        PutU16(b, BmpBits, f.bits);
        PutU32(b, BmpCompression, f.compression);
        PutU32(b, 34, uint32_t(f.pixels.size()));
        PutU32(b, 38, 2835); // 72 dpi
        PutU32(b, 42, 2835);
        PutU32(b, 46, f.coloursUsed);
        for (size_t i = 0; i < f.masks.size(); ++i)
            PutU32(b, 54 + 4 * i, f.masks[i]);
    }
    size_t at = BmpHeaderSize + f.headerSize + masksAfter;
    for (size_t i = 0; i + 2 < f.palette.size(); i += 3, at += entry)
        std::memcpy(&b[at], &f.palette[i], 3);
    if (!f.pixels.empty()) std::memcpy(b.data() + offset, f.pixels.data(), f.pixels.size());
    return b;
}

Bytes FlatBitmap(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
    BmpFields f;
    f.width = width;
    f.height = height;
    const int stride = (width * 3 + 3) / 4 * 4;
    f.pixels.assign(size_t(stride) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &f.pixels[size_t(y * stride + x * 3)];
            p[0] = blue;
            p[1] = green;
            p[2] = red;
        }
    return MakeBmp(f);
}

Bytes MakeTga(const TgaFields& f) {
    Bytes b(18, 0);
    b[0] = f.idLength;
    b[1] = f.colourMapType;
    b[2] = f.imageType;
    PutU16(b, 12, f.width);
    PutU16(b, 14, f.height);
    b[16] = f.bits;
    b[17] = f.descriptor;
    b.insert(b.end(), f.pixels.begin(), f.pixels.end());
    return b;
}

Bytes MakeJpeg(const JpegFields& f) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(f.width);
    c.image_height = JDIMENSION(f.height);
    c.input_components = f.components;
    c.in_color_space = f.input;
    jpeg_set_defaults(&c);
    if (f.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, f.stored);
    if (f.input == JCS_CMYK || f.stored == JCS_YCCK) c.write_Adobe_marker = f.adobeMarker;
    jpeg_set_quality(&c, f.quality, TRUE);
    if (f.progressive) jpeg_simple_progression(&c);
    c.arith_code = f.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = f.restartRows;
    c.optimize_coding = f.optimize ? TRUE : FALSE;
    if (f.fullChroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    const size_t stride = size_t(f.width) * size_t(f.components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(f.samples.data() + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes b(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return b;
}

Bytes WithExifOrientation(const Bytes& jpeg, uint16_t orientation, bool bigEndian) {
    auto u16 = [bigEndian](uint16_t v) {
        return bigEndian ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)};
    };
    auto u32 = [bigEndian](uint32_t v) {
        Bytes b = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        if (!bigEndian) b = {b[3], b[2], b[1], b[0]};
        return b;
    };
    Bytes tiff = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    auto add = [&tiff](const Bytes& b) { tiff.insert(tiff.end(), b.begin(), b.end()); };
    add(u16(42));
    add(u32(8)); // the first IFD right after this header
    add(u16(2)); // two entries: an unrelated one (X resolution's unit), then the orientation
    add(u16(0x0128));
    add(u16(3));
    add(u32(1));
    add(u16(2));
    add(u16(0));
    add(u16(0x0112));
    add(u16(3));
    add(u32(1));
    add(u16(orientation));
    add(u16(0));
    add(u32(0)); // no next IFD
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

namespace {
void AppendToBytes(png_structp png, png_bytep data, size_t n) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

uint32_t Be32(const Bytes& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 |
           b.at(at + 3);
}
void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = uint8_t(v >> (24 - 8 * i));
}
} // namespace

Bytes MakePng(const PngFields& f) {
    // Everything with a destructor exists before setjmp: libpng's longjmp
    // must not cross its construction.
    Bytes out;
    std::vector<png_color> palette;
    for (size_t i = 0; i + 2 < f.palette.size(); i += 3)
        palette.push_back({f.palette[i], f.palette[i + 1], f.palette[i + 2]});
    const size_t stride = f.height ? f.rows.size() / f.height : 0;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < f.height; ++y)
        rows.push_back(const_cast<png_bytep>(f.rows.data() + y * stride));
    png_color_16 value{};
    if (!f.transparency.empty() && f.colourType != PNG_COLOR_TYPE_PALETTE) {
        auto at = [&f](size_t i) {
            return png_uint_16(f.transparency.at(i) << 8 | f.transparency.at(i + 1));
        };
        if (f.colourType == PNG_COLOR_TYPE_GRAY) {
            value.gray = at(0);
        } else {
            value.red = at(0);
            value.green = at(2);
            value.blue = at(4);
        }
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &out, AppendToBytes, NoFlush);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!f.transparency.empty()) {
        if (f.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, f.transparency.data(), int(f.transparency.size()), nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &value);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void MendPngCrcs(Bytes& png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        if (length > png.size() - at - 12) break;
        const uLong crc = crc32(0, png.data() + at + 4, uInt(length + 4));
        PutBe32(png, at + 8 + length, uint32_t(crc));
        at += 12 + length;
    }
}

void SetPngSize(Bytes& png, uint32_t width, uint32_t height) {
    // Signature (8), then IHDR: length (4), "IHDR", width, height, …
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    MendPngCrcs(png);
}

Bytes Flat(int width, int height, const Bytes& colour) {
    Bytes b;
    for (int i = 0; i < width * height; ++i)
        b.insert(b.end(), colour.begin(), colour.end());
    return b;
}

size_t FindFrameHeader(const Bytes& jpeg) {
    // Walk the marker segments after SOI: FF, marker, big-endian length.
    for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        const uint8_t m = jpeg[i + 1];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA) return i;
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    throw std::runtime_error("no frame header");
}

void SetJpegSize(Bytes& jpeg, size_t sof, uint16_t width, uint16_t height) {
    // FF Cn, length (2), precision (1), height (2), width (2), big-endian
    jpeg.at(sof + 5) = uint8_t(height >> 8);
    jpeg.at(sof + 6) = uint8_t(height);
    jpeg.at(sof + 7) = uint8_t(width >> 8);
    jpeg.at(sof + 8) = uint8_t(width);
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-loader-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace fixtures
