// SPDX-License-Identifier: MIT
// The BMP reader: each stored form against a small hand-computed picture, the
// errors it names, and damaged files that must fail cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/bitmap.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::BmpFields;
using fixtures::Bytes;
using fixtures::MakeBmp;
using picture::DecodeBitmap;
using picture::ImageError;

// Colours as the reader gives them: blue, green, red.
const Bytes Red = {0, 0, 255}, Green = {0, 255, 0}, Blue = {255, 0, 0}, White = {255, 255, 255},
            Black = {0, 0, 0};
// A, B and C have three different channel values, so a reader that swaps blue and red gives a
// different result. D is a dark grey that is close to black but not equal to it, which tells
// palette entry 0 from a pixel that was never written.
const Bytes A = {10, 20, 30}, B = {40, 50, 60}, C = {70, 80, 90}, D = {9, 9, 9};

// The picture's pixels as blue, green, red, top row first; every alpha must be 255.
Bytes Bgr(const picture::Image& image) {
    Bytes out;
    // The picture is read as four bytes per pixel with no gap between rows, so one pointer can
    // walk through it from start to end.
    const uint8_t* p = image.rgba.get();
    // Both sides are widened before the multiplication, so the pixel count is not computed in 32
    // bits.
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i, p += 4) {
        // The decoded order is red, green, blue, alpha; taking bytes 2, 1, 0 turns it into the
        // order in which the constants above are written.
        out.insert(out.end(), {p[2], p[1], p[0]});
        EXPECT_EQ(p[3], 255) << "alpha of pixel " << i;
    }
    return out;
}

// Joins byte strings in the order given, which lets a picture be written as colours and padding.
// An empty list gives an empty result.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the low byte first, as BMP stores numbers, whatever the byte order of the machine: 0x7C00
// becomes 00 7C.
Bytes Le16(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}

// The 32-bit counterpart of Le16: 0x3FF80000 becomes 00 00 F8 3F.
Bytes Le32(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values)
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    return out;
}

// Padding is filled with 0xEE and not zero, so that a reader which takes padding for pixels
// produces a visible wrong colour instead of black.
const Bytes Pad1 = {0xEE}, Pad2 = {0xEE, 0xEE}, Pad3 = {0xEE, 0xEE, 0xEE};

// The picture of the loader's first example: top row red, green; bottom row
// blue, white; stored bottom row first.
BmpFields TwoByTwo() {
    BmpFields f;
    f.width = 2;
    f.height = 2;
    // Two pixels take 6 bytes, and a stored row must be a multiple of 4, hence two bytes of
    // padding and 16 bytes in all.
    f.pixels = Cat({Blue, White, Pad2, Red, Green, Pad2});
    return f;
}

// Works on a copy and returns it, so one base picture can serve several variants. The parameter is
// a plain function pointer, which a lambda converts to only if it captures nothing.
BmpFields With(BmpFields f, void (*change)(BmpFields&)) {
    change(f);
    return f;
}

// One stored form and the picture it must decode to. height is the positive height of the result
// even where the file stores a negative one, and rows holds three bytes per pixel without padding,
// so it can be compared directly with what Bgr returns.
struct FormCase {
    const char* form;
    Bytes file;
    int32_t width, height;
    Bytes rows; // expected, top row first
};

// Builds the table again on each call. The decoding tests, the damage test and the file test all
// use it, so a form added here is also cut short, altered byte by byte and loaded from disk.
std::vector<FormCase> FormCases() {
    std::vector<FormCase> cases;
    cases.push_back(
        {"24-bit, bottom-up", MakeBmp(TwoByTwo()), 2, 2, Cat({Red, Green, Blue, White})});
    cases.push_back({"24-bit, top-down (negative height)",
                     MakeBmp(With(TwoByTwo(),
                                  [](BmpFields& f) {
                                      // A negative height means that the rows are stored top
                                      // first. The pixel rows are swapped along with it, so the
                                      // expected picture is the same as before.
                                      f.height = -2;
                                      f.pixels = Cat({Red, Green, Pad2, Blue, White, Pad2});
                                  })),
                     2, 2, Cat({Red, Green, Blue, White})});
    BmpFields padded;
    padded.width = 3;
    padded.height = 2;
    // Three pixels take 9 bytes and are padded to 12. The first stored row, A B C, is the bottom
    // one and therefore comes last in the expected rows.
    padded.pixels = Cat({A, B, C, Pad3, C, A, B, Pad3});
    cases.push_back(
        {"24-bit, rows padded to 4 bytes", MakeBmp(padded), 3, 2, Cat({C, A, B, A, B, C})});
    BmpFields unpadded;
    unpadded.width = 4;
    // Four pixels take 12 bytes, already a multiple of 4; a reader that adds padding regardless
    // would run past the data.
    unpadded.pixels = Cat({A, B, C, D});
    cases.push_back(
        {"24-bit, 4 pixels wide: no padding", MakeBmp(unpadded), 4, 1, Cat({A, B, C, D})});
    Bytes cut = MakeBmp(padded);
    // Only the three padding bytes at the very end are removed. The pixels are all present, so the
    // file must still decode.
    cut.resize(cut.size() - 3);
    cases.push_back({"24-bit, last row's padding missing", cut, 3, 2, Cat({C, A, B, A, B, C})});
    Bytes gap = MakeBmp(TwoByTwo());
    // The headers take 54 bytes, so the three extra bytes lie between them and the pixels, and the
    // stored offset moves from 54 to 57. A reader that assumes the pixels follow the headers would
    // shift the colours.
    gap.insert(gap.begin() + 54, Pad3.begin(), Pad3.end());
    fixtures::PutU32(gap, fixtures::BmpPixelOffset, 57);
    cases.push_back(
        {"24-bit, gap before the pixel data", gap, 2, 2, Cat({Red, Green, Blue, White})});

    BmpFields one;
    one.width = 3;
    one.height = 2;
    one.bits = 1;
    one.palette = Cat({A, B});
    one.pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0}; // bottom 1 0 1, top 0 1 1
    cases.push_back({"1-bit palette", MakeBmp(one), 3, 2, Cat({A, B, B, B, A, B})});
    BmpFields two;
    two.width = 5;
    two.bits = 2;
    two.palette = Cat({A, B, C, D});
    // The leftmost pixel is in the highest bits: 0xE4 is 11 10 01 00, and the fifth pixel is the
    // top two bits of 0xC0.
    two.pixels = {0xE4, 0xC0, 0, 0}; // 3 2 1 0 3
    cases.push_back({"2-bit palette", MakeBmp(two), 5, 1, Cat({D, C, B, A, D})});
    BmpFields four;
    four.width = 3;
    four.bits = 4;
    four.palette = Cat({A, B, C});
    // The palette holds 3 colours where 4 bits could address 16, and this count says so.
    four.coloursUsed = 3;
    four.pixels = {0x20, 0x10, 0, 0}; // 2 0 1
    cases.push_back({"4-bit palette of 3 colours", MakeBmp(four), 3, 1, Cat({C, A, B})});
    BmpFields eight;
    eight.width = 3;
    eight.height = 2;
    eight.bits = 8;
    eight.palette = Cat({A, B});
    eight.coloursUsed = 2;
    // An index past the palette is not an error: the picture decodes and that pixel is black.
    eight.pixels = {1, 0, 7, 0, 0, 1, 1, 0}; // index 7 lies past the palette
    cases.push_back({"8-bit palette, index past the palette black", MakeBmp(eight), 3, 2,
                     Cat({A, B, B, B, A, Black})});

    BmpFields rle8;
    rle8.width = 4;
    rle8.height = 3;
    rle8.bits = 8;
    rle8.compression = 1;
    rle8.palette = Cat({D, A, B});
    rle8.coloursUsed = 3;
    // In RLE8 a non-zero byte is a run length followed by an index, and a zero byte starts an
    // escape: 0 ends the line, 1 ends the bitmap, 2 is a jump, and 3 or more is a count of literal
    // pixels. The run of 5 must stop at the 4th column instead of spilling into the next row.
    // Pixels that the jump passes over or that no run reaches are black, not palette entry 0,
    // which is D here.
    rle8.pixels = {
        5, 1, 0, 0,                   // row 0: run of 5 × 1 cut at the edge; end of line
        0, 3, 2, 0, 1, 0, 1, 2, 0, 0, // row 1: literal 2 0 1 (+ pad), run 1 × 2; end of line
        0, 2, 1, 0, 2, 1, 0, 1,       // row 2: delta +1, run 2 × 1; end of bitmap
    };
    cases.push_back({"RLE8 runs, literals, delta, end of line and of bitmap", MakeBmp(rle8), 4, 3,
                     Cat({Black, A, A, Black, B, D, A, B, A, A, A, A})});
    BmpFields skip;
    skip.width = 2;
    skip.height = 3;
    skip.bits = 8;
    skip.compression = 1;
    skip.palette = Cat({D, A});
    // The jump moves one column right and one row up from the bottom left corner, so the only
    // coloured pixel is the right one of the middle row.
    skip.pixels = {0, 2, 1, 1, 1, 1, 0, 1}; // delta to (1, 1), one pixel, end of bitmap
    cases.push_back({"RLE8 delta across a row", MakeBmp(skip), 2, 3,
                     Cat({Black, Black, Black, A, Black, Black})});
    BmpFields rle4;
    rle4.width = 5;
    rle4.height = 2;
    rle4.bits = 4;
    rle4.compression = 2;
    rle4.palette = Cat({D, A, B});
    // An RLE4 run alternates the two halves of its byte: 5 times 0x12 gives 1 2 1 2 1. The literal
    // of 3 fills two bytes, so it needs no padding, and the last two pixels of that row stay
    // black.
    rle4.pixels = {
        5, 0x12, 0,    0,       // row 0: 1 2 1 2 1; end of line
        0, 3,    0x21, 0, 0, 1, // row 1: literal 2 1 0; end of bitmap
    };
    cases.push_back({"RLE4 runs and literals", MakeBmp(rle4), 5, 2,
                     Cat({B, A, D, Black, Black, A, B, A, B, A})});
    // Copies the size, depth and palette of rle4 and changes only the height and the stream.
    BmpFields odd = rle4;
    odd.height = 1;
    odd.pixels = {0, 5, 0x12, 0x01, 0x20, 0, 0, 1}; // literal of 5 in 3 bytes, padded to 4
    cases.push_back(
        {"RLE4 odd literal padded to a word", MakeBmp(odd), 5, 1, Cat({A, B, D, A, B})});

    BmpFields rgb555;
    rgb555.width = 4;
    rgb555.bits = 16;
    // 0x7FFF has all fifteen colour bits set. 0x0421 has the lowest bit of each field, and 1 of 31
    // scaled to 255 is 8. 0x8000 sets only the unused top bit, so it must be black.
    rgb555.pixels = Le16({0x7FFF, 0x7C00, 0x0421, 0x8000}); // 1 in each 5-bit field is 8
    cases.push_back({"16-bit 5-5-5", MakeBmp(rgb555), 4, 1, Cat({White, Red, {8, 8, 8}, Black})});
    BmpFields rgb555pad = rgb555;
    rgb555pad.width = 3;
    // Three pixels of 2 bytes make 6, so two bytes of padding complete the row.
    rgb555pad.pixels = Cat({Le16({0x001F, 0x03E0, 0x7C00}), Pad2});
    cases.push_back(
        {"16-bit 5-5-5, padded row", MakeBmp(rgb555pad), 3, 1, Cat({Blue, Green, Red})});
    BmpFields rgb565;
    rgb565.width = 4;
    rgb565.bits = 16;
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    // 6-bit 63 is 255; 6-bit 1 is 4; 16 of 31 is 132, 32 of 63 is 130
    rgb565.pixels = Le16({0x07E0, 0xF800, 0x0020, 0x8410});
    const Bytes rows565 = Cat({Green, Red, {0, 4, 0}, {132, 130, 132}});
    cases.push_back({"16-bit 5-6-5 bit fields", MakeBmp(rgb565), 4, 1, rows565});
    BmpFields v3 = rgb565;
    // The longer headers have room for the masks inside them, while the 40-byte one is followed by
    // them. The same pixels must give the same colours in either place.
    v3.headerSize = 56;
    cases.push_back({"16-bit 5-6-5 in a V3 header", MakeBmp(v3), 4, 1, rows565});
    BmpFields v4 = rgb565;
    v4.headerSize = 108;
    cases.push_back({"16-bit 5-6-5 in a V4 header", MakeBmp(v4), 4, 1, rows565});

    BmpFields bgrx;
    bgrx.width = 2;
    bgrx.bits = 32;
    // The fourth byte of a pixel is 99 and then 0, and neither may reach the result: Bgr demands
    // an alpha of 255.
    bgrx.pixels = {1, 2, 3, 99, 4, 5, 6, 0};
    cases.push_back({"32-bit", MakeBmp(bgrx), 2, 1, {1, 2, 3, 4, 5, 6}});
    BmpFields v5 = bgrx;
    v5.headerSize = 124;
    // These masks put red in the low byte, so using them would turn 1 2 3 into 3 2 1 and the case
    // would fail.
    v5.masks = {0xFF, 0xFF00, 0xFF0000}; // not used without bit-field compression
    cases.push_back({"32-bit in a V5 header", MakeBmp(v5), 2, 1, {1, 2, 3, 4, 5, 6}});
    BmpFields rgbx = bgrx;
    rgbx.width = 1;
    rgbx.compression = 3;
    rgbx.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    rgbx.pixels = {10, 20, 30, 0};
    cases.push_back({"32-bit bit fields, red in the low byte", MakeBmp(rgbx), 1, 1, {30, 20, 10}});
    BmpFields wide = rgbx;
    wide.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    // Red is 1023 of 1023 and green 512 of 1023, which scale to 255 and 128; blue is 0. The fields
    // are wider than a byte, so they have to be scaled down.
    wide.pixels = Le32({0x3FF00000 | 512u << 10});
    cases.push_back({"32-bit 10-10-10 bit fields", MakeBmp(wide), 1, 1, {0, 128, 255}});
    BmpFields alpha = rgbx;
    alpha.compression = 6;
    // The fourth mask gives the file a real alpha of 4, yet the picture must still come out
    // opaque.
    alpha.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    alpha.pixels = {1, 2, 3, 4};
    cases.push_back({"32-bit alpha bit fields", MakeBmp(alpha), 1, 1, {1, 2, 3}});

    BmpFields core8;
    // The 12-byte header is the oldest form, with 16-bit sizes and three-byte palette entries, so
    // header length decides how the fields after it are read.
    core8.headerSize = 12;
    core8.width = 2;
    core8.bits = 8;
    core8.palette = Cat({A, B});
    core8.pixels = {1, 0, 0, 0};
    cases.push_back({"OS/2 core header, 8-bit palette", MakeBmp(core8), 2, 1, Cat({B, A})});
    BmpFields core24 = TwoByTwo();
    core24.headerSize = 12;
    cases.push_back(
        {"OS/2 core header, 24-bit", MakeBmp(core24), 2, 2, Cat({Red, Green, Blue, White})});
    return cases;
}

TEST(BitmapReader, DecodesEachFormToOpaqueRgbaTopRowFirst) {
    for (const FormCase& c : FormCases()) {
        // Adds the form's name to any failure in this block, including the alpha checks inside
        // Bgr.
        SCOPED_TRACE(c.form);
        const picture::Image bitmap = DecodeBitmap(c.file.data(), c.file.size(), "pic.bmp");
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(bitmap.height, c.height);
        EXPECT_EQ(Bgr(bitmap), c.rows);
    }
}

// Bottom row first, as TTexture takes it: the same rows in the opposite order.
TEST(BitmapReader, DecodesEachFormBottomRowFirstOnRequest) {
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.form);
        const picture::Image bitmap =
            DecodeBitmap(c.file.data(), c.file.size(), "pic.bmp", picture::RowOrder::BottomFirst);
        ASSERT_EQ(bitmap.width, c.width);
        ASSERT_EQ(bitmap.height, c.height);
        Bytes flipped;
        // Bytes in one expected row, three per pixel without padding. A picture 3 wide has rows of
        // 9 bytes, so for two rows bytes 9 to 17 are copied first and then 0 to 8.
        const size_t stride = size_t(c.width) * 3;
        for (int32_t y = c.height - 1; y >= 0; --y)
            flipped.insert(flipped.end(), c.rows.begin() + ptrdiff_t(y * stride),
                           c.rows.begin() + ptrdiff_t((y + 1) * stride));
        EXPECT_EQ(Bgr(bitmap), flipped);
    }
}

struct ErrorCase {
    const char* what;
    Bytes file;
    std::string message; // after "pic.bmp: "
};

// Overwrites one header field in a copy, so base stays intact and calls can be nested to change
// two fields. width counts bytes: 2 for 16-bit fields such as the bits per pixel, 4 for the
// others.
Bytes Changed(Bytes b, size_t at, uint32_t v, int width = 4) {
    if (width == 2)
        fixtures::PutU16(b, at, uint16_t(v));
    else
        fixtures::PutU32(b, at, v);
    return b;
}

// size must not exceed the present length, because resize would then add zero bytes instead of
// cutting.
Bytes Cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

Bytes Rle(int32_t width, int32_t height, uint16_t bits, Bytes stream) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    // Any depth other than 8 is marked as RLE4, so callers pass 8 or 4.
    f.compression = bits == 8 ? 1 : 2;
    f.palette = Cat({A, B});
    f.pixels = stream;
    return MakeBmp(f);
}

TEST(BitmapReader, NamesTheFileAndWhatIsWrong) {
    using fixtures::BmpBits;
    using fixtures::BmpCompression;
    using fixtures::BmpHeight;
    using fixtures::BmpWidth;
    const Bytes base = MakeBmp(TwoByTwo()); // 54 bytes of headers, 16 of pixels
    BmpFields masked;
    masked.bits = 16;
    masked.compression = 3;
    // 0x0500 has bits 8 and 10 set with a gap at bit 9, which makes it the only broken mask of the
    // three.
    masked.masks = {0xF800, 0x0500, 0x001F};
    masked.pixels = {0, 0, 0, 0};
    // The order of the checks matters as much as the texts. 16385 × 16384 is just over 2 to the
    // power 28 pixels and is refused for its size; 16384 × 16384 is exactly that and fails only
    // for lack of data, 49152 × 16384 = 805306368 bytes. 65535 × 4096 is just below, so the RLE
    // stream length is what stops it. The file cut to 67 bytes holds 13 of pixels but needs 14: a
    // full row of 8 and 6 without the last padding. Negating a height of -2147483648 does not fit
    // 32 bits, so its message needs a wider type.
    const std::vector<ErrorCase> cases = {
        {"shorter than the headers", {'B', 'M', 70, 0}, "not a BMP file (too short)"},
        {"empty", {}, "not a BMP file (too short)"},
        {"bad signature", Changed(base, 0, 'X', 2), "not a BMP file (bad signature)"},
        {"header size 64", Changed(base, 14, 64), "unsupported header size 64"},
        {"header cut short", Cut(base, 30), "truncated header"},
        {"width 0", Changed(base, BmpWidth, 0), "invalid width 0"},
        {"negative width", Changed(base, BmpWidth, uint32_t(-2)), "invalid width -2"},
        {"height 0", Changed(base, BmpHeight, 0), "invalid height 0"},
        {"3 bits per pixel", Changed(base, BmpBits, 3, 2), "unsupported bits per pixel 3"},
        {"JPEG compression", Changed(base, BmpCompression, 4), "unsupported compression 4"},
        {"compression 7", Changed(base, BmpCompression, 7), "unsupported compression 7"},
        {"RLE8 at 24 bits", Changed(base, BmpCompression, 1),
         "RLE8 compression with 24 bits per pixel"},
        {"RLE4 at 8 bits", Changed(Changed(base, BmpCompression, 2), BmpBits, 8, 2),
         "RLE4 compression with 8 bits per pixel"},
        {"bit fields at 24 bits", Changed(base, BmpCompression, 3),
         "bit-field masks with 24 bits per pixel"},
        {"colour masks cut short", Cut(MakeBmp(masked), 60), "truncated colour masks"},
        {"non-contiguous mask", MakeBmp(masked), "non-contiguous colour mask 0x00000500"},
        {"pixel data offset inside the header", Changed(base, fixtures::BmpPixelOffset, 20),
         "bad pixel data offset 20"},
        {"pixel data offset at the end", Changed(base, fixtures::BmpPixelOffset, 70),
         "truncated pixel data (none in the file)"},
        {"pixel data 3 bytes short", Cut(base, 67),
         "truncated pixel data (needs 14 bytes, holds 13)"},
        {"65535 x 65535 pixels", Changed(Changed(base, BmpWidth, 65535), BmpHeight, 65535),
         "picture too large (65535 x 65535 pixels)"},
        {"16385 x 16384 pixels", Changed(Changed(base, BmpWidth, 16385), BmpHeight, 16384),
         "picture too large (16385 x 16384 pixels)"},
        {"height -2^31", Changed(base, BmpHeight, 0x80000000u),
         "picture too large (2 x 2147483648 pixels)"},
        {"16384 x 16384 pixels in 16 bytes",
         Changed(Changed(base, BmpWidth, 16384), BmpHeight, 16384),
         "truncated pixel data (needs 805306368 bytes, holds 16)"},
        {"RLE8 of 65535 x 4096 pixels in 4 bytes", Rle(65535, 4096, 8, {0, 0, 0, 1}),
         "RLE data too short for 65535 x 4096 pixels"},
        {"RLE literal cut short", Rle(8, 1, 8, {0, 5, 1, 0}), "truncated RLE data"},
        {"RLE4 literal cut short", Rle(8, 1, 4, {0, 5, 0x11, 0x11}), "truncated RLE data"},
        {"RLE delta cut short", Rle(8, 1, 8, {0, 2, 1}), "truncated RLE data"},
        {"RLE without end of bitmap", Rle(2, 2, 8, {2, 1, 0, 0, 1, 1}), "truncated RLE data"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            DecodeBitmap(c.file.data(), c.file.size(), "pic.bmp");
            // Reached only when no exception was thrown, and counts as a failure because each of
            // these files must be refused.
            ADD_FAILURE() << "decoded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), "pic.bmp: " + c.message);
        }
    }
}

// A damaged file either decodes to a whole picture or raises ImageError; under
// the sanitizers any read outside the data fails the test.
void ExpectCleanOutcome(const Bytes& file, const std::string& what) {
    try {
        const picture::Image b = DecodeBitmap(file.data(), file.size(), "pic.bmp");
        ASSERT_GT(b.width, 0) << what;
        ASSERT_GT(b.height, 0) << what;
        // Bgr reads each pixel of the result, so a buffer smaller than width × height × 4 would
        // also be caught by the sanitizers.
        ASSERT_EQ(Bgr(b).size(), size_t(b.width) * size_t(b.height) * 3) << what;
    } catch (const ImageError& e) {
        ASSERT_EQ(std::string(e.what()).rfind("pic.bmp: ", 0), 0u) << what;
    }
}

TEST(BitmapReader, EveryTruncationAndEveryByteChangeFailsCleanly) {
    for (const FormCase& c : FormCases()) {
        // Lengths run from 0 to one byte less than the whole file. Each cut is a new vector of
        // just that size, so a read beyond it leaves the allocation instead of landing in the rest
        // of the file.
        for (size_t n = 0; n < c.file.size(); ++n)
            ExpectCleanOutcome(Bytes(c.file.begin(), c.file.begin() + n),
                               std::string(c.form) + " cut to " + std::to_string(n));
        for (size_t at = 0; at < c.file.size(); ++at)
            for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                // The byte is changed in a fresh copy, so exactly one byte differs from the good
                // file. The values are the edges of signed and unsigned bytes: zero, one, 127, 128
                // and 255.
                Bytes damaged = c.file;
                damaged[at] = v;
                ExpectCleanOutcome(damaged, std::string(c.form) + " byte " + std::to_string(at) +
                                                " = " + std::to_string(v));
            }
    }
}

TEST(BitmapReader, TruncatedPixelDataIsAnErrorAtEveryLength) {
    const Bytes file = MakeBmp(TwoByTwo());
    // The headers end at 54 and the file is 70 long, so n runs from 55 to 67, or 1 to 13 bytes of
    // pixels. At 68 the 14 needed bytes are there and only padding is missing, which is not an
    // error.
    for (size_t n = 55; n < file.size() - 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(DecodeBitmap(file.data(), n, "pic.bmp"), ImageError);
    }
}

TEST(BitmapReader, ReadsAFileAsItDecodesMemory) {
    fixtures::ScratchDir dir;
    for (const FormCase& c : FormCases()) {
        SCOPED_TRACE(c.form);
        // The same name is written again for each form, so the loader has to give the new contents
        // each time.
        const std::string path = dir.Write("pic.bmp", c.file);
        const picture::Image b = picture::LoadBitmapFile(path);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(Bgr(b), c.rows);
    }
}

TEST(BitmapReader, FileErrorsNameTheFile) {
    fixtures::ScratchDir dir;
    const std::string missing = dir.Path() + "/missing.bmp";
    const std::string empty = dir.Write("empty.bmp", {});
    const std::string folder = dir.Path() + "/folder.bmp";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.Path() + "/fifo.bmp"; // opening it must not wait for a writer
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // If opening the FIFO did wait for a writer, SIGALRM would end the process after ten seconds
    // instead of letting the test hang.
    alarm(10);
    // A loaded file is named by its full path, where the memory tests pass the name pic.bmp
    // themselves.
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, missing + ": cannot open (No such file or directory)"},
        {empty, empty + ": not a BMP file (too short)"},
        {folder, folder + ": not a regular file (a folder)"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        try {
            picture::LoadBitmapFile(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Cancels the pending alarm, which would otherwise kill the process during a later test.
    alarm(0);
}

} // namespace
