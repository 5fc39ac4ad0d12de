// SPDX-License-Identifier: MIT
// The BMP reader. Every header field is checked against the real length of the
// data before the pixel buffer is allocated, so no header can make it allocate
// more than the file's bytes can fill. Pixels are stored whole, as RGBA, straight
// into the picture's buffer.
#include "picture/bitmap.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "picture/file.h"

namespace picture {

namespace {

constexpr size_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12; // OS/2 BITMAPCOREHEADER
constexpr uint32_t InfoHeaderSize = 40; // BITMAPINFOHEADER

enum Compression : uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitfields = 3,
    BiAlphaBitfields = 6,
};

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// One colour channel of a 16- or 32-bit pixel, given by its bit mask.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // The channel's value widened to 8 bits: the full-scale value of any width
    // becomes 255 (a 6-bit 63 is 255, not 252), wider channels keep their top bits.
    uint8_t Expand(uint32_t pixel) const {
        if (bits == 0) return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        uint32_t full = (1u << bits) - 1;
        return static_cast<uint8_t>((v * 255 + full / 2) / full);
    }
};

// Red, green, blue, 255: one whole output pixel.
using Colour = std::array<uint8_t, 4>;
constexpr Colour Black = {0, 0, 0, 255};

class Decoder {
  public:
    Decoder(const uint8_t* data, size_t size, const std::string& name, RowOrder order)
        : data_(data), size_(size), name_(name), bottomFirst_(order == RowOrder::BottomFirst) {}

    Image Run() {
        ReadHeaders();
        out_.width = static_cast<int32_t>(width_);
        out_.height = static_cast<int32_t>(rows_);
        size_t bytes = 0;
        ImageSize(width_, rows_, 4, bytes); // within MaxPicturePixels, checked above
        out_.rgba.reset(new uint8_t[bytes]);
        if (compression_ == BiRle8 || compression_ == BiRle4) {
            // What an RLE stream skips stays black.
            uint8_t* p = out_.rgba.get();
            for (size_t i = 0; i < bytes; i += 4)
                Put(p + i, Black);
            DecodeRle();
        } else {
            DecodeRows();
        }
        return std::move(out_);
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const { throw ImageError(name_ + ": " + what); }

    void ReadHeaders() {
        if (size_ < FileHeaderSize + 4) Fail("not a BMP file (too short)");
        if (data_[0] != 'B' || data_[1] != 'M') Fail("not a BMP file (bad signature)");
        const uint32_t offset = U32(data_ + 10);
        const uint32_t headerSize = U32(data_ + 14);
        const bool core = headerSize == CoreHeaderSize;
        if (!core && headerSize != InfoHeaderSize && headerSize != 52 && headerSize != 56 &&
            headerSize != 108 && headerSize != 124)
            Fail("unsupported header size " + std::to_string(headerSize));
        if (size_ < FileHeaderSize + headerSize) Fail("truncated header");
        const uint8_t* h = data_ + FileHeaderSize;

        int64_t height = 0;
        uint32_t colours = 0;
        if (core) {
            width_ = U16(h + 4);
            height = U16(h + 6);
            bpp_ = U16(h + 10);
            compression_ = BiRgb;
        } else {
            const int32_t width = I32(h + 4);
            if (width <= 0) Fail("invalid width " + std::to_string(width));
            width_ = static_cast<uint64_t>(width);
            height = I32(h + 8);
            bpp_ = U16(h + 14);
            compression_ = U32(h + 16);
            colours = U32(h + 32);
        }
        if (width_ == 0) Fail("invalid width 0");
        if (height == 0) Fail("invalid height 0");
        topDown_ = height < 0;
        rows_ = static_cast<uint64_t>(topDown_ ? -height : height);

        CheckForm();
        size_t pixels = 0;
        if (!ImageSize(width_, rows_, 1, pixels) || pixels > MaxPicturePixels)
            Fail("picture too large (" + std::to_string(width_) + " x " + std::to_string(rows_) +
                 " pixels)");

        // Masks: inside V2 and later headers, or after a plain info header.
        size_t tableStart = FileHeaderSize + headerSize;
        if (compression_ == BiBitfields || compression_ == BiAlphaBitfields) {
            const uint8_t* masks = h + InfoHeaderSize;
            if (headerSize == InfoHeaderSize) {
                tableStart += compression_ == BiAlphaBitfields ? 16 : 12;
                if (size_ < tableStart) Fail("truncated colour masks");
            }
            SetChannels(U32(masks), U32(masks + 4), U32(masks + 8));
        } else if (bpp_ == 16) {
            SetChannels(0x7C00, 0x03E0, 0x001F); // 5-5-5
        } else if (bpp_ == 32) {
            SetChannels(0x00FF0000, 0x0000FF00, 0x000000FF);
        }

        if (offset < tableStart) Fail("bad pixel data offset " + std::to_string(offset));
        if (offset >= size_) Fail("truncated pixel data (none in the file)");
        if (bpp_ <= 8) ReadPalette(tableStart, offset, colours, core ? 3 : 4);
        data_pos_ = offset;
        const uint64_t available = size_ - offset;

        if (compression_ == BiRle8 || compression_ == BiRle4) {
            const uint64_t leastBytes = (pixels + RleMaxPixelsPerByte - 1) / RleMaxPixelsPerByte;
            if (leastBytes > available)
                Fail("RLE data too short for " + std::to_string(width_) + " x " +
                     std::to_string(rows_) + " pixels");
        } else {
            stride_ = (width_ * bpp_ + 31) / 32 * 4;
            // The last row's padding may be missing.
            const uint64_t needed = stride_ * (rows_ - 1) + (width_ * bpp_ + 7) / 8;
            if (needed > available)
                Fail("truncated pixel data (needs " + std::to_string(needed) + " bytes, holds " +
                     std::to_string(available) + ")");
        }
    }

    // The bits per pixel and compression this reader decodes together.
    void CheckForm() const {
        const std::string bits = std::to_string(bpp_);
        switch (compression_) {
        case BiRgb:
            if (bpp_ != 1 && bpp_ != 2 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 &&
                bpp_ != 32)
                Fail("unsupported bits per pixel " + bits);
            return;
        case BiRle8:
            if (bpp_ != 8) Fail("RLE8 compression with " + bits + " bits per pixel");
            return;
        case BiRle4:
            if (bpp_ != 4) Fail("RLE4 compression with " + bits + " bits per pixel");
            return;
        case BiBitfields:
        case BiAlphaBitfields:
            if (bpp_ != 16 && bpp_ != 32) Fail("bit-field masks with " + bits + " bits per pixel");
            return;
        default:
            Fail("unsupported compression " + std::to_string(compression_));
        }
    }

    void SetChannels(uint32_t red, uint32_t green, uint32_t blue) {
        red_ = MakeChannel(red);
        green_ = MakeChannel(green);
        blue_ = MakeChannel(blue);
    }

    Channel MakeChannel(uint32_t mask) const {
        Channel c;
        c.mask = mask;
        if (mask == 0) return c;
        c.shift = __builtin_ctz(mask);
        c.bits = __builtin_popcount(mask);
        const uint64_t run = (uint64_t(1) << c.bits) - 1;
        if ((uint64_t(mask) >> c.shift) != run) Fail("non-contiguous colour mask " + Hex(mask));
        return c;
    }

    // The palette lies between the headers and the pixel data: the colours the
    // header counts (all 2^bits when it says 0), as far as that space holds them.
    void ReadPalette(size_t start, size_t end, uint32_t colours, size_t entrySize) {
        const uint32_t most = 1u << bpp_;
        uint64_t count = colours == 0 || colours > most ? most : colours;
        if (count > (end - start) / entrySize) count = (end - start) / entrySize;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = data_ + start + i * entrySize;
            palette_[i] = Colour{e[2], e[1], e[0], 255};
        }
    }

    // Output address of the pixel in column x of stored row y (stored rows run
    // from the bottom up unless the height was negative).
    uint8_t* At(uint64_t x, uint64_t y) {
        const bool storedBottomFirst = !topDown_;
        const uint64_t row = storedBottomFirst == bottomFirst_ ? y : rows_ - 1 - y;
        return out_.rgba.get() + (row * width_ + x) * 4;
    }

    static void Put(uint8_t* p, const Colour& c) { std::memcpy(p, c.data(), 4); }

    void DecodeRows() {
        for (uint64_t y = 0; y < rows_; ++y) {
            const uint8_t* src = data_ + data_pos_ + y * stride_;
            uint8_t* dst = At(0, y);
            switch (bpp_) {
            case 1:
            case 2:
            case 4:
            case 8: {
                const unsigned perByte = 8 / bpp_;
                const unsigned mask = (1u << bpp_) - 1;
                for (uint64_t x = 0; x < width_; ++x) {
                    const unsigned slot = static_cast<unsigned>(x % perByte);
                    const unsigned index = src[x / perByte] >> (8 - bpp_ * (slot + 1)) & mask;
                    Put(dst + x * 4, palette_[index]);
                }
                break;
            }
            case 16:
                for (uint64_t x = 0; x < width_; ++x)
                    PutMasked(dst + x * 4, U16(src + x * 2));
                break;
            case 24:
                for (uint64_t x = 0; x < width_; ++x, src += 3)
                    Put(dst + x * 4, Colour{src[2], src[1], src[0], 255});
                break;
            case 32:
                for (uint64_t x = 0; x < width_; ++x)
                    PutMasked(dst + x * 4, U32(src + x * 4));
                break;
            }
        }
    }

    void PutMasked(uint8_t* p, uint32_t pixel) const {
        Put(p, Colour{red_.Expand(pixel), green_.Expand(pixel), blue_.Expand(pixel), 255});
    }

    // RLE8 and RLE4: pairs of (count, value) runs, and escapes after a zero
    // count: 0 end of line, 1 end of bitmap, 2 delta (dx, dy), 3 … 255 that
    // many literal indices, padded to an even number of bytes. Runs that pass
    // the right edge are cut off there.
    void DecodeRle() {
        const bool four = compression_ == BiRle4;
        size_t pos = data_pos_;
        uint64_t x = 0, y = 0;
        auto put = [&](unsigned index) {
            if (x < width_) Put(At(x, y), palette_[index]);
            ++x;
        };
        for (;;) {
            if (pos + 2 > size_) Fail("truncated RLE data");
            const unsigned count = data_[pos], value = data_[pos + 1];
            pos += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count && x < width_; ++i)
                    put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
                continue;
            }
            if (value == 0) { // end of line
                x = 0;
                if (++y >= rows_) return;
            } else if (value == 1) { // end of bitmap
                return;
            } else if (value == 2) { // delta
                if (pos + 2 > size_) Fail("truncated RLE data");
                x += data_[pos];
                y += data_[pos + 1];
                pos += 2;
                if (y >= rows_) return;
            } else { // literal run
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (pos + bytes > size_) Fail("truncated RLE data");
                for (unsigned i = 0; i < value && x < width_; ++i) {
                    const unsigned b = four ? data_[pos + i / 2] : data_[pos + i];
                    put(four ? (i % 2 == 0 ? b >> 4 : b & 15) : b);
                }
                pos += (bytes + 1) & ~size_t(1);
            }
        }
    }

    const uint8_t* data_;
    size_t size_;
    const std::string& name_;

    uint64_t width_ = 0;
    uint64_t rows_ = 0;
    bool topDown_ = false;
    unsigned bpp_ = 0;
    uint32_t compression_ = BiRgb;
    size_t data_pos_ = 0;
    uint64_t stride_ = 0;
    Channel red_, green_, blue_;
    const bool bottomFirst_;
    std::array<Colour, 256> palette_ = Blacks(); // entries the file does not give are black
    Image out_;

    static std::array<Colour, 256> Blacks() {
        std::array<Colour, 256> all;
        all.fill(Black);
        return all;
    }
};

} // namespace

Image DecodeBitmap(const uint8_t* data, size_t size, const std::string& name, RowOrder order) {
    return Decoder(data, size, name, order).Run();
}

Image LoadBitmapFile(const std::string& path, RowOrder order) {
    const FileContents file(path);
    return DecodeBitmap(file.data(), file.size(), path, order);
}

} // namespace picture
