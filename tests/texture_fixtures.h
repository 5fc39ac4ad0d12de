// SPDX-License-Identifier: MIT
// Small picture files built in memory for the loader's tests and its fuzz
// corpus: BMP and TGA files from their header fields, JPEG files through
// libjpeg's compressor, PNG files through libpng's writer. Also a scratch
// directory to write them to.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Offsets of BMP header fields, from the start of the file.
constexpr size_t BmpPixelOffset = 10;
constexpr size_t BmpHeaderSize = 14;
constexpr size_t BmpWidth = 18;
constexpr size_t BmpHeight = 22;
constexpr size_t BmpBits = 28;
constexpr size_t BmpCompression = 30;

struct BmpFields {
    int32_t width = 1;
    int32_t height = 1; // negative: rows stored top row first
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;    // 12 (OS/2 core), 40, 52, 56, 108 or 124
    std::vector<uint32_t> masks; // after a 40-byte header, inside a larger one
    Bytes palette;               // blue, green, red triples: 4 bytes each in the file (3 for core)
    uint32_t coloursUsed = 0;
    Bytes pixels; // the pixel data exactly as stored, right after the palette
};
Bytes MakeBmp(const BmpFields& f);
// A 24-bit bitmap of width × height, every pixel (red, green, blue).
Bytes FlatBitmap(int width, int height, uint8_t red, uint8_t green = 0, uint8_t blue = 0);

// An 18-byte TGA header followed by pixels.
struct TgaFields {
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t bits = 24;
    uint8_t imageType = 2;
    uint8_t colourMapType = 0;
    uint8_t idLength = 0;   // only the header byte: no ID bytes are written
    uint8_t descriptor = 0; // image descriptor byte
    Bytes pixels;
};
Bytes MakeTga(const TgaFields& f);

struct JpegFields {
    int width = 8;
    int height = 8;
    J_COLOR_SPACE input = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_UNKNOWN
    int components = 3;
    J_COLOR_SPACE stored = JCS_UNKNOWN; // the file's colour space; UNKNOWN: libjpeg's default
    bool adobeMarker = true;            // written for CMYK and YCCK files
    int quality = 100;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;     // restart interval in MCU rows; 0: none
    bool fullChroma = false; // colour at full resolution (4:4:4) instead of 2 × 2 (4:2:0)
    bool optimize = false;   // Huffman tables made for the picture
    Bytes samples;           // width × height × components, top row first
};
Bytes MakeJpeg(const JpegFields& f);

// An EXIF APP1 segment holding one orientation tag (value written as given),
// put right after the JPEG's start-of-image marker.
Bytes WithExifOrientation(const Bytes& jpeg, uint16_t orientation, bool bigEndian = false);

struct PngFields {
    uint32_t width = 1;
    uint32_t height = 1;
    int colourType = 2; // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false; // Adam7
    Bytes palette;           // red, green, blue triples
    Bytes transparency;      // tRNS contents as stored: alphas, or one 16-bit grey or RGB value
    Bytes rows;              // height rows of packed samples, 16-bit ones big-endian
};
Bytes MakePng(const PngFields& f);
// Writes width and height into the IHDR chunk and mends its CRC.
void SetPngSize(Bytes& png, uint32_t width, uint32_t height);
// Recomputes every chunk's CRC (after a change to a chunk's data).
void MendPngCrcs(Bytes& png);

// width × height pixels all of one colour, as samples.
Bytes Flat(int width, int height, const Bytes& colour);

// Position of the first SOF0/SOF1/SOF2/SOF9/SOF10 marker (0xFF 0xCn) in a JPEG file.
size_t FindFrameHeader(const Bytes& jpeg);
// Writes height and width into the frame header at sof.
void SetJpegSize(Bytes& jpeg, size_t sof, uint16_t width, uint16_t height);

void PutU16(Bytes& b, size_t at, uint16_t v);
void PutU32(Bytes& b, size_t at, uint32_t v);

// A fresh directory under TMPDIR, removed with everything in it on destruction.
class ScratchDir {
  public:
    ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    // Writes bytes to name inside the directory; gives the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

  private:
    std::string path_;
};

} // namespace fixtures
