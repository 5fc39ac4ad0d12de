// SPDX-License-Identifier: MIT
// Fitting benchmark: milliseconds to lay out and resample photos of common
// sizes for common screens (the part of a chosen picture's start-up between
// decoding and the upload).
#include <chrono>
#include <cstdio>

#include "picture/fit.h"

int main() {
    struct Case {
        int pw, ph, sw, sh;
    } cases[] = {{1024, 768, 1921, 1080},  {2250, 1500, 1921, 1080}, {4000, 3000, 1921, 1080},
                 {6000, 4000, 1921, 1080}, {6000, 4000, 1025, 768},  {6000, 4000, 3841, 2160}};
    std::printf("%-11s %-11s %-11s %8s\n", "photo", "screen", "texture", "ms");
    for (const Case& c : cases) {
        picture::Image photo;
        photo.width = c.pw;
        photo.height = c.ph;
        photo.rgba.reset(new uint8_t[size_t(c.pw) * c.ph * 4]);
        for (size_t i = 0; i < size_t(c.pw) * c.ph * 4; ++i)
            photo.rgba[i] = uint8_t(i * 2654435761u >> 24);
        const auto t0 = std::chrono::steady_clock::now();
        const picture::FitPlan plan = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384);
        const picture::TextureImage t = picture::FitPhoto(photo, plan);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        char a[24], b[24], d[24];
        std::snprintf(a, sizeof a, "%dx%d", c.pw, c.ph);
        std::snprintf(b, sizeof b, "%dx%d", c.sw, c.sh);
        std::snprintf(d, sizeof d, "%dx%d", t.width, t.height);
        std::printf("%-11s %-11s %-11s %8.1f\n", a, b, d, ms);
    }
    return 0;
}
