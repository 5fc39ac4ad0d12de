// SPDX-License-Identifier: MIT
// Reading a message box's text back from the screen with tesseract. The crop
// is enlarged three times first: the boxes' small bitmap fonts are read far
// more reliably that way.
#pragma once
#include <string>
#include <vector>

#include "tests/e2e/image.h"

namespace e2e {

struct OcrWord {
    std::string text;
    // Bounding box in the coordinates of the picture that was read.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    double confidence = 0; // 0 … 100
};

struct OcrResult {
    std::string text; // words joined by spaces, one line of the picture per line
    std::vector<OcrWord> words;
};

constexpr int OcrUpscale = 3;

// Runs tesseract on `picture`, writing its files into `workDir`. Throws
// std::runtime_error if tesseract cannot be run.
OcrResult ReadText(const RgbImage& picture, const std::string& workDir);

// The first word that is `word` (case-insensitive, punctuation around it
// ignored), if any.
const OcrWord* FindWord(const OcrResult& result, const std::string& word);

// Lower-cases ASCII letters.
std::string Lower(std::string text);

} // namespace e2e
