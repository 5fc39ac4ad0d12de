// SPDX-License-Identifier: MIT
#include "gl/fp_mode.h"

#include <cstdint>

namespace {
bool setAtStart = false;
}

void SetFloatingPointMode() {
#if defined(__x86_64__) || defined(__i386__)
    // 0x133F: the six exception masks, precision control 11 (64-bit significand),
    // rounding control 00 (nearest, ties to even).
    const uint16_t x87 = 0x133F;
    asm volatile("fldcw %0" : : "m"(x87));
    // 0x1F80: every SSE exception masked, round to nearest, no flush-to-zero.
    const uint32_t mxcsr = 0x1F80;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

// Runs before any static constructor of the program's own (priority 101).
__attribute__((constructor(101))) static void SetFloatingPointModeAtStart() {
    SetFloatingPointMode();
    setAtStart = true;
}

bool FloatingPointModeWasSetAtStart() {
    return setAtStart;
}
