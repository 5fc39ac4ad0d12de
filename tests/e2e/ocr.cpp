// SPDX-License-Identifier: MIT
// tesseract in TSV mode: one row per recognised word with its box, from which
// both the plain text and the word positions (to click a button) are taken.
#include "tests/e2e/ocr.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "tests/e2e/process.h"

namespace e2e {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

// Longer than the strokes of the small fonts of message boxes (in pixels of
// the screen).
constexpr int LongRun = 20;

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// The ink of the text, whatever the box's colours: the pixels on the minority
// side of the middle between the darkest and the lightest luminance (light
// text on a dark box as well as dark text on a light one).
std::vector<bool> InkPixels(const RgbImage& picture) {
    double lo = 255, hi = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const double l = Luminance(picture.At(x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    const double middle = (lo + hi) / 2;
    std::vector<bool> ink(static_cast<size_t>(picture.width) * picture.height);
    size_t dark = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const bool isDark = Luminance(picture.At(x, y)) < middle;
            ink[static_cast<size_t>(y) * picture.width + x] = isDark;
            dark += isDark;
        }
    if (dark * 2 > ink.size()) ink.flip();
    return ink;
}

// Clears straight runs of ink longer than any stroke of a letter: the frames
// drawn around buttons make tesseract skip the words inside them.
void ClearLongRuns(std::vector<bool>& ink, int width, int height) {
    const std::vector<bool> original = ink;
    const auto at = [&](int x, int y) { return original[static_cast<size_t>(y) * width + x]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width;) {
            int end = x;
            while (end < width && at(end, y))
                ++end;
            if (end - x >= LongRun)
                for (int i = x; i < end; ++i)
                    ink[static_cast<size_t>(y) * width + i] = false;
            x = end + 1;
        }
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height;) {
            int end = y;
            while (end < height && at(x, end))
                ++end;
            if (end - y >= LongRun)
                for (int i = y; i < end; ++i)
                    ink[static_cast<size_t>(i) * width + x] = false;
            y = end + 1;
        }
}

RgbImage Prepare(const RgbImage& picture) {
    std::vector<bool> ink = InkPixels(picture);
    ClearLongRuns(ink, picture.width, picture.height);
    RgbImage clean(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t v = ink[static_cast<size_t>(y) * picture.width + x] ? 0 : 255;
            uint8_t* p = clean.At(x, y);
            p[0] = p[1] = p[2] = v;
        }
    return Upscale(clean, OcrUpscale);
}

} // namespace

OcrResult ReadText(const RgbImage& picture, const std::string& workDir) {
    const std::string input = workDir + "/ocr-input.ppm";
    const std::string base = workDir + "/ocr-output";
    WritePpm(Prepare(picture), input);

    Environment env = Environment::Inherited();
    env.Set("OMP_THREAD_LIMIT", "1"); // tests run side by side; one core is plenty
    const ProcessEnd end = RunToEnd({"tesseract", input, base, "--psm", "11", "-l", "eng", "tsv"},
                                    env, std::chrono::seconds(60), "", workDir + "/ocr.log");
    if (!(end == ProcessEnd{true, 0, 0}))
        throw std::runtime_error("tesseract failed (" + Describe(end) +
                                 "): " + ReadFile(workDir + "/ocr.log"));

    // Columns: level page block paragraph line word left top width height conf text.
    OcrResult result;
    std::tuple<int, int, int> lastLine{-1, -1, -1};
    for (const std::string& line : SplitLines(ReadFile(base + ".tsv"))) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() < 12 || f[0] != "5") continue;
        OcrWord word;
        word.text = f[11];
        while (!word.text.empty() && std::isspace(static_cast<unsigned char>(word.text.back())))
            word.text.pop_back();
        if (word.text.empty()) continue;
        word.left = std::stoi(f[6]) / OcrUpscale;
        word.top = std::stoi(f[7]) / OcrUpscale;
        word.width = std::stoi(f[8]) / OcrUpscale;
        word.height = std::stoi(f[9]) / OcrUpscale;
        word.confidence = std::stod(f[10]);
        const std::tuple<int, int, int> thisLine{std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])};
        if (!result.text.empty()) result.text += thisLine == lastLine ? " " : "\n";
        lastLine = thisLine;
        result.text += word.text;
        result.words.push_back(word);
    }
    return result;
}

const OcrWord* FindWord(const OcrResult& result, const std::string& word) {
    const std::string wanted = Lower(word);
    // Quotes OCR adds may be UTF-8: anything but an ASCII letter or digit.
    const auto isPunctuation = [](char ch) {
        return !std::isalnum(static_cast<unsigned char>(ch)) ||
               static_cast<unsigned char>(ch) >= 0x80;
    };
    for (const OcrWord& candidate : result.words) {
        std::string text = Lower(candidate.text);
        while (!text.empty() && isPunctuation(text.back()))
            text.pop_back();
        const auto first = std::find_if_not(text.begin(), text.end(), isPunctuation);
        if (std::string(first, text.end()) == wanted) return &candidate;
    }
    return nullptr;
}

} // namespace e2e
