// SPDX-License-Identifier: MIT
// Fitting benchmark: milliseconds to lay out and resample photos of common
// sizes for common screens (the part of a chosen picture's start-up between
// decoding and the upload), for copies that fade into each other and for
// mirrored ones. Each figure is the median of several runs (min and max beside).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "picture/fit.h"

namespace {

constexpr int Runs = 9;

const char* JoinName(picture::Join join) {
    return join == picture::Join::Fade ? "fade" : "mirror";
}

} // namespace

int main() {
    struct Case {
        int pw, ph, sw, sh;
    } cases[] = {{1024, 768, 1921, 1080},  {2250, 1500, 1921, 1080}, {4000, 3000, 1921, 1080},
                 {6000, 4000, 1921, 1080}, {6000, 4000, 1025, 768},  {6000, 4000, 3841, 2160},
                 {12000, 2000, 1921, 1080}};
    std::printf("%-11s %-11s %-7s %6s %-11s %8s %8s %8s\n", "photo", "screen", "join", "copies",
                "texture", "ms", "min", "max");
    for (const Case& c : cases) {
        picture::Image photo;
        photo.width = c.pw;
        photo.height = c.ph;
        photo.rgba.reset(new uint8_t[size_t(c.pw) * c.ph * 4]);
        for (size_t i = 0; i < size_t(c.pw) * c.ph * 4; ++i)
            photo.rgba[i] = uint8_t(i * 2654435761u >> 24);
        // The joins take turns, run by run, so that both meet the same load.
        const picture::Join joins[] = {picture::Join::Mirror, picture::Join::Fade};
        std::vector<double> ms[2];
        picture::FitPlan plan[2];
        picture::TextureImage t[2];
        for (int run = 0; run < Runs; ++run)
            for (int j = 0; j < 2; ++j) {
                const auto t0 = std::chrono::steady_clock::now();
                plan[j] = picture::PlanFit(c.pw, c.ph, c.sw, c.sh, 16384, joins[j]);
                t[j] = picture::FitPhoto(photo, plan[j]);
                ms[j].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
            }
        for (int j = 0; j < 2; ++j) {
            std::sort(ms[j].begin(), ms[j].end());
            char a[24], b[24], d[24];
            std::snprintf(a, sizeof a, "%dx%d", c.pw, c.ph);
            std::snprintf(b, sizeof b, "%dx%d", c.sw, c.sh);
            std::snprintf(d, sizeof d, "%dx%d", t[j].width, t[j].height);
            std::printf("%-11s %-11s %-7s %6d %-11s %8.1f %8.1f %8.1f\n", a, b, JoinName(joins[j]),
                        plan[j].copies, d, ms[j][ms[j].size() / 2], ms[j].front(), ms[j].back());
        }
    }
    return 0;
}
