// SPDX-License-Identifier: MIT
// Checks a picture written by make_picture: a well-formed 24-bit uncompressed bottom-up BMP of
// the expected size, not blank, whose last column joins its first as closely as neighbouring
// columns join each other (the program repeats the picture sideways).
//
//   check_picture FILE.bmp WIDTH HEIGHT [--cut COLUMNS]
//
// --cut N judges the seam of the picture's first N columns alone (column N-1 against column 0):
// a cut through the middle of a seamless picture is not seamless, so this must fail.
// Prints every fault found and exits with 1 if there is any.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A seam may differ from its neighbours' typical join by this factor: the picture's own
// detail and its dither make neighbouring columns differ by a few levels already.
constexpr double SeamTolerance = 1.5;
// Below this standard deviation of brightness (in 0 ... 255) the picture counts as blank.
constexpr double BlankLimit = 10.0;

int faults = 0;
void fault(const std::string& what) {
    std::fprintf(stderr, "check_picture: %s\n", what.c_str());
    ++faults;
}

uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void expect(const char* field, long long got, long long want) {
    if (got != want)
        fault(std::string(field) + " " + std::to_string(got) + ", expected " +
              std::to_string(want));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--cut") == 0)) {
        std::fprintf(stderr, "usage: %s FILE.bmp WIDTH HEIGHT [--cut COLUMNS]\n", argv[0]);
        return 2;
    }
    const long long want_w = std::atoll(argv[2]), want_h = std::atoll(argv[3]);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fault(std::string("cannot open ") + argv[1]);
        return 1;
    }
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54) {
        fault("file of " + std::to_string(b.size()) + " bytes is shorter than the BMP headers");
        return 1;
    }

    // BITMAPFILEHEADER and BITMAPINFOHEADER.
    if (b[0] != 'B' || b[1] != 'M') fault("no 'BM' signature");
    expect("file size field", u32(b, 2), static_cast<long long>(b.size()));
    expect("pixel data offset", u32(b, 10), 54);
    expect("info header size", u32(b, 14), 40);
    const long long w = static_cast<int32_t>(u32(b, 18));
    const long long h = static_cast<int32_t>(u32(b, 22)); // positive: rows run bottom-up
    expect("width", w, want_w);
    expect("height", h, want_h);
    expect("planes", u16(b, 26), 1);
    expect("bits per pixel", u16(b, 28), 24);
    expect("compression", u32(b, 30), 0);
    if (faults) return 1;

    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t image = stride * static_cast<size_t>(h);
    if (u32(b, 34) != 0) expect("image size field", u32(b, 34), static_cast<long long>(image));
    expect("file size", static_cast<long long>(b.size()), static_cast<long long>(54 + image));
    if (faults) return 1;
    for (long long y = 0; y < h; ++y)
        for (size_t i = static_cast<size_t>(w) * 3; i < stride; ++i)
            if (b[54 + y * stride + i] != 0) {
                fault("row " + std::to_string(y) + " has non-zero padding");
                y = h;
                break;
            }

    auto px = [&](long long x, long long y, int c) { return b[54 + y * stride + 3 * x + c]; };

    // Not blank: brightness must vary.
    double sum = 0, sum2 = 0;
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x) {
            double l = 0.114 * px(x, y, 0) + 0.587 * px(x, y, 1) + 0.299 * px(x, y, 2);
            sum += l;
            sum2 += l * l;
        }
    const double n = static_cast<double>(w * h);
    const double sd = std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
    if (sd < BlankLimit) fault("brightness varies by only " + std::to_string(sd) + " (blank?)");

    // The seam: mean difference per channel between two columns, against the median of the
    // same measure over all neighbouring columns.
    const long long cut = argc == 6 ? std::atoll(argv[5]) : w;
    if (cut < 3 || cut > w) {
        fault("cut " + std::to_string(cut) + " outside 3 ... width");
        return 1;
    }
    auto join = [&](long long a, long long c) {
        long long total = 0;
        for (long long y = 0; y < h; ++y)
            for (int k = 0; k < 3; ++k)
                total += std::abs(px(a, y, k) - px(c, y, k));
        return static_cast<double>(total) / static_cast<double>(h * 3);
    };
    std::vector<double> joins;
    for (long long x = 0; x + 1 < cut; ++x)
        joins.push_back(join(x, x + 1));
    std::nth_element(joins.begin(), joins.begin() + joins.size() / 2, joins.end());
    const double typical = joins[joins.size() / 2];
    const double seam = join(cut - 1, 0);
    std::printf("check_picture: seam %.2f, neighbouring columns %.2f (median)\n", seam, typical);
    if (seam > SeamTolerance * typical + 0.5)
        fault("the seam differs by " + std::to_string(seam) +
              " per channel, neighbouring columns by " + std::to_string(typical) +
              ": not seamless");

    if (faults) return 1;
    std::printf("check_picture: %s is a seamless %lld x %lld 24-bit BMP\n", argv[1], w, h);
    return 0;
}
