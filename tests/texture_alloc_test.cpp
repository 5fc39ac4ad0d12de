// SPDX-License-Identifier: MIT
// Hostile headers must not make the loader allocate more than their files can
// fill: every C++ allocation of this test program is measured, and outside
// the sanitizer build the loads also run under a tight address-space limit,
// which catches libjpeg's own allocations too.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "picture/bitmap.h"
#include "picture/decode.h"
#include "picture/jpeg.h"
#include "platform/system.h"
#include "scene/texture.h"
#include "tests/texture_fixtures.h"

namespace {
size_t largestRequest = 0;

// Out of line, so that the compiler does not pair malloc and free with new and
// delete across an inlined call.
[[gnu::noinline]] void* Obtain(size_t n) {
    if (n > largestRequest) largestRequest = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) {
    std::free(p);
}
} // namespace

void* operator new(size_t n) {
    return Obtain(n);
}
void* operator new[](size_t n) {
    return Obtain(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}

namespace {

using fixtures::Bytes;

struct Halted {
    int code;
};
void IgnoreBox(const std::string&) {}
void ThrowHalt(int code) {
    throw Halted{code};
}

// Every hostile picture: a header promising a huge picture, a body of a few bytes.
std::vector<std::pair<std::string, Bytes>> HostileFiles() {
    fixtures::BmpFields bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.pixels = Bytes(16, 0);
    auto sized = [&](int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
        fixtures::BmpFields f = bmp;
        f.width = w;
        f.height = h;
        f.bits = bits;
        f.compression = compression;
        if (bits <= 8) f.palette = Bytes(6, 7);
        return fixtures::MakeBmp(f);
    };
    fixtures::JpegFields jpeg;
    jpeg.samples = fixtures::Flat(8, 8, {1, 2, 3});
    const Bytes small = fixtures::MakeJpeg(jpeg);
    auto frame = [&](uint16_t w, uint16_t h, bool progressive) {
        fixtures::JpegFields f = jpeg;
        f.progressive = progressive;
        Bytes b = fixtures::MakeJpeg(f);
        fixtures::SetJpegSize(b, fixtures::FindFrameHeader(b), w, h);
        return b;
    };
    return {
        {"huge.bmp", sized(65535, 65535, 24, 0)},
        {"cap.bmp", sized(16384, 16384, 24, 0)},
        {"cap1.bmp", sized(16384, 16384, 1, 0)},
        {"rle8.bmp", sized(16384, 16384, 8, 1)},
        {"rle4.bmp", sized(65535, 4096, 4, 2)},
        {"bitfields.bmp", sized(16384, -16384, 32, 3)},
        {"huge.jpg", frame(65500, 65500, false)},
        {"cap.jpg", frame(16384, 16384, false)},
        {"progressive.jpg", frame(16384, 16384, true)},
        {"wide.jpg", frame(65500, 4096, true)},
        {"huge.tga", fixtures::MakeTga({65535, 65535, 32, 2, 0, 0, 0, {1, 2, 3, 4}})},
        {"huge24.tga", fixtures::MakeTga({65535, 65535, 24, 2, 0, 0, 0, Bytes(100, 1)})},
    };
}

// PNG headers promising huge pictures over a few bytes of data, CRCs intact.
std::vector<std::pair<std::string, Bytes>> HostilePngs() {
    fixtures::PngFields f;
    f.width = 2;
    f.height = 2;
    f.rows = Bytes(12, 5);
    auto sized = [&f](uint32_t w, uint32_t h, int type, int depth, bool interlaced) {
        fixtures::PngFields g = f;
        g.colourType = type;
        g.depth = depth;
        g.interlaced = interlaced;
        g.palette = Bytes(6, 1);
        g.rows = Bytes(size_t((2 * depth * 4 + 7) / 8 + 1) * 2, 0);
        Bytes b = fixtures::MakePng(g);
        fixtures::SetPngSize(b, w, h);
        return b;
    };
    return {
        {"huge.png", sized(65535, 65535, 6, 16, false)},
        {"cap.png", sized(16384, 16384, 2, 8, false)},
        {"cap1.png", sized(16384, 16384, 0, 1, false)},
        {"palette.png", sized(16384, 16384, 3, 1, true)},
        {"wide.png", sized(1000000, 268, 0, 1, false)},
    };
}

// Loads path through TTexture, or as a chosen picture; true when the loader
// refused it (its box and exit code, or a reader's error).
bool Refused(const std::string& path, bool chosen = false) {
    try {
        if (chosen)
            picture::DecodePictureFile(path);
        else
            TTexture t(1, path);
    } catch (const Halted& h) {
        return h.code == 1;
    } catch (const picture::ImageError&) {
        return true;
    }
    return false;
}

class LoaderAllocation : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = platform::Sys;
        platform::Sys.ErrorBoxAbort = IgnoreBox;
        platform::Sys.Halt = ThrowHalt;
    }
    void TearDown() override { platform::Sys = saved_; }
    fixtures::ScratchDir dir_;

  private:
    platform::SystemCalls saved_;
};

TEST_F(LoaderAllocation, AHostileHeaderIsRefusedWithoutALargeAllocation) {
    // The measure works: a 64 × 64 picture asks for its 16 KiB of RGBA.
    fixtures::BmpFields real;
    real.width = 64;
    real.height = 64;
    real.pixels = Bytes(64 * 64 * 3, 9);
    const std::string realPath = dir_.Write("real.bmp", fixtures::MakeBmp(real));
    largestRequest = 0;
    { TTexture t(1, realPath); }
    EXPECT_GE(largestRequest, size_t(64 * 64 * 4));

    for (const auto& [name, bytes] : HostileFiles()) {
        SCOPED_TRACE(name);
        const std::string path = dir_.Write(name, bytes);
        largestRequest = 0;
        EXPECT_TRUE(Refused(path));
        EXPECT_LT(largestRequest, size_t(64 * 1024));
    }
}

TEST_F(LoaderAllocation, AChosenPictureWithAHostileHeaderIsRefusedWithoutALargeAllocation) {
    auto files = HostileFiles();
    const auto pngs = HostilePngs();
    files.insert(files.end(), pngs.begin(), pngs.end());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir_.Write(name, bytes);
        largestRequest = 0;
        EXPECT_TRUE(Refused(path, true));
        EXPECT_LT(largestRequest, size_t(64 * 1024));
    }
}

// The process's address space now, in bytes.
uint64_t AddressSpace() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Exit code 0 when every path is refused within 64 MiB more address space;
// 2 when an allocation fails.
[[noreturn]] void RefuseAllUnderALimit(const std::vector<std::string>& paths, bool chosen) {
    const rlim_t limit = AddressSpace() + (64u << 20);
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    size_t refused = 0;
    for (const std::string& path : paths) {
        try {
            refused += Refused(path, chosen);
        } catch (const std::bad_alloc&) {
            std::_Exit(2);
        }
    }
    std::_Exit(refused == paths.size() ? 0 : 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define VESK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ASAN 1
#endif
#endif

TEST_F(LoaderAllocation, AHostileHeaderIsRefusedWithin64MiBOfAddressSpace) {
#ifdef VESK_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space up front";
#endif
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : HostileFiles())
        paths.push_back(dir_.Write(name, bytes));
    EXPECT_EXIT(RefuseAllUnderALimit(paths, false), ::testing::ExitedWithCode(0), "");
    for (const auto& [name, bytes] : HostilePngs())
        paths.push_back(dir_.Write(name, bytes));
    EXPECT_EXIT(RefuseAllUnderALimit(paths, true), ::testing::ExitedWithCode(0), "");
}

} // namespace
