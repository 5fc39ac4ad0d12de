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
const Rgb Red = {255, 0, 0}, Green = {0, 255, 0}, Blue = {0, 0, 255}, White = {255, 255, 255};

bool Near(const uint8_t* p, const Rgb& c, int tolerance = 24) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[i]) - c[i]) > tolerance) return false;
    return p[3] == 255;
}

// A 64 × 32 JPEG in quadrants: red, green over blue, white.
Bytes Quadrants(int width = 64, int height = 32) {
    fixtures::JpegFields f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c =
                y < height / 2 ? (x < width / 2 ? Red : Green) : (x < width / 2 ? Blue : White);
            f.samples.insert(f.samples.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
        }
    return fixtures::MakeJpeg(f);
}

enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// A pixel a little inside the given corner, clear of the blur at the quadrants' edges.
const uint8_t* At(const picture::Image& image, Corner corner) {
    const int32_t inset = std::min(image.width, image.height) / 8;
    const int32_t x = corner == TopLeft || corner == BottomLeft ? inset : image.width - 1 - inset;
    const int32_t y = corner == TopLeft || corner == TopRight ? inset : image.height - 1 - inset;
    return image.Row(y) + size_t(x) * 4;
}

TEST(JpegOrientation, EachExifOrientationTurnsThePictureUpright) {
    // Where the stored picture's top-left (red) and top-right (green) corners
    // are seen, by the EXIF definition of each orientation.
    const struct {
        int orientation;
        Corner red, green;
        bool swapped;
    } cases[] = {
        {1, TopLeft, TopRight, false},       {2, TopRight, TopLeft, false},
        {3, BottomRight, BottomLeft, false}, {4, BottomLeft, BottomRight, false},
        {5, TopLeft, BottomLeft, true},      {6, TopRight, BottomRight, true},
        {7, BottomRight, TopRight, true},    {8, BottomLeft, TopLeft, true},
    };
    const Bytes plain = Quadrants();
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
    EXPECT_EQ(texture.width, 64);
    EXPECT_TRUE(Near(At(texture, BottomLeft), Red)); // row 0 is the picture's bottom row
    EXPECT_TRUE(Near(At(texture, TopLeft), Blue));
}

TEST(JpegOrientation, TheTagIsReadWithinTheSegmentOnly) {
    const Bytes file = fixtures::WithExifOrientation(Quadrants(), 6, true);
    // The segment's contents start after FF D8 FF E1 and the 2-byte length.
    const size_t length = size_t(file[4]) << 8 | file[5];
    const Bytes segment(file.begin() + 6, file.begin() + 4 + ptrdiff_t(length));
    EXPECT_EQ(picture::ExifOrientation(segment.data(), segment.size()), 6);
    // "Exif\0\0", the TIFF header, the entry count and two entries: the
    // orientation is whole after 40 bytes.
    const size_t whole = 6 + 8 + 2 + 2 * 12;
    for (size_t n = 0; n < segment.size(); ++n) {
        // A copy of exactly n bytes: the sanitizers see any read past it.
        std::vector<uint8_t> cut(segment.begin(), segment.begin() + ptrdiff_t(n));
        EXPECT_EQ(picture::ExifOrientation(cut.data(), cut.size()), n < whole ? 0 : 6) << n;
    }
    Bytes farOffset = segment;
    farOffset[10] = farOffset[11] = farOffset[12] = farOffset[13] = 0xFF; // IFD at 2^32 - 1
    EXPECT_EQ(picture::ExifOrientation(farOffset.data(), farOffset.size()), 0);
}

TEST(JpegScaling, DecodesAtTheSmallestQuickScaleThatReachesTheSizeAsked) {
    const Bytes plain = Quadrants(64, 48);
    const Bytes turned = fixtures::WithExifOrientation(plain, 6);
    const struct {
        const Bytes* file;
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
        const picture::Image image =
            DecodePicture(c.file->data(), c.file->size(), "pic.jpg", c.minWidth, c.minHeight);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(Near(At(image, c.file == &turned ? TopRight : TopLeft), Red, 40));
    }
}

TEST(TgaReader, StoredRowsAndColumnsComeOutUpright) {
    // 2 × 2, stored pixels in file order A B C D (blue, green, red).
    const Bytes stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Rgb a = {3, 2, 1}, b = {6, 5, 4}, c = {9, 8, 7}, d = {12, 11, 10};
    const struct {
        const char* what;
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
        const Bytes file = fixtures::MakeTga({2, 2, 24, 2, 0, 0, k.descriptor, stored});
        ASSERT_EQ(picture::SniffFormat(file.data(), file.size()), Format::Tga);
        const picture::Image image = DecodePicture(file.data(), file.size(), "pic.tga");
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
    const Bytes file = fixtures::MakeTga({2, 1, 32, 2, 0, 3, 0x28, pixels});
    const picture::Image image = DecodePicture(file.data(), file.size(), "pic.tga");
    ASSERT_EQ(image.width, 2);
    EXPECT_TRUE(Near(image.rgba.get(), {25, 50, 100}, 0)); // 50 × 128 / 255 = 25.1 and so on
    EXPECT_TRUE(Near(image.rgba.get() + 4, {50, 100, 200}, 0));
}

TEST(TgaReader, ShortOrUnsupportedFilesAreRefused) {
    const Bytes good = fixtures::MakeTga({2, 2, 24, 2, 0, 0, 0, Bytes(12, 7)});
    const struct {
        const char* what;
        Bytes file;
        std::string message; // after "pic.tga: "
    } cases[] = {
        {"header only", Bytes(good.begin(), good.begin() + 18),
         "truncated pixel data (needs 12 bytes, holds 0)"},
        {"one byte short", Bytes(good.begin(), good.end() - 1),
         "truncated pixel data (needs 12 bytes, holds 11)"},
        {"ID field past the end", fixtures::MakeTga({2, 2, 24, 2, 0, 255, 0, Bytes(12, 7)}),
         "truncated pixel data (needs 12 bytes, holds 0)"},
        {"run-length encoded", fixtures::MakeTga({2, 2, 24, 10, 0, 0, 0, Bytes(12, 7)}),
         "not an uncompressed 24- or 32-bit true-colour TGA file"},
        {"16 bits", fixtures::MakeTga({2, 2, 16, 2, 0, 0, 0, Bytes(8, 7)}),
         "not an uncompressed 24- or 32-bit true-colour TGA file"},
        {"width 0", fixtures::MakeTga({0, 2, 24, 2, 0, 0, 0, {}}),
         "not an uncompressed 24- or 32-bit true-colour TGA file"},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17), "not a TGA file (too short)"},
    };
    for (const auto& c : cases) {
        try {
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
    const struct {
        const char* what;
        Bytes start;
        Format format;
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture::SniffFormat(c.start.data(), c.start.size()), c.format) << c.what;

    // Each decodes whatever its name says.
    fixtures::ScratchDir dir;
    for (const auto& c : cases) {
        if (c.start.size() < 20 || c.format == Format::Unknown) continue;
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
    const std::string cut = dir.Write(
        "cut.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'});
    const std::string folder = dir.Path() + "/folder.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = dir.Path() + "/fifo.png"; // opening it must not wait for a writer
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.Path() + "/socket.jpg";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    alarm(10);
    const struct {
        std::string path, message;
    } cases[] = {
        {missing, missing + ": cannot open (No such file or directory)"},
        {"/dev/zero", "/dev/zero: not a regular file (a device)"},
        {socketPath, socketPath + ": not a regular file (a socket)"},
        {empty, empty + ": empty file"},
        {text, text + ": not a BMP, JPEG, PNG or TGA picture"},
        {cut, cut + ": file cut short"},
        {folder, folder + ": not a regular file (a folder)"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        try {
            picture::DecodePictureFile(c.path);
            ADD_FAILURE() << c.path << " decoded";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(picture::IsSupportedPicture(c.path), c.path == cut) << c.path;
    }
    alarm(0);
    close(listening);
}

} // namespace
