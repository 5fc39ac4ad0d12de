// SPDX-License-Identifier: MIT
// The kind of each UI thread: chosen once at start by main (or by the output
// thread it runs on), vesk's own window where nothing chose one.
#include "platform/window_kind.h"

#include "platform/kinds.h"

namespace platform {

namespace {
thread_local WindowKind* chosen = nullptr;
} // namespace

WindowKind& Kind() {
    return chosen ? *chosen : DefaultKind();
}

void UseKind(WindowKind* kind) {
    chosen = kind;
}

} // namespace platform
