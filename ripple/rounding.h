// SPDX-License-Identifier: MIT
// Conversion of the model's reals to its signed 32-bit integers: nearest integer, ties to
// even, as every rounding of the ripple model takes.
#pragma once
#include <cmath>
#include <cstdint>

// Rounds v to the nearest integer, halves to the even neighbour (the default rounding mode).
// Values beyond the int32 range give its nearest end and NaN gives 0, so no conversion
// ever leaves the range; every value the model forms for real scene sizes lies well within.
inline int32_t RoundToInt32(long double v) {
    const long double r = std::nearbyintl(v);
    if (std::isnan(r)) return 0;
    if (r >= static_cast<long double>(INT32_MAX)) return INT32_MAX;
    if (r <= static_cast<long double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(r);
}
