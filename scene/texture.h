// SPDX-License-Identifier: MIT
// TTexture: one picture file read into a plain buffer of red, green, blue and
// alpha bytes, bottom row first, as GL takes it for a GL_RGBA / GL_UNSIGNED_BYTE
// texture image.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "picture/fit.h"

class TTexture {
  public:
    // Loads the picture at path; its kind comes from the file name's extension
    // in any case: ".BMP", ".JPG" or ".TGA". Any other extension gives an empty
    // picture (Width and Height 0, no Pixels) without opening the file.
    // A missing file, or a TGA file that is not uncompressed 24- or 32-bit
    // true-colour or holds too few pixel bytes, shows an error box with the path
    // and ends the process with exit code 1. A BMP or JPEG file its reader
    // rejects leaves as picture::ImageError; an operating-system error while a
    // TGA file is read leaves as std::ios_base::failure.
    TTexture(int32_t textureName, const std::string& path);
    virtual ~TTexture();

    // The constructor's work without its error box: what the constructor shows
    // and ends the process for leaves as picture::StartFailure with the same
    // text; everything else as the constructor does. Shows nothing, so it may
    // run on the picture loader's thread.
    static std::unique_ptr<TTexture> Read(int32_t textureName, const std::string& path);
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    int32_t TextureID = 0; // the caller's GL texture name, kept for the caller
    int32_t Width = 0;
    int32_t Height = 0;
    // Width × Height pixels of red, green, blue, alpha, with nothing between
    // pixels or rows; row 0 is the bottom row of the picture. Null when empty.
    std::unique_ptr<uint8_t[]> Pixels;

    // Width, Height and Pixels as a texture image; Pixels is left null.
    picture::TextureImage TakeImage();

  private:
    TTexture() = default;
    void Load(const std::string& path);
};

// The picture beside the executable for the picture loader: TTexture::Read's
// pixels as a texture image (see picture::DefaultPictureReader).
picture::TextureImage ReadTexturePicture(const std::string& path);
