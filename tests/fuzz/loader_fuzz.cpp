// SPDX-License-Identifier: MIT
// libFuzzer target over the whole picture loader. The first input byte picks
// the kind of file (0 BMP, 1 JPEG, 2 TGA, modulo 3; VESK_FUZZ_FORMAT=bmp, jpg or
// tga fixes it), the rest becomes the file's contents, and TTexture loads it.
// The error box and the process exit are replaced so that the loader's own
// failures come back here; anything else that escapes is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "picture/image_size.h"
#include "picture/jpeg.h"
#include "platform/system.h"
#include "scene/texture.h"

namespace {

struct Halted {
    int code;
};

std::string directory;
std::string lastBox;
int fixedKind = -1;
const char* const Names[] = {"/input.bmp", "/input.jpg", "/input.tga"};

void RecordBox(const std::string& text) {
    lastBox = text;
}
void ThrowHalt(int code) {
    throw Halted{code};
}

void RemoveDirectory() {
    for (const char* name : Names)
        unlink((directory + name).c_str());
    rmdir(directory.c_str());
}

// The in-memory JPEG decoder reads through libjpeg's memory source, the file
// one through its stdio source: both must give the same picture or the same
// error. t is what the file gave (null if it failed with error, the text
// after the path).
void CompareWithMemoryDecoder(const uint8_t* data, size_t size, const TTexture* t,
                              const std::string& error) {
    try {
        const picture::Image image = picture::DecodeJpeg(data, size, "memory");
        if (!t || image.width != t->Width || image.height != t->Height) std::abort();
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.Row(image.height - 1 - y);
            const uint8_t* out = &t->Pixels[size_t(y) * size_t(t->Width) * 4];
            if (std::memcmp(row, out, size_t(image.width) * 4) != 0) std::abort();
        }
    } catch (const picture::ImageError& e) {
        if (t || std::string(e.what()) != "memory: " + error) std::abort();
    }
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vesk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory = pattern;
    std::atexit(RemoveDirectory);
    platform::Sys.ErrorBoxAbort = RecordBox;
    platform::Sys.Halt = ThrowHalt;
    if (const char* format = std::getenv("VESK_FUZZ_FORMAT")) {
        const std::string f = format;
        fixedKind = f == "bmp" ? 0 : f == "jpg" ? 1 : f == "tga" ? 2 : -1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kind = fixedKind >= 0 ? fixedKind : data[0] % 3;
    const std::string path = directory + Names[kind];
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data + 1, 1, size - 1, f) != size - 1 || std::fclose(f) != 0)
        std::abort();

    lastBox.clear();
    std::string error;
    std::unique_ptr<TTexture> texture;
    try {
        texture = std::make_unique<TTexture>(1, path);
        const TTexture& t = *texture;
        const size_t pixels = size_t(t.Width) * size_t(t.Height);
        // A BMP or JPEG is never empty; a TGA is empty exactly when a side is 0.
        if (kind != 2 && (t.Width <= 0 || t.Height <= 0)) std::abort();
        if ((t.Pixels != nullptr) != (pixels > 0)) std::abort();
        // Every promised byte must be there (the sanitizers check the reads).
        unsigned sum = 0;
        for (size_t i = 0; i < pixels * 4; ++i)
            sum += t.Pixels[i];
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const Halted& halt) {
        // Only the TGA path fails by itself, with one of its two messages.
        if (halt.code != 1 || kind != 2) std::abort();
        if (!EndsWith(lastBox, " - unrecognized format") && !EndsWith(lastBox, " - read error"))
            std::abort();
        if (lastBox.rfind(path, 0) != 0) std::abort();
    } catch (const picture::ImageError& e) {
        const std::string prefix = path + ": ";
        if (kind == 2 || std::string(e.what()).rfind(prefix, 0) != 0) std::abort();
        error = e.what() + prefix.size();
    }
    if (kind == 1) CompareWithMemoryDecoder(data + 1, size - 1, texture.get(), error);
    return 0;
}
