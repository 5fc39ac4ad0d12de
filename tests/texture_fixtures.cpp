// Builders of the loader's test pictures.
#include "tests/texture_fixtures.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
