// SPDX-License-Identifier: MIT
// Chosen pictures: the reader picked by content, JPEG orientation and scaled
// decoding, the TGA reader, and the file errors that name the file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/decode.h"
#include "picture/jpeg.h"
#include "picture/tga.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using picture::DecodePicture;
using picture::Format;
using picture::ImageError;

using Rgb = std::array<int, 3>;
// The components are int, so Near can subtract them from a pixel's bytes and get a negative
// difference instead of a wrapped one. Their order is the order of the first three bytes of a
// decoded pixel.
const Rgb Red = {255, 0, 0}, Green = {0, 255, 0}, Blue = {0, 0, 255}, White = {255, 255, 255};

// Each colour component may differ by the tolerance itself but no more: with 24, a 231 passes for
// 255 and a 230 does not. The default leaves room for JPEG's losses; the TGA tests pass 0, since
// nothing is lost there.
bool Near(const uint8_t* p, const Rgb& c, int tolerance = 24) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - c[i]) > tolerance) return false;
    // The tolerance does not apply to alpha. A decoded picture must be fully opaque, so a reader
    // that let a file's own alpha through would fail here even with the right colours.
    return p[3] == 255;
}

// A 64 × 32 JPEG in quadrants: red, green over blue, white.
Bytes Quadrants(int width = 64, int height = 32) {
    fixtures::JpegFields f;
    f.width = width;
    f.height = height;
    // Samples are appended row by row from the top, three bytes to a pixel, so f.samples ends up
    // holding width × height × 3 bytes.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With the default 64 × 32, the pixel at x = 40, y = 10 is green: 10 is above the
            // middle row 16, and 40 is right of the middle column 32. Four different quadrants let
            // a single pixel tell which stored corner it came from.
            const Rgb& c =
                y < height / 2 ? (x < width / 2 ? Red : Green) : (x < width / 2 ? Blue : White);
            f.samples.insert(f.samples.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
        }
    return fixtures::MakeJpeg(f);
}

// Corners are those of the decoded rows, with Top meaning row 0. For a picture decoded bottom row
// first, TopLeft is therefore the bottom left of what a viewer would see.
enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A pixel a little inside the given corner, clear of the blur at the quadrants' edges.
const uint8_t* At(const picture::Image& image, Corner corner) {
    // An eighth of the shorter side: a 64 × 32 image gives 4, so the bottom right sample is at x =
    // 59, y = 27. For an 8 × 6 image the division gives 0 and the corner pixel itself is taken,
    // which is still within the image.
    const int32_t inset = std::min(image.width, image.height) / 8;
    const int32_t x = corner == TopLeft || corner == BottomLeft ? inset : image.width - 1 - inset;
    const int32_t y = corner == TopLeft || corner == TopRight ? inset : image.height - 1 - inset;
    // The result points into the image's row and is not a copy, so the image has to outlive it.
    // Callers keep the image in a local variable while they compare.
    return image.Row(y) + size_t(x) * 4;
}

// Two neighbouring corners are enough to identify an orientation, because the eight pairs of red
// and green positions in the table all differ. A mirrored result cannot pass for a turned one.
TEST(JpegOrientation, EachExifOrientationTurnsThePictureUpright) {
    // Where the stored picture's top-left (red) and top-right (green) corners
    // are seen, by the EXIF definition of each orientation.
    const struct {
        int orientation;
        Corner red, green;
        // Set for the four orientations that exchange rows and columns, where the stored 64 × 32
        // comes out as 32 × 64. Orientation 6, for instance, is a quarter turn clockwise: the
        // stored top left goes to the top right, and the stored top right to the bottom right.
        bool swapped;
    } cases[] = {
        {1, TopLeft, TopRight, false},       {2, TopRight, TopLeft, false},
        {3, BottomRight, BottomLeft, false}, {4, BottomLeft, BottomRight, false},
        {5, TopLeft, BottomLeft, true},      {6, TopRight, BottomRight, true},
        {7, BottomRight, TopRight, true},    {8, BottomLeft, TopLeft, true},
    };
    const Bytes plain = Quadrants();
    // The tag is written in both byte orders, since a TIFF header may declare either one. A reader
    // that assumed one order would take the 16-bit value 6 for 0x0600 in the other.
    for (bool bigEndian : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) +
                         (bigEndian ? ", Motorola order" : ", Intel order"));
            const Bytes file =
                fixtures::WithExifOrientation(plain, uint16_t(c.orientation), bigEndian);
            const picture::Image image = DecodePicture(file.data(), file.size(), "pic.jpg");
            EXPECT_EQ(image.width, c.swapped ? 32 : 64);
            EXPECT_EQ(image.height, c.swapped ? 64 : 32);
            EXPECT_TRUE(Near(At(image, c.red), Red));
            EXPECT_TRUE(Near(At(image, c.green), Green));
        }
}

TEST(JpegOrientation, AnInvalidOrAbsentTagLeavesThePictureAsStored) {
    // Valid orientations run from 1 to 8, so 0 and 9 are the nearest values outside on either
    // side, and 0xFFFF is the largest the 16-bit tag can hold.
    for (uint16_t value : {0, 9, 0xFFFF}) {
        const Bytes file = fixtures::WithExifOrientation(Quadrants(), value);
        const picture::Image image = DecodePicture(file.data(), file.size(), "pic.jpg");
        EXPECT_EQ(image.width, 64) << value;
        EXPECT_TRUE(Near(At(image, TopLeft), Red)) << value;
    }
    // TTexture's options ignore the tag: as stored, bottom row first.
    const Bytes turned = fixtures::WithExifOrientation(Quadrants(), 6);
    const picture::Image texture =
        picture::DecodeJpeg(turned.data(), turned.size(), "pic.jpg", picture::TextureJpeg());
    // Had orientation 6 been applied, the width would be 32.
    EXPECT_EQ(texture.width, 64);
    EXPECT_TRUE(Near(At(texture, BottomLeft), Red)); // row 0 is the picture's bottom row
    // Row 0 holds the bottom of the picture, whose left quadrant is blue. Together with the red in
    // the last row this proves that the rows are reversed and the columns are not.
    EXPECT_TRUE(Near(At(texture, TopLeft), Blue));
}

TEST(JpegOrientation, TheTagIsReadWithinTheSegmentOnly) {
    const Bytes file = fixtures::WithExifOrientation(Quadrants(), 6, true);
    // The segment's contents start after FF D8 FF E1 and the 2-byte length.
    const size_t length = size_t(file[4]) << 8 | file[5];
    // The length is big-endian and counts its own two bytes, so the segment ends at offset 4 +
    // length and its contents, from offset 6, are length - 2 bytes long.
    const Bytes segment(file.begin() + 6, file.begin() + 4 + ptrdiff_t(length));
    EXPECT_EQ(picture::ExifOrientation(segment.data(), segment.size()), 6);
    // "Exif\0\0", the TIFF header, the entry count and two entries: the
    // orientation is whole after 40 bytes.
    const size_t whole = 6 + 8 + 2 + 2 * 12;
    // Every shorter length is tried, from an empty buffer up to one byte less than the whole
    // segment. Since whole is 40, 39 bytes must give 0, meaning no orientation was found, while 40
    // bytes must already give 6 although the segment goes on.
    for (size_t n = 0; n < segment.size(); ++n) {
        // A copy of exactly n bytes: the sanitizers see any read past it.
        std::vector<uint8_t> cut(segment.begin(), segment.begin() + ptrdiff_t(n));
        EXPECT_EQ(picture::ExifOrientation(cut.data(), cut.size()), n < whole ? 0 : 6) << n;
    }
    Bytes farOffset = segment;
    // Bytes 10 to 13 are the IFD offset: 6 bytes of "Exif\0\0", then 4 of the TIFF header's byte
    // order and magic number. All ones read the same in either byte order. Adding the 6 in 32-bit
    // arithmetic would wrap round to 5 and look like a place inside the segment, so this catches a
    // bounds check that overflows.
    farOffset[10] = farOffset[11] = farOffset[12] = farOffset[13] = 0xFF; // IFD at 2^32 - 1
    EXPECT_EQ(picture::ExifOrientation(farOffset.data(), farOffset.size()), 0);
}

TEST(JpegScaling, DecodesAtTheSmallestQuickScaleThatReachesTheSizeAsked) {
    const Bytes plain = Quadrants(64, 48);
    const Bytes turned = fixtures::WithExifOrientation(plain, 6);
    const struct {
        const Bytes* file;
        // Both minimums have to be met at once, and 0 × 0 asks for the full size. For 17 × 12, two
        // eighths of 64 × 48 give 16 × 12, one column short, so three eighths, 24 × 18, are taken.
        // A size beyond the stored one, such as 65 × 48, gives the full picture and never an
        // enlarged one.
        int32_t minWidth, minHeight;
        int32_t width, height; // as decoded and turned
    } cases[] = {
        {&plain, 0, 0, 64, 48},
        {&plain, 8, 6, 8, 6},
        {&plain, 16, 12, 16, 12},
        {&plain, 17, 12, 24, 18},
        {&plain, 16, 13, 24, 18},
        {&plain, 64, 1, 64, 48},
        {&plain, 65, 48, 64, 48},
        {&plain, 1000, 1000, 64, 48},
        // Turned a quarter: the width asked is met by the decoded height.
        {&turned, 12, 16, 12, 16},
        {&turned, 16, 12, 18, 24},
        {&turned, 0, 0, 48, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minWidth) + " x " + std::to_string(c.minHeight) +
                     (c.file == &turned ? " turned" : ""));
        // The minimums refer to the upright picture. For the turned file, 16 × 12 needs a stored
        // height of at least 16: two eighths give only 12, so three eighths are decoded as 24 × 18
        // and turned to 18 × 24.
        const picture::Image image =
            DecodePicture(c.file->data(), c.file->size(), "pic.jpg", c.minWidth, c.minHeight);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Orientation 6 moves the red quadrant to the top right. The tolerance is wider than usual
        // because at 8 × 6 one pixel stands for 8 × 8 stored ones and no inset is left to keep
        // clear of the edges.
        EXPECT_TRUE(Near(At(image, c.file == &turned ? TopRight : TopLeft), Red, 40));
    }
}

TEST(TgaReader, StoredRowsAndColumnsComeOutUpright) {
    // 2 × 2, stored pixels in file order A B C D (blue, green, red).
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The first three stored bytes 1, 2, 3 are blue, green, red, hence {3, 2, 1}. All twelve
    // values differ, so a swapped component, row or column cannot go unnoticed.
    const Rgb a = {3, 2, 1}, b = {6, 5, 4}, c = {9, 8, 7}, d = {12, 11, 10};
    const struct {
        const char* what;
        // Bit 0x20 means that the first stored row is the top one, and bit 0x10 that each row is
        // stored from right to left. With neither set, A B is the bottom row and C D the top one,
        // so the upright order is C D A B.
        uint8_t descriptor;
        std::array<Rgb, 4> upright; // top left, top right, bottom left, bottom right
    } cases[] = {
        {"bottom-left origin", 0x00, {c, d, a, b}},
        {"top-left origin", 0x20, {a, b, c, d}},
        {"bottom-right origin", 0x10, {d, c, b, a}},
        {"top-right origin", 0x30, {b, a, d, c}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // MakeTga's fields are width, height, bits per pixel, image type, colour map flag, ID
        // length, descriptor, and the bytes that follow the header.
        const Bytes file = fixtures::MakeTga({2, 2, 24, 2, 0, 0, k.descriptor, stored});
        ASSERT_EQ(picture::SniffFormat(file.data(), file.size()), Format::Tga);
        const picture::Image image = DecodePicture(file.data(), file.size(), "pic.tga");
        // The sizes are asserted, not merely expected, because the loop below reads 16 bytes from
        // the buffer and a smaller image would be read past its end.
        ASSERT_EQ(image.width, 2);
        ASSERT_EQ(image.height, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(image.rgba.get() + i * 4, k.upright[size_t(i)], 0)) << i;
    }
}

TEST(TgaReader, AlphaIsLaidOntoBlackAndTheIdFieldSkipped) {
    // 32 bits: blue 200, green 100, red 50 at alpha 128 and 255; an image ID of
    // 3 bytes before the pixels; a footer after them.
    Bytes pixels = {'i', 'd', '!', 200, 100, 50, 128, 200, 100, 50, 255, 'f', 'o', 'o', 't'};
    // The ID length of 3 makes the pixels start after "id!", and 2 × 1 pixels of 4 bytes take the
    // next 8, leaving "foot" unread. The descriptor 0x28 is a top-left origin (0x20) plus 8 alpha
    // bits.
    const Bytes file = fixtures::MakeTga({2, 1, 32, 2, 0, 3, 0x28, pixels});
    const picture::Image image = DecodePicture(file.data(), file.size(), "pic.tga");
    ASSERT_EQ(image.width, 2);
    EXPECT_TRUE(Near(image.rgba.get(), {25, 50, 100}, 0)); // 50 × 128 / 255 = 25.1 and so on
    EXPECT_TRUE(Near(image.rgba.get() + 4, {50, 100, 200}, 0));
}

// A TGA of another kind than TTexture's: type, depth, descriptor and the colour
// map's fields (first index, entries, entry bits) as the header holds them.
Bytes TgaKind(uint8_t type, uint8_t bits, uint8_t descriptor, uint16_t first, uint16_t entries,
              uint8_t entryBits, const Bytes& rest, uint16_t width = 2, uint16_t height = 2) {
    // The colour map flag follows from the number of entries, and the ID length is always 0, so
    // rest begins with the map, if there is one, and goes on with the pixel data.
    Bytes file = fixtures::MakeTga(
        {width, height, bits, type, uint8_t(entries > 0 ? 1 : 0), 0, descriptor, rest});
    // The header keeps the map's description in bytes 3 to 7: two bytes for the first index, two
    // for the number of entries, one for the bits per entry. They are patched in afterwards
    // because the field list above carries only the flag.
    fixtures::PutU16(file, 3, first);
    fixtures::PutU16(file, 5, entries);
    file[7] = entryBits;
    return file;
}

// The first argument is taken by value, so it can be extended and returned while shared constants
// such as map24 stay as they are.
Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TgaReader, TheOtherKindsDecodeToTheSamePixels) {
    // 2 × 2, top-left origin: red, green over blue, white, each as the kind
    // stores it; the expected pixels are as seen, laid onto black.
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    const std::array<Rgb, 4> colours = {red, green, blue, White};
    // 16 bits, A RRRRR GGGGG BBBBB little-endian; red's A bit clear.
    const Bytes rgb16 = {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF};
    // Entries are stored blue, green, red, so 0, 0, 255 is red, and the indices 0 to 3 yield the
    // same four colours as the true-colour kinds. With a first index of 5, pixel value 5 means
    // this first entry.
    const Bytes map24 = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    const struct {
        const char* what;
        // In run-length data the top bit of a packet's first byte marks a run, and the low seven
        // bits are the pixel count less one. So 0x81 repeats the next pixel twice, 0x02 is
        // followed by three raw pixels, and 0xFF is a run of 128, of which a 2 × 2 picture uses
        // four.
        Bytes file;
        // Alpha scales each component towards black: grey 200 at alpha 128 gives 200 × 128 / 255 =
        // 100.4, so 100, and a white map entry at alpha 51 gives 51. Five-bit components spread
        // over the full range, 31 becoming 255.
        std::array<Rgb, 4> seen;
    } cases[] = {
        {"15 bits", TgaKind(2, 15, 0x20, 0, 0, 0, rgb16), colours},
        // The top bit is alpha only where the descriptor gives one alpha bit:
        // red's is clear, so red is laid onto black.
        {"16 bits, no alpha bit", TgaKind(2, 16, 0x20, 0, 0, 0, rgb16), colours},
        {"16 bits with an alpha bit",
         TgaKind(2, 16, 0x21, 0, 0, 0, rgb16),
         {Rgb{0, 0, 0}, green, blue, White}},
        {"greyscale",
         TgaKind(3, 8, 0x20, 0, 0, 0, {0, 85, 170, 255}),
         {Rgb{0, 0, 0}, Rgb{85, 85, 85}, Rgb{170, 170, 170}, White}},
        {"greyscale with alpha",
         TgaKind(3, 16, 0x28, 0, 0, 0, {200, 255, 200, 128, 200, 0, 10, 255}),
         {Rgb{200, 200, 200}, Rgb{100, 100, 100}, Rgb{0, 0, 0}, Rgb{10, 10, 10}}},
        {"colour-mapped", TgaKind(1, 8, 0x20, 0, 4, 24, Joined(map24, {0, 1, 2, 3})), colours},
        {"colour-mapped from index 5", TgaKind(1, 8, 0x20, 5, 4, 24, Joined(map24, {5, 6, 7, 8})),
         colours},
        {"colour-mapped, 16-bit indices",
         TgaKind(1, 16, 0x20, 0, 4, 24, Joined(map24, {0, 0, 1, 0, 2, 0, 3, 0})), colours},
        {"colour-mapped, 32-bit entries with alpha",
         TgaKind(1, 8, 0x28, 0, 2, 32, {0, 0, 255, 255, 255, 255, 255, 51, 0, 1, 1, 0}),
         {red, Rgb{51, 51, 51}, Rgb{51, 51, 51}, red}},
        {"colour-mapped, 16-bit entries",
         TgaKind(1, 8, 0x20, 0, 4, 16, Joined(rgb16, {0, 1, 2, 3})), colours},
        {"true colour carrying an unused map",
         TgaKind(2, 24, 0x20, 0, 1, 24, {9, 9, 9, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}),
         colours},
        // Run-length: a run of two red, then raw green, blue ... across the rows.
        {"run-length true colour",
         TgaKind(10, 24, 0x20, 0, 0, 0,
                 {0x80, 0, 0, 255, 0x02, 0, 255, 0, 255, 0, 0, 255, 255, 255}),
         {red, green, blue, White}},
        {"run-length, a run across rows",
         TgaKind(10, 24, 0x20, 0, 0, 0, {0x00, 0, 0, 255, 0x81, 0, 255, 0, 0x00, 255, 255, 255}),
         {red, green, green, White}},
        {"run-length greyscale",
         TgaKind(11, 8, 0x20, 0, 0, 0, {0x83, 170}),
         {Rgb{170, 170, 170}, Rgb{170, 170, 170}, Rgb{170, 170, 170}, Rgb{170, 170, 170}}},
        {"run-length colour-mapped",
         TgaKind(9, 8, 0x20, 0, 4, 24, Joined(map24, {0x81, 3, 0x01, 0, 2})),
         {White, White, red, blue}},
        {"run-length 32 bits, bottom-left origin",
         TgaKind(10, 32, 0x08, 0, 0, 0, {0x83, 255, 0, 0, 255}),
         {blue, blue, blue, blue}},
        // A packet longer than the picture: the rest is ignored.
        {"run-length, a last run too long",
         TgaKind(10, 24, 0x20, 0, 0, 0, {0xFF, 255, 255, 255}),
         {White, White, White, White}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(picture::SniffFormat(c.file.data(), c.file.size()), Format::Tga);
        const picture::Image image = DecodePicture(c.file.data(), c.file.size(), "pic.tga");
        ASSERT_EQ(image.width, 2);
        ASSERT_EQ(image.height, 2);
        // The pixel's bytes are printed on failure, since Near itself reports only true or false.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(image.rgba.get() + i * 4, c.seen[size_t(i)], 0))
                << i << ": " << int(image.rgba[size_t(i) * 4]) << " "
                << int(image.rgba[size_t(i) * 4 + 1]) << " " << int(image.rgba[size_t(i) * 4 + 2]);
    }
}

TEST(TgaReader, ShortOrUnsupportedFilesAreRefused) {
    // An 18-byte header and 2 × 2 pixels of 3 bytes, 30 bytes in all; the truncated cases below
    // are cut from it.
    const Bytes good = fixtures::MakeTga({2, 2, 24, 2, 0, 0, 0, Bytes(12, 7)});
    const Bytes map24 = Bytes(12, 1);
    const struct {
        const char* what;
        Bytes file;
        // The whole text is compared, numbers included. An ID of 255 bytes in a file with only 12
        // after the header must report 0 bytes held, not a wrapped negative. Four bytes of 24-bit
        // run-length data hold one packet of at most 128 pixels, so 257 are refused before
        // decoding; 65535 × 65535 gets the message about size instead.
        std::string message; // after "pic.tga: "
    } cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 18),
         "truncated pixel data (needs 12 bytes, holds 0)"},
        {"one byte short", Bytes(good.begin(), good.end() - 1),
         "truncated pixel data (needs 12 bytes, holds 11)"},
        {"ID field past the end", fixtures::MakeTga({2, 2, 24, 2, 0, 255, 0, Bytes(12, 7)}),
         "truncated pixel data (needs 12 bytes, holds 0)"},
        {"8-bit true colour", fixtures::MakeTga({2, 2, 8, 2, 0, 0, 0, Bytes(4, 7)}),
         "not a TGA picture of a kind vesk reads (image type 2, 8 bits)"},
        {"24-bit greyscale", fixtures::MakeTga({2, 2, 24, 3, 0, 0, 0, Bytes(12, 7)}),
         "not a TGA picture of a kind vesk reads (image type 3, 24 bits)"},
        {"colour-mapped without a map", fixtures::MakeTga({2, 2, 8, 1, 0, 0, 0, Bytes(4, 0)}),
         "not a TGA picture of a kind vesk reads (image type 1, 8 bits)"},
        {"Huffman-coded (type 32)", fixtures::MakeTga({2, 2, 8, 32, 1, 0, 0, Bytes(4, 0)}),
         "not a TGA picture of a kind vesk reads (image type 32, 8 bits)"},
        {"width 0", fixtures::MakeTga({0, 2, 24, 2, 0, 0, 0, {}}),
         "not a TGA picture of a kind vesk reads (image type 2, 24 bits)"},
        {"colour map cut short", TgaKind(1, 8, 0, 0, 4, 24, Bytes(11, 1)),
         "truncated colour map (needs 12 bytes, holds 11)"},
        {"colour index past the map", TgaKind(1, 8, 0, 0, 4, 24, Joined(map24, {0, 1, 2, 4})),
         "colour index 4 outside the colour map"},
        {"colour index before the map", TgaKind(1, 8, 0, 1, 4, 24, Joined(map24, {1, 2, 3, 0})),
         "colour index 0 outside the colour map"},
        {"run-length data cut short in a raw packet",
         TgaKind(10, 24, 0, 0, 0, 0, {0x03, 1, 2, 3, 4, 5, 6}), "truncated run-length data"},
        {"run-length data cut short in a run",
         TgaKind(10, 24, 0, 0, 0, 0, {0x81, 1, 2, 3, 0x81, 1, 2}), "truncated run-length data"},
        {"run-length data ending early", TgaKind(10, 24, 0, 0, 0, 0, {0x82, 1, 2, 3}),
         "truncated run-length data"},
        {"run-length, far more pixels than its bytes hold",
         TgaKind(10, 24, 0, 0, 0, 0, {0xFF, 1, 2, 3}, 65535, 65535),
         "picture too large (65535 x 65535 pixels)"},
        {"run-length, more pixels than its bytes can hold",
         TgaKind(10, 24, 0, 0, 0, 0, {0xFF, 1, 2, 3}, 257, 1),
         "picture too large for its data (257 x 1 pixels in 4 bytes)"},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17), "not a TGA file (too short)"},
    };
    for (const auto& c : cases) {
        try {
            // DecodeTga is called directly, so the message is the TGA reader's own and does not
            // depend on whether SniffFormat would have picked that reader.
            picture::DecodeTga(c.file.data(), c.file.size(), "pic.tga");
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), "pic.tga: " + c.message) << c.what;
        }
    }
}

TEST(PictureFormat, TheReaderIsPickedByContent) {
    fixtures::BmpFields bmp;
    bmp.pixels = Bytes(4, 9);
    fixtures::PngFields png;
    png.rows = Bytes(3, 9);
    const Bytes tga = fixtures::MakeTga({1, 1, 24, 2, 0, 0, 0, Bytes(3, 9)});
    // An ISO base media file's first box: its size, "ftyp", the major brand,
    // a minor version, compatible brands.
    auto ftyp = [](const std::vector<std::string>& brands) {
        // The size counts 8 bytes of size and type, 4 for each brand and 4 for the minor version:
        // three brands make 24. Only the last size byte is filled in, which is enough for up to 60
        // brands.
        Bytes box = {0, 0, 0, uint8_t(8 + 4 * (brands.size() + 1)), 'f', 't', 'y', 'p'};
        for (size_t i = 0; i < brands.size(); ++i) {
            box.insert(box.end(), brands[i].begin(), brands[i].end());
            // The minor version sits between the major brand and the compatible ones, so it is
            // added once, after the first brand.
            if (i == 0) box.insert(box.end(), {0, 0, 0, 0});
        }
        return box;
    };
    // The characters of a literal, NULs among them, without its terminator.
    auto text = [](const auto& literal) { return Bytes(literal, literal + sizeof literal - 1); };
    const struct {
        const char* what;
        Bytes start;
        // Unreadable stands for recognised picture formats that have no reader, such as GIF and
        // JPEG 2000. Unknown covers everything else, including videos in the same containers as
        // HEIF and WebP, so the container's signature alone must not decide.
        Format format;
        // The default lets complete files leave this member out of their table entries.
        bool headOnly = false; // the first bytes only: not decoded below
    } cases[] = {
        {"BMP", fixtures::MakeBmp(bmp), Format::Bmp},
        {"JPEG", Quadrants(), Format::Jpeg},
        {"PNG", fixtures::MakePng(png), Format::Png},
        {"TGA", tga, Format::Tga},
        {"PNG signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Format::Png},
        {"JPEG start only", Bytes{0xFF, 0xD8, 0xFF}, Format::Jpeg},
        {"BM then an unknown header size",
         Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0}, Format::Unknown},
        {"TGA with a colour map", fixtures::MakeTga({1, 1, 24, 2, 1, 0, 0, Bytes(3, 9)}),
         Format::Unknown},
        {"TGA with reserved descriptor bits", fixtures::MakeTga({1, 1, 24, 2, 0, 0, 0x40, {}}),
         Format::Unknown},
        {"text",
         Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 0, 0, 0, 0, 0, 0, 0, 0},
         Format::Unknown},
        {"empty", {}, Format::Unknown},
        {"HEIC", ftyp({"heic", "mif1", "heic"}), Format::Heif, true},
        {"HEIF of any codec, HEIC compatible", ftyp({"mif1", "heic"}), Format::Heif, true},
        {"AVIF", ftyp({"avif", "avif", "mif1", "miaf", "MA1B"}), Format::Heif, true},
        {"animated AVIF", ftyp({"avis", "avif", "msf1", "miaf", "MA1B"}), Format::Heif, true},
        {"HEIF of VVC", ftyp({"vvic", "vvic"}), Format::Unreadable, true},
        {"MP4 video", ftyp({"isom", "isom", "iso2", "avc1", "mp41"}), Format::Unknown, true},
        {"QuickTime video", ftyp({"qt  ", "qt  "}), Format::Unknown, true},
        {"Canon CR3 RAW", ftyp({"crx ", "crx "}), Format::Unknown, true},
        // Brands are read within the sniffed bytes only, as a folder's listing sees them.
        {"HEIC brand past the sniffed bytes",
         ftyp({"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "isoa",
               "isob", "isoc", "isod", "isoe", "heic"}),
         Format::Unknown, true},
        {"WebP", Joined(text("RIFF\x10\0\0\0WEBP"), text("VP8 ")), Format::Webp, true},
        {"AVI video", text("RIFF\x10\0\0\0AVI LIST"), Format::Unknown, true},
        {"JPEG XL codestream", Bytes{0xFF, 0x0A}, Format::Jxl, true},
        {"JPEG XL container", Bytes{0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n'},
         Format::Jxl, true},
        {"GIF", text("GIF89a\x01\0\x01\0"), Format::Unreadable, true},
        {"JPEG 2000", Bytes{0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'},
         Format::Unreadable, true},
        {"JPEG 2000 codestream", Bytes{0xFF, 0x4F, 0xFF, 0x51}, Format::Unreadable, true},
        {"TIFF (and TIFF-based RAW)", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, Format::Unknown, true},
        {"XMP sidecar", text("<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"),
         Format::Unknown, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picture::SniffFormat(c.start.data(), c.start.size()), c.format) << c.what;
        // The expected value is derived from the format, so a format added to the table is held to
        // the same rule: all but Unknown and Unreadable count as readable.
        EXPECT_EQ(picture::IsReadableFormat(c.format),
                  c.format != Format::Unknown && c.format != Format::Unreadable)
            << c.what;
    }

    // Each decodes whatever its name says.
    fixtures::ScratchDir dir;
    for (const auto& c : cases) {
        // This leaves the complete BMP, JPEG, PNG and TGA files. The bare PNG and JPEG signatures
        // are 8 and 3 bytes long and drop out by size, while the 1 × 1 TGA, at 18 + 3 = 21 bytes,
        // stays in.
        if (c.start.size() < 20 || c.format == Format::Unknown || c.headOnly) continue;
        // Each file gets the same .jpg name whatever it holds, so a reader chosen by extension
        // would fail for three of the four formats.
        const std::string path = dir.Write("picture.jpg", c.start);
        EXPECT_TRUE(picture::IsSupportedPicture(path)) << c.what;
        const picture::Image image = picture::DecodePictureFile(path);
        EXPECT_GT(image.width, 0) << c.what;
    }
}

TEST(PictureFile, UnreadableAndUnknownFilesAreNamed) {
    fixtures::ScratchDir dir;
    const std::string missing = dir.Path() + "/missing.png";
    const std::string empty = dir.Write("empty.png", {});
    const std::string text = dir.Write("notes.jpg", Bytes(100, 'x'));
    // The signature is whole but the first chunk breaks off inside its type, so the file is
    // recognised as PNG and fails only when it is decoded.
    const std::string cut = dir.Write(
        "cut.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'});
    // The folder, the FIFO and the socket all carry picture extensions, so it is the kind of file
    // that gets them refused and not the name.
    const std::string folder = dir.Path() + "/folder.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.Path() + "/fifo.png"; // opening it must not wait for a writer
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.Path() + "/socket.jpg";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strcpy below does not check the length. The strict comparison leaves room for the
    // terminating NUL and stops the test if the scratch folder's path is too long for a socket
    // address.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket file; nothing has to listen on it or connect to it.
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Should opening the FIFO block, or reading /dev/zero go on without end, SIGALRM ends the
    // process after 10 seconds instead of leaving the test run hanging.
    alarm(10);
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, missing + ": cannot open (No such file or directory)"},
        {"/dev/zero", "/dev/zero: not a regular file (a device)"},
        {socketPath, socketPath + ": not a regular file (a socket)"},
        {empty, empty + ": empty file"},
        {text, text + ": not a picture of a kind vesk reads (BMP, JPEG, PNG, TGA, HEIC/HEIF, AVIF, "
                      "WebP, JPEG XL)"},
        {cut, cut + ": file cut short"},
        {folder, folder + ": not a regular file (a folder)"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        try {
            picture::DecodePictureFile(c.path);
            ADD_FAILURE() << c.path << " decoded";
        } catch (const ImageError& e) {
            // The path is part of each expected message, so an error shown on its own still tells
            // which file it is about.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Only the cut PNG counts as supported: the check goes by how a file begins and does not
        // decode it, so a true result is no promise that decoding will succeed.
        EXPECT_EQ(picture::IsSupportedPicture(c.path), c.path == cut) << c.path;
    }
    // A pending alarm would outlive this test and kill whichever test the same process was running
    // when it went off.
    alarm(0);
    close(listening);
}

} // namespace
