// SPDX-License-Identifier: MIT
// Generates vesk's default picture, "Tolm_Vesk.bmp": a mountain lake at sunset as a 360-degree
// panorama that tiles seamlessly at its left and right edges, written as a 24-bit uncompressed
// BMP. Everything is computed from fixed seeds, so every run writes the same bytes.
//
//   make_picture OUTPUT.bmp [WIDTH HEIGHT]     (default 4096 x 1024)
//
// The program shows a third of the picture's width across the screen and its whole height
// down it. A third of 4096 x 1024 is 4:3, which a 16:9 screen widens by 4/3; so the scene is
// laid out in display units, where one texel is `stretch` units wide and one unit tall, and
// circles come out round on a 16:9 screen. The seam: every feature is a function of the
// horizontal position through periodic noise (a whole number of lattice cells across the
// width) or through distances taken modulo the width, so column W continues column 0.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Colours, in linear light; the tone curve at the end maps them to 8-bit sRGB.

struct Rgb {
    float r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator-(Rgb a, Rgb b) {
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return a + (b - a) * t;
}

inline float clamp01(float x) {
    return std::min(1.0f, std::max(0.0f, x));
}
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Colours are written as sRGB bytes and used in linear light.
Rgb srgb(int r, int g, int b) {
    auto lin = [](int c) { return std::pow(c / 255.0f, 2.2f); };
    return {lin(r), lin(g), lin(b)};
}

// ---------------------------------------------------------------------------------------------
// Deterministic hashing and periodic gradient noise.

inline uint32_t mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}
inline uint32_t hash2(int32_t x, int32_t y, uint32_t seed) {
    return mix32(static_cast<uint32_t>(x) * 0x9E3779B1U ^ static_cast<uint32_t>(y) * 0x85EBCA77U ^
                 seed * 0xC2B2AE3DU);
}
// A hash mapped to [0, 1).
inline float unit(uint32_t h) {
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

inline int wrap(int i, int period) {
    if (i >= 0 && i < period) return i; // the common case, without a division
    int m = i % period;
    return m < 0 ? m + period : m;
}
// Distance from a to b along a circle of the given circumference, in (-c/2, c/2].
inline float wrapped_delta(float a, float b, float c) {
    float d = a - b;
    if (d > c * 2 || d < -c * 2) d = std::fmod(d, c); // positions lie within a turn or two
    while (d > c * 0.5f)
        d -= c;
    while (d <= -c * 0.5f)
        d += c;
    return d;
}

struct GradientTable {
    std::array<float, 512> xy{};
    GradientTable() {
        for (int i = 0; i < 256; ++i) {
            double a = 6.283185307179586 * (i + 0.5) / 256.0;
            xy[2 * i] = static_cast<float>(std::cos(a));
            xy[2 * i + 1] = static_cast<float>(std::sin(a));
        }
    }
};
const GradientTable gradients;

inline float corner(uint32_t hu, uint32_t hv, float du, float dv) {
    uint32_t k = (mix32(hu ^ hv) >> 24) * 2;
    return gradients.xy[k] * du + gradients.xy[k + 1] * dv;
}

inline int floor_int(float x) {
    int i = static_cast<int>(x);
    return x < static_cast<float>(i) ? i - 1 : i;
}

// Gradient noise in about [-0.7, 0.7], periodic in u with `period` lattice cells.
inline float noise(float u, float v, int period, uint32_t seed) {
    int iu = floor_int(u), iv = floor_int(v);
    float tu = u - static_cast<float>(iu), tv = v - static_cast<float>(iv);
    // The corner hashes, as in hash2, from the wrapped column and the row.
    uint32_t hu0 = static_cast<uint32_t>(wrap(iu, period)) * 0x9E3779B1U;
    uint32_t hu1 = static_cast<uint32_t>(wrap(iu + 1, period)) * 0x9E3779B1U;
    uint32_t hv0 = static_cast<uint32_t>(iv) * 0x85EBCA77U ^ seed * 0xC2B2AE3DU;
    uint32_t hv1 = static_cast<uint32_t>(iv + 1) * 0x85EBCA77U ^ seed * 0xC2B2AE3DU;
    float n00 = corner(hu0, hv0, tu, tv);
    float n10 = corner(hu1, hv0, tu - 1, tv);
    float n01 = corner(hu0, hv1, tu, tv - 1);
    float n11 = corner(hu1, hv1, tu - 1, tv - 1);
    float su = tu * tu * tu * (tu * (tu * 6 - 15) + 10);
    float sv = tv * tv * tv * (tv * (tv * 6 - 15) + 10);
    return lerp(lerp(n00, n10, su), lerp(n01, n11, su), sv);
}

// Fractal sum of `octaves` noise layers, each twice the frequency of the one before; about
// [-1, 1]. `u` runs over [0, period) across the picture's width.
float fbm(float u, float v, int period, int octaves, uint32_t seed, float gain = 0.5f) {
    float sum = 0, amp = 1, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise(u, v, period, seed + 977U * o);
        norm += amp;
        amp *= gain;
        u *= 2;
        v *= 2;
        period *= 2;
    }
    return sum / norm * 1.6f;
}

// Runs body(i) for i in [0, count) on all cores. Every i writes only its own pixels, so the
// result does not depend on the number of threads.
template <typename Body> void parallel_for(int count, Body body) {
    unsigned cores = std::max(1U, std::min(16U, std::thread::hardware_concurrency()));
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < cores; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
}

// ---------------------------------------------------------------------------------------------
// The scene.

struct Picture {
    int width, height;
    std::vector<Rgb> pixels; // rows from the top
    Rgb& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Layout {
    int width, height;
    float scale;     // pixel sizes below are given for a 1024-row picture
    float stretch;   // display units per texel across
    float span;      // the picture's width in display units
    float waterline; // row of the far shore's water edge
    float horizon;   // row of the eye-level horizon
    float sun_x, sun_y, sun_radius;

    Layout(int w, int h) : width(w), height(h) {
        scale = h / 1024.0f;
        stretch = 3.0f * (16.0f / 9.0f) * h / w;
        span = w * stretch;
        waterline = 0.585f * h;
        horizon = waterline - 7 * scale;
        sun_x = 0.30f * span;
        sun_y = 0.425f * h;
        sun_radius = 11 * scale;
    }
    float display_x(float x) const { return x * stretch; }
    // The horizontal noise coordinate for `period` cells across the width.
    float u(float x, int period) const { return x / width * period; }
    // Azimuth from the sun in display units, and its cosine.
    float from_sun(float x) const { return wrapped_delta(display_x(x), sun_x, span); }
    float sun_cos(float x) const { return std::cos(6.2831853f * from_sun(x) / span); }
    // How far the sun lies to the right of the view at x: 1 a quarter turn to the right,
    // -1 to the left, 0 straight ahead or behind.
    float sun_right(float x) const { return -std::sin(6.2831853f * from_sun(x) / span); }
};

// What the sky's colour at a column depends on, worked out once per column.
struct SkyColumn {
    float from_sun; // display units from the sun's azimuth
    float toward;   // 1 facing the sun, 0 facing away
    Rgb horizon, high;
    float cover; // 0 clear ... 1 cloudy stretch
    Rgb cloud_lit, cloud_shade;
};

SkyColumn sky_column(const Layout& L, float x) {
    static const Rgb zenith = srgb(22, 46, 112);
    static const Rgb high_warm = srgb(96, 100, 150);
    static const Rgb horizon_sun = srgb(255, 164, 84);
    static const Rgb horizon_away = srgb(172, 142, 170);
    SkyColumn k;
    k.from_sun = L.from_sun(x);
    float c = 0.5f + 0.5f * L.sun_cos(x);
    k.toward = c * c;
    k.horizon = mix(horizon_away, horizon_sun, k.toward);
    k.high = mix(zenith, high_warm, k.toward * 0.6f);
    k.cover = 0.5f + 0.5f * fbm(L.u(x, 3), 0.5f, 3, 2, 29);
    float t3 = c * c * c;
    k.cloud_lit = mix(srgb(232, 140, 150), srgb(255, 170, 90), t3) * (1.0f + 1.8f * t3);
    k.cloud_shade = mix(srgb(78, 66, 100), srgb(120, 72, 70), t3);
    return k;
}

// Colour of the clear sky, including the sun and its glow; `height` is
// ((horizon - y) / horizon) ^ 0.45, 0 at the horizon and 1 at the top.
Rgb clear_sky(const Layout& L, const SkyColumn& k, float y, float height) {
    static const Rgb glow = srgb(255, 196, 120);
    static const Rgb disc_colour = srgb(255, 246, 226) * 12.0f;
    Rgb sky = mix(k.horizon, k.high, height);
    float dx = k.from_sun / 1.5f;
    float dy = y - L.sun_y;
    float d = std::sqrt(dx * dx + dy * dy) / L.scale;
    if (d < 1600) sky = sky + glow * (1.6f * std::exp(-d / 40.0f) + 0.6f * std::exp(-d / 160.0f));
    float r = std::sqrt(k.from_sun * k.from_sun + dy * dy);
    if (r < L.sun_radius + 1.5f)
        sky = mix(sky, disc_colour, smoothstep(L.sun_radius + 1.5f, L.sun_radius - 1.5f, r));
    return sky;
}

Rgb clear_sky(const Layout& L, float x, float y) {
    float e = clamp01((L.horizon - y) / L.horizon);
    return clear_sky(L, sky_column(L, x), y, std::pow(e, 0.45f));
}

// Clouds over the clear sky: returns the composited colour.
Rgb clouds(const Layout& L, const SkyColumn& k, float x, float y, Rgb sky) {
    float above = std::max(L.horizon - y, 0.0f) / L.scale; // rows above the horizon
    float fade = smoothstep(0.0f, 90.0f, above) * smoothstep(620.0f, 300.0f, above);
    if (fade <= 0) return sky;
    // The cloud layer is a plane: rows near the horizon look far along it, so its pattern
    // flattens there.
    float v = 1170.0f / (above + 60.0f);
    float warp = fbm(L.u(x, 6), v * 0.4f, 6, 3, 11);
    float n = fbm(L.u(x, 14) + 1.5f * warp, v + 0.8f * warp, 14, 7, 17, 0.55f);
    float density = smoothstep(0.35f - 0.45f * k.cover, 0.95f - 0.3f * k.cover, n) * fade;
    if (density <= 0) return sky;

    float e = clamp01(above / 600.0f);
    Rgb lit = mix(k.cloud_lit, srgb(200, 150, 190), e * 0.4f);
    // Thin cloud is lit through; thick cores go dark, lit only at their lower rims.
    float thick = smoothstep(0.35f, 1.0f, density);
    Rgb col = lit;
    if (thick > 0) {
        float under = 0.5f + 0.5f * fbm(L.u(x, 14), v + 0.35f, 14, 3, 17);
        col = mix(lit, k.cloud_shade, thick * (0.4f + 0.6f * under));
    }
    return mix(sky, col, std::min(1.0f, density * 1.4f));
}

// A mountain range's ridge row at column x: `base` minus a ridged fractal of `height` rows.
float ridge(const Layout& L, float x, int period, float base, float height, uint32_t seed) {
    float n = fbm(L.u(x, period), 0.37f, period, 7, seed, 0.5f);
    float r = 1.0f - std::fabs(n);                                     // sharp peaks
    float swell = 0.5f + 0.5f * fbm(L.u(x, 2), 0.71f, 2, 2, seed + 5); // high and low massifs
    float near_sun = std::exp(-std::pow(L.from_sun(x) / (0.06f * L.span), 2.0f));
    return base - height * L.scale * r * r * (0.35f + 0.65f * swell) * (1.0f - 0.75f * near_sun);
}

void paint_sky(const Layout& L, Picture& P, int rows) {
    std::vector<SkyColumn> columns(L.width);
    parallel_for(L.width, [&](int x) { columns[x] = sky_column(L, x + 0.5f); });
    parallel_for(rows, [&](int y) {
        float fy = y + 0.5f;
        float height = std::pow(clamp01((L.horizon - fy) / L.horizon), 0.45f);
        for (int x = 0; x < L.width; ++x) {
            const SkyColumn& k = columns[x];
            P.at(x, y) = clouds(L, k, x + 0.5f, fy, clear_sky(L, k, fy, height));
        }
    });
}

void paint_mountains(const Layout& L, Picture& P) {
    static const Rgb rock_lit = srgb(150, 104, 118);
    static const Rgb rock_shade = srgb(44, 48, 88);
    static const Rgb snow_lit = srgb(255, 190, 170);
    static const Rgb snow_shade = srgb(140, 146, 196);
    static const Rgb mid_rock = srgb(40, 44, 64);
    const float s = L.scale;
    const float far_base = L.waterline - 40 * s, mid_base = L.waterline - 12 * s;
    struct Column {
        float far, crest, mid; // ridge rows of the two ranges, and the far crest's slope
        float light, alpen, snow_row;
        Rgb haze;
    };
    std::vector<Column> columns(L.width);
    parallel_for(L.width, [&](int x) {
        float fx = x + 0.5f;
        Column& k = columns[x];
        k.far = ridge(L, fx, 9, far_base, 270, 101);
        // The crest's slope, over a few pixels: it shades the faces just below the crest.
        k.crest =
            (ridge(L, fx + 2, 9, far_base, 270, 101) - ridge(L, fx - 2, 9, far_base, 270, 101)) / 4;
        k.mid = ridge(L, fx, 16, mid_base, 120, 211);
        // With the sun ahead or behind, the sky's light from the left still models the relief.
        float side = L.sun_right(fx);
        k.light = side + 0.45f * (1.0f - std::fabs(side));
        k.alpen = 0.55f + 0.9f * (0.5f - 0.5f * L.sun_cos(fx)); // peaks away from the sun glow most
        k.snow_row = L.waterline - (172 + 40 * fbm(L.u(fx, 12), 0.3f, 12, 3, 313)) * s;
        k.haze = clear_sky(L, fx, L.horizon - 1);
    });
    int top = std::max(0, static_cast<int>(L.horizon - 320 * s));
    int bottom = static_cast<int>(L.waterline);
    parallel_for(bottom - top, [&](int j) {
        int y = top + j;
        float fy = y + 0.5f;
        // The far range's terrain: ridged noise whose spurs run down from the crest.
        std::vector<float> terrain(L.width + 1, 0.0f);
        for (int x = 0; x < L.width; ++x) {
            if (fy < columns[x].far - 1) continue;
            // Partly following the crest, partly level, and bent by a broad warp, so that the
            // spurs do not all run parallel to the crest.
            float v = (fy - columns[x].far) / s / 70.0f + fy / s / 55.0f;
            float bend = fbm(L.u(x + 0.5f, 24), fy / s / 80.0f, 24, 2, 317);
            float n = fbm(L.u(x + 0.5f, 64) + 1.2f * bend, v + 0.6f * bend, 64, 5, 303, 0.47f);
            terrain[x] = 1.0f - std::fabs(n);
        }
        terrain[L.width] = terrain[0];
        for (int x = 0; x < L.width; ++x) {
            const Column& k = columns[x];
            Rgb& px = P.at(x, y);
            float a1 = clamp01(fy - k.far + 0.5f);
            float a2 = clamp01(fy - k.mid + 0.5f);
            if (a1 > 0 && a2 < 1) {
                // Faces turned to the sun are lit; the others lie in blue shadow.
                float t0 = terrain[x];
                float grad = (terrain[x + 1] - t0) / L.stretch;
                float near_crest = std::exp(-(fy - k.far) / (5.0f * s));
                float slope = lerp(grad * 9.0f, k.crest * 0.6f, near_crest);
                float face = smoothstep(0.15f, 0.85f, clamp01(0.5f + k.light * slope * 5.0f));
                float snow =
                    smoothstep(k.snow_row + 10 * s, k.snow_row - 10 * s, fy - 38 * s * (t0 - 0.5f));
                Rgb rock = mix(rock_shade, rock_lit * k.alpen, face) * (0.5f + 0.55f * t0);
                float soft = 0.5f + (face - 0.5f) * 0.9f; // snow is smoother than rock
                Rgb sn = mix(snow_shade, snow_lit * k.alpen, soft) * (0.88f + 0.14f * t0);
                Rgb col = mix(rock, sn, snow);
                float haze = 0.12f + 0.62f * smoothstep(k.far, L.waterline, fy);
                px = mix(px, mix(col, k.haze, haze), a1);
            }
            if (a2 > 0) {
                // The middle range: dark forested slopes with mist at their foot.
                float g = fbm(L.u(x + 0.5f, 700), fy / s / 9.0f, 700, 3, 401);
                float ridges = fbm(L.u(x + 0.5f, 90), fy / s / 60.0f, 90, 3, 409);
                Rgb col = mid_rock * (0.75f + 0.25f * g + 0.3f * ridges);
                float mist = 0.12f + 0.5f * smoothstep(k.mid + 20 * s, L.waterline, fy);
                px = mix(px, mix(col, k.haze, mist), a2);
            }
        }
    });
}

// The near shore: a line of conifers on low hills, and a strip of pale stones at the water.
void paint_forest(const Layout& L, Picture& P) {
    const float cell = 6.5f * L.scale; // display units between trees
    const int cells = std::max(1, static_cast<int>(std::lround(L.span / cell)));
    const float pitch = L.span / cells;
    static const Rgb needles = srgb(16, 30, 24);
    static const Rgb needles_lit = srgb(70, 62, 30);
    static const Rgb stone = srgb(150, 130, 112);

    auto hill = [&](float x) {
        float h = 0.5f + 0.5f * fbm(L.u(x, 5), 0.23f, 5, 4, 501);
        return L.waterline - (8 + 34 * h * h) * L.scale;
    };
    int top = static_cast<int>(L.waterline - 110 * L.scale);
    std::vector<float> tree_x(cells), tree_top(cells), tree_w(cells);
    for (int i = 0; i < cells; ++i) {
        float jit = unit(hash2(i, 0, 601)) - 0.5f;
        float cx = (i + 0.5f + 0.8f * jit) * pitch; // display units
        float base = hill(cx / L.stretch);
        float hh = (14 + 30 * unit(hash2(i, 1, 601))) * L.scale;
        float dense = 0.5f + 0.5f * fbm(L.u(cx / L.stretch, 23), 0.6f, 23, 3, 607);
        hh *= 0.25f + 1.1f * smoothstep(0.15f, 0.85f, dense);
        if (unit(hash2(i, 3, 601)) > 0.94f) hh *= 1.5f; // a few old trees stand out
        tree_x[i] = cx;
        tree_top[i] = base - hh;
        tree_w[i] = 0.30f + 0.10f * unit(hash2(i, 2, 601));
    }
    parallel_for(L.width, [&](int x) {
        float fx = x + 0.5f;
        float dx_disp = L.display_x(fx);
        float ground = hill(fx);
        int ci = static_cast<int>(dx_disp / pitch);
        float side = L.sun_right(fx);
        float c = L.sun_cos(fx);
        for (int y = std::max(top, 0); y < static_cast<int>(L.waterline); ++y) {
            float fy = y + 0.5f;
            float best = -1;  // how deep inside a crown the pixel lies, 0 at its outline
            float offset = 0; // horizontal position inside that crown, -1 ... 1
            for (int k = -6; k <= 6; ++k) {
                int i = wrap(ci + k, cells);
                float d = wrapped_delta(dx_disp, tree_x[i], L.span);
                float t = fy - tree_top[i];
                if (t < 0) continue;
                // Branches in tiers: the outline widens in steps down the trunk.
                float tier = std::fmod(t / (5.0f * L.scale) + i * 0.37f, 1.0f);
                float half = t * tree_w[i] * (0.75f + 0.45f * tier) + 0.6f;
                float inside = half - std::fabs(d);
                if (inside > best) {
                    best = inside;
                    offset = d / half;
                }
            }
            bool under = fy > ground;
            if (best < 0 && !under) continue;
            float leaf = fbm(L.u(fx, 1800), fy / L.scale / 2.2f, 1800, 2, 701);
            float light = clamp01(0.5f + 0.5f * side * offset);
            Rgb col = needles * (0.75f + 0.5f * leaf);
            // Crowns facing the sun catch warm light on that side; back-lit crowns get a rim.
            float facing = 0.5f - 0.5f * c;
            col = col + needles_lit * (light * (0.25f + 0.9f * facing) * (0.6f + 0.6f * leaf));
            if (best >= 0 && best < 1.2f * L.scale) col = col + needles_lit * (1.2f * (1 - facing));
            Rgb& px = P.at(x, y);
            float edge = best >= 0 ? clamp01(best) : 1.0f; // soften the outline
            px = mix(px, col, under ? 1.0f : edge);
            // Pale stones along the water's edge.
            float below = L.waterline - fy;
            float band =
                (1.0f + 4.0f * (0.5f + 0.5f * noise(L.u(fx, 60), 0.5f, 60, 803))) * L.scale;
            if (below < band) {
                float s = noise(L.u(fx, 1400), fy / L.scale / 1.6f, 1400, 801);
                float cut = smoothstep(-0.1f, 0.25f, s + 0.6f - below / band);
                Rgb st = stone * (0.35f + 0.5f * (0.5f + s)) * (0.6f + 0.5f * (1 - facing));
                px = mix(px, st, cut);
            }
        }
    });
}

// Bilinear sample of the finished part of the picture, wrapping across the seam.
Rgb sample(Picture& P, float x, float y) {
    float fx = std::floor(x - 0.5f), fy = std::floor(y - 0.5f);
    float tx = x - 0.5f - fx, ty = y - 0.5f - fy;
    int x0 = wrap(static_cast<int>(fx), P.width), x1 = wrap(static_cast<int>(fx) + 1, P.width);
    int y0 = std::max(0, static_cast<int>(fy)), y1 = y0 + 1;
    return mix(mix(P.at(x0, y0), P.at(x1, y0), tx), mix(P.at(x0, y1), P.at(x1, y1), tx), ty);
}

// The lake: wind-driven wavelets that shrink with distance, mirroring the shore and the sky,
// with the sun's glitter path below the sun.
void paint_water(const Layout& L, Picture& P) {
    const float s = L.scale;
    const int y0 = static_cast<int>(L.waterline);
    const int rows = L.height - y0;
    std::vector<float> wave(static_cast<size_t>(rows) * L.width);
    std::vector<float> rough(wave.size());
    parallel_for(rows, [&](int j) {
        float fy = y0 + j + 0.5f;
        float dd = (fy - L.horizon) / s; // rows below the horizon
        // Wavelets are about 70 units across near the bottom edge and shrink toward the
        // horizon; they are drawn flatter with distance, but never under 1.6 rows tall.
        float across = 70.0f * dd / 430.0f * s;
        float periods = L.span / across;
        float tall = std::max(across * dd / 600.0f, 1.6f * s);
        // Two octaves of whole-period noise around the wanted size, blended by the remainder
        // of its logarithm: the size varies smoothly and yet every row tiles.
        float lg = std::log2(periods / 4.0f);
        int k = static_cast<int>(std::floor(lg));
        float f = lg - k;
        int pa = 4 << k, pb = 8 << k;
        // Gusts roughen long patches of the surface; between them it lies almost still. The
        // patches are broad, so they are worked out every few pixels and interpolated.
        float far = 240.0f / dd; // distance over the lake
        const int knots = std::max(1, L.width / 8);
        std::vector<float> gust(knots + 1);
        for (int i = 0; i < knots; ++i) {
            float gx = static_cast<float>(i) * L.width / knots;
            float g = fbm(L.u(gx, 5), far * 2.2f, 5, 4, 911);
            gust[i] = smoothstep(-0.15f, 0.55f, g + 0.1f * fbm(L.u(gx, 40), far * 9, 40, 2, 913));
        }
        gust[knots] = gust[0];
        for (int x = 0; x < L.width; ++x) {
            float fx = x + 0.5f;
            float a = fbm(L.u(fx, pa), fy / tall, pa, 3, 901);
            float b = fbm(L.u(fx, pb), fy / tall * 1.37f, pb, 3, 907);
            size_t i = static_cast<size_t>(j) * L.width + x;
            wave[i] = lerp(a, b, f);
            float t = fx * knots / L.width;
            int g = std::min(static_cast<int>(t), knots - 1);
            rough[i] = lerp(gust[g], gust[g + 1], t - g);
        }
    });
    static const Rgb body = srgb(8, 20, 26);
    static const Rgb glitter = srgb(255, 214, 160);
    const float sun_row = (L.horizon - L.sun_y) / s; // rows of the sun's image below the horizon
    std::vector<float> from_sun(L.width);
    for (int x = 0; x < L.width; ++x)
        from_sun[x] = L.from_sun(x + 0.5f);
    parallel_for(rows, [&](int j) {
        int y = y0 + j;
        float fy = y + 0.5f;
        float dd = (fy - L.horizon) / s;
        float near = dd / 430.0f;
        const float* w = &wave[static_cast<size_t>(j) * L.width];
        const float* up = j > 0 ? w - L.width : w;
        const float* down = j + 1 < rows ? w + L.width : w;
        for (int x = 0; x < L.width; ++x) {
            float fx = x + 0.5f;
            float r = rough[static_cast<size_t>(j) * L.width + x];
            float amp = 0.25f + 0.75f * r;
            float gx = (w[wrap(x + 1, L.width)] - w[wrap(x - 1, L.width)]) * amp;
            float gy = (down[x] - up[x]) * amp;
            // Reflection: mirror about the waterline, shifted by the wave slopes; rough water
            // tilts its facets toward the viewer and shows more of the sky above.
            float rx = fx + gx * 30.0f * near * s;
            float ry = 2 * L.waterline - fy + (gy * 10.0f - r * 7.0f * near - 1.0f) * s;
            ry = std::min(std::max(ry, 0.5f), L.waterline - 1.5f);
            Rgb refl = sample(P, rx, ry);
            float fresnel = 0.55f + 0.4f * std::exp(-dd / 90.0f) - 0.12f * near;
            Rgb col = mix(body, refl, fresnel);
            // Crests catch a little more light than troughs.
            col = col * (1.0f + 0.9f * std::max(-gy, -0.3f) * amp);
            // Sun glitter where a facet tilts the sun's image onto this spot.
            float ex = (from_sun[x] - gx * 320.0f * (0.4f + near) * s) / (22.0f * s);
            float ey = (dd - sun_row + gy * 1100.0f) / 70.0f;
            float e2 = ex * ex + ey * ey;
            if (e2 < 30) col = col + glitter * (7.0f * std::exp(-e2) * (0.5f + r));
            P.at(x, y) = col;
        }
    });
}

// The near shore along the bottom edge: rounded pebbles on dark sand, wet where the water
// laps them and seen through the shallows beyond, in coves and points along the panorama.
void paint_shore(const Layout& L, Picture& P) {
    const float s = L.scale;
    const int cells = std::max(1, static_cast<int>(std::lround(L.span / (30.0f * s))));
    const float pitch = L.span / cells;
    const float shallows = 40.0f * s;
    static const std::array<Rgb, 10> stones = {
        srgb(128, 124, 118), srgb(150, 140, 124), srgb(104, 100, 98),  srgb(178, 172, 162),
        srgb(128, 106, 94),  srgb(80, 82, 86),    srgb(140, 132, 126), srgb(108, 114, 122),
        srgb(196, 188, 176), srgb(112, 98, 90)};
    static const Rgb sand = srgb(58, 50, 42);
    static const Rgb sun_light = srgb(255, 200, 150);
    static const Rgb sky_light = srgb(120, 118, 170);
    static const Rgb foam = srgb(235, 228, 220);
    static const Rgb murk = srgb(26, 44, 44);

    auto edge = [&](float x) {
        float coves = fbm(L.u(x, 4), 0.4f, 4, 6, 1001, 0.45f);
        return L.height * (0.925f + 0.11f * coves);
    };
    // Rows of pebbles grow taller toward the viewer: the row coordinate is logarithmic in the
    // distance below the horizon.
    auto row_of = [&](float y) { return std::log((y - L.horizon) / s) * 24.0f; };
    // Per column: the water's edge, and the sun's direction across and along the ground.
    std::vector<float> edges(L.width), sun_across(L.width), sun_along(L.width);
    for (int x = 0; x < L.width; ++x) {
        edges[x] = edge(x + 0.5f);
        float phi = 6.2831853f * L.from_sun(x + 0.5f) / L.span;
        sun_across[x] = -std::sin(phi) * 0.7f;
        sun_along[x] = std::cos(phi) * 0.5f;
    }
    float highest = *std::min_element(edges.begin(), edges.end());
    int top = std::max(static_cast<int>(L.waterline), static_cast<int>(highest - shallows));
    parallel_for(L.height - top, [&](int j) {
        int y = top + j;
        float fy = y + 0.5f;
        float gv = row_of(fy);
        int cj = static_cast<int>(std::floor(gv));
        for (int x = 0; x < L.width; ++x) {
            float fx = x + 0.5f;
            float above = edges[x] - fy; // > 0: in the water
            if (above > shallows) continue;
            // Pebbles lie thick in some stretches and leave sand between them in others.
            float scatter = 0.75f + 0.3f * fbm(L.u(fx, 24), fy / s / 60.0f, 24, 3, 1023);
            float X = L.display_x(fx);
            int ci = static_cast<int>(std::floor(X / pitch));
            float f1 = 9, f2 = 9, ox = 0, oy = 0;
            uint32_t id = 0;
            for (int dj = -1; dj <= 1; ++dj)
                for (int di = -1; di <= 1; ++di) {
                    int i = ci + di, jj = cj + dj;
                    uint32_t h = hash2(wrap(i, cells), jj, 1009);
                    float px = (i + 0.5f + 0.8f * (unit(h) - 0.5f)) * pitch;
                    float py = jj + 0.5f + 0.6f * (unit(mix32(h)) - 0.5f);
                    float size = (0.3f + 0.55f * unit(mix32(h + 7))) * scatter;
                    float dx = (X - px) / pitch / size, dy = (gv - py) / size * 0.8f;
                    float d = std::sqrt(dx * dx + dy * dy);
                    if (d < f1) {
                        f2 = f1;
                        f1 = d;
                        ox = dx;
                        oy = dy;
                        id = h;
                    } else if (d < f2) {
                        f2 = d;
                    }
                }
            // Each pebble is a low dome; the gaps between them hold dark sand.
            float gap = f2 - f1;
            float inside = smoothstep(0.0f, 0.08f, gap) * smoothstep(1.0f, 0.9f, f1);
            // Pebbles are flattened domes: their sides tilt by at most about 45 degrees.
            float rad = std::min(1.0f, f1) * 0.75f;
            float nz = std::sqrt(std::max(0.0f, 1 - rad * rad));
            float nx = ox / std::max(f1, 1e-3f) * rad, ny = -oy / std::max(f1, 1e-3f) * rad;
            float lx = sun_across[x], ly = sun_along[x], lz = 0.5f;
            float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            float grain = noise(L.u(fx, 2600), fy / s / 1.8f, 2600, 1013);
            float mottle = fbm(L.u(fx, 700), fy / s / 6.0f, 700, 2, 1017);
            Rgb albedo = stones[(id >> 5) % stones.size()] *
                         (0.75f + 0.4f * unit(id) + 0.2f * grain + 0.15f * mottle);
            float wet = smoothstep(16.0f * s, 0.0f, -above);
            albedo = albedo * (1.0f - 0.5f * wet);
            Rgb lit = albedo * (sun_light * (1.2f * diffuse) + sky_light * (0.22f + 0.28f * nz));
            // Highlights: broad on wet stones, which mirror the bright sky.
            float hx = lx * 0.5f, hy = (ly + 0.6f) * 0.5f, hz = (lz + 0.8f) * 0.5f;
            float hn = std::sqrt(hx * hx + hy * hy + hz * hz);
            float shine = std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hn);
            float dry_top = 1.0f - smoothstep(0.0f, 5.0f * s, above); // under water: no glint
            lit = lit + sun_light * (std::pow(shine, 30.0f) * (0.04f + 1.4f * wet) * dry_top);
            float pebbles = 0.5f + 0.5f * noise(L.u(fx, 1300), fy / s / 3.0f, 1300, 1019);
            Rgb ground = sand * (0.55f + 0.5f * grain + 0.3f * pebbles) * (1.0f - 0.4f * wet);
            ground = ground * (0.5f + 0.5f * smoothstep(0.0f, 0.3f, gap)); // shadowed crevices
            Rgb col = mix(ground, lit, inside);
            Rgb& px = P.at(x, y);
            if (above > 0) {
                // Shallows: the pebbles fade into the lake's colour and its reflections.
                float d = above / shallows;
                Rgb seen = mix(col * 0.6f, murk, std::sqrt(d));
                px = mix(seen, px, 0.2f + 0.8f * smoothstep(0.0f, 1.0f, d));
            } else {
                px = col;
            }
            // A broken line of foam where the water meets the stones.
            float fl = std::exp(-std::pow((above - 1.0f * s) / (1.5f * s), 2.0f));
            if (fl > 1e-3f) {
                float breaks = fbm(L.u(fx, 160), fy / s / 4.0f, 160, 3, 1021);
                px = mix(px, foam, fl * smoothstep(-0.1f, 0.35f, breaks) * 0.8f);
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Output.

// A filmic shoulder, then sRGB, with a hash dither of one step against banding. The sRGB
// curve is tabulated over the square root of the value, which keeps the steep dark end exact.
std::vector<uint8_t> tone_map(const Picture& P) {
    constexpr int Steps = 4096;
    std::vector<float> curve(Steps + 2);
    for (int i = 0; i <= Steps + 1; ++i) {
        float root = std::min(1.0f, static_cast<float>(i) / Steps);
        curve[i] = 255.0f * std::pow(root * root, 1 / 2.2f);
    }
    std::vector<uint8_t> out(P.pixels.size() * 3);
    parallel_for(P.height, [&](int y) {
        for (int x = 0; x < P.width; ++x) {
            size_t i = static_cast<size_t>(y) * P.width + x;
            const Rgb& c = P.pixels[i];
            const float ch[3] = {c.r, c.g, c.b};
            float dither = unit(mix32(static_cast<uint32_t>(i) * 0x85ebca6bU + 0x1234567U)) - 0.5f;
            for (int k = 0; k < 3; ++k) {
                float v = std::max(ch[k], 0.0f) * 1.1f;
                float t = (v * (2.51f * v + 0.03f)) / (v * (2.43f * v + 0.59f) + 0.14f);
                float at = std::sqrt(clamp01(t)) * Steps;
                int n = static_cast<int>(at);
                float level = lerp(curve[n], curve[n + 1], at - n) + dither;
                out[i * 3 + k] =
                    static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, level + 0.5f)));
            }
        }
    });
    return out;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = v & 0xff;
    b[at + 1] = (v >> 8) & 0xff;
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xff;
}

// BITMAPFILEHEADER + BITMAPINFOHEADER, 24 bits, rows bottom-up, each padded to 4 bytes.
bool write_bmp(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t image = stride * h;
    std::vector<uint8_t> b(54 + image, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(w));
    put32(b, 22, static_cast<uint32_t>(h));
    put16(b, 26, 1);
    put16(b, 28, 24);
    put32(b, 30, 0); // BI_RGB
    put32(b, 34, static_cast<uint32_t>(image));
    put32(b, 38, 2835); // 72 dpi
    put32(b, 42, 2835);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &b[54 + stride * (h - 1 - y)];
        const uint8_t* src = &rgb[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.bmp [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    int w = 4096, h = 1024;
    if (argc == 4) {
        w = std::atoi(argv[2]);
        h = std::atoi(argv[3]);
        if (w < 64 || h < 64 || w > 16384 || h > 16384) {
            std::fprintf(stderr, "make_picture: sides must be 64 ... 16384 pixels\n");
            return 2;
        }
    }
    auto start = std::chrono::steady_clock::now();
    Layout L(w, h);
    Picture P{w, h, std::vector<Rgb>(static_cast<size_t>(w) * h)};
    paint_sky(L, P, static_cast<int>(L.waterline) + 1);
    paint_mountains(L, P);
    paint_forest(L, P);
    paint_water(L, P);
    paint_shore(L, P);
    std::vector<uint8_t> rgb = tone_map(P);
    if (!write_bmp(argv[1], w, h, rgb)) {
        std::fprintf(stderr, "make_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("make_picture: wrote %s (%d x %d) in %.0f ms\n", argv[1], w, h, ms);
    return 0;
}
