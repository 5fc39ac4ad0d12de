// SPDX-License-Identifier: MIT
// Where each decoded pixel lands in the picture as it is seen: the eight
// orientations of the EXIF tag (1 as stored, 2 mirrored, 3 turned half way,
// 4 flipped upside down, 5 … 8 with rows and columns swapped).
#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/image.h"

namespace picture {

constexpr int Upright = 1;    // stored as seen
constexpr int UpsideDown = 4; // rows bottom first: the layout GL takes for t = 0 at row 0
constexpr int MaxOrientation = 8;

// The order of a decoded picture's rows: top row first as the picture is seen
// (picture::Image's own layout), or bottom row first as TTexture hands it to GL.
enum class RowOrder { TopFirst, BottomFirst };

inline bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The orientation that shows what orientation shows, upside down.
inline int UpsideDownOf(int orientation) {
    static const int flipped[MaxOrientation + 1] = {4, 4, 3, 2, 1, 8, 7, 6, 5};
    return orientation >= 1 && orientation <= MaxOrientation ? flipped[orientation] : UpsideDown;
}

// For a decoded picture of width × height pixels shown in orientation: the
// output pixel index of decoded pixel (x, y) is origin + x × across + y × down.
struct Placement {
    ptrdiff_t origin = 0;
    ptrdiff_t across = 1;
    ptrdiff_t down = 0;

    Placement(int orientation, int32_t width, int32_t height) {
        const ptrdiff_t w = width, h = height;
        // Output width: the decoded height when the sides swap.
        const ptrdiff_t out = SwapsSides(orientation) ? h : w;
        auto at = [out](ptrdiff_t x, ptrdiff_t y) { return y * out + x; };
        switch (orientation) {
        default: // 1
            Set(at(0, 0), at(1, 0), at(0, 1));
            break;
        case 2: // mirrored left to right
            Set(at(w - 1, 0), -1, out);
            break;
        case 3: // turned half way
            Set(at(w - 1, h - 1), -1, -out);
            break;
        case 4: // upside down
            Set(at(0, h - 1), 1, -out);
            break;
        case 5: // decoded rows become columns, left to right
            Set(at(0, 0), out, 1);
            break;
        case 6: // turned a quarter clockwise: the top row becomes the right column
            Set(at(h - 1, 0), out, -1);
            break;
        case 7: // the top-left pixel ends bottom right
            Set(at(h - 1, w - 1), -out, -1);
            break;
        case 8: // turned a quarter anticlockwise: the top row becomes the left column
            Set(at(0, w - 1), -out, 1);
            break;
        }
    }

  private:
    void Set(ptrdiff_t o, ptrdiff_t a, ptrdiff_t d) {
        origin = o;
        across = a;
        down = d;
    }
};

// The orientation (1 … 8) in a TIFF structure (byte order, 42, the first IFD
// and its entries) as EXIF stores it, or 0 when it holds no valid one. Every
// offset is checked against size.
int TiffOrientation(const uint8_t* tiff, size_t size);

// The picture as seen in orientation: a new picture of the turned size, or
// stored itself (moved) when orientation is 1 or not 1 … 8.
Image Oriented(Image stored, int orientation);

} // namespace picture
