// SPDX-License-Identifier: MIT
// The Wayland modes' own decisions, without a compositor: the bookkeeping of
// outputs and their threads (who is started, stopped, started again, and when
// the whole run ends), the surface's buffer size and scale through any order
// of the compositor's events, the frames in flight, the EGL configuration
// chosen, and the pointer every output's thread shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/output_book.h"
#include "platform/wayland.h"
#include "platform/wayland_sizing.h"

namespace {

using platform::DrawerEndAnswer;
using platform::DrawerId;
using platform::LayerKind;
using platform::OutputBook;
using platform::OutputGoneExit;
using platform::RespawnDelayMs;

TEST(OutputBook, OneThreadPerOutputStartedAtOnceAndOnlyOnce) {
    OutputBook book(LayerKind::Wallpaper);
    EXPECT_EQ(book.MillisToNextStart(0), -1) << "no output: nothing to do, no timer";
    book.OutputAdded(38, 1000);
    book.OutputAdded(39, 1000);
    book.OutputAdded(38, 1000); // a repeated announcement is the same output
    EXPECT_EQ(book.Outputs(), 2u);
    EXPECT_EQ(book.MillisToNextStart(1000), 0);
    EXPECT_EQ(book.DueStarts(1000), (std::vector<uint32_t>{38, 39}));
    book.Started(38, 501);
    book.Started(39, 502);
    EXPECT_TRUE(book.DueStarts(5000).empty());
    EXPECT_EQ(book.MillisToNextStart(5000), -1) << "every output drawn: the watcher sleeps";
    EXPECT_EQ(book.Running(), (std::vector<DrawerId>{501, 502}));
}

TEST(OutputBook, AnOutputThatGoesAwayLosesItsThreadWithoutConsequence) {
    for (LayerKind kind : {LayerKind::Wallpaper, LayerKind::Overlay}) {
        OutputBook book(kind);
        book.OutputAdded(38, 0);
        book.OutputAdded(39, 0);
        book.Started(38, 501);
        book.Started(39, 502);
        EXPECT_EQ(book.OutputRemoved(39), 502u) << "its thread is to be stopped";
        EXPECT_EQ(book.Outputs(), 1u);
        // However it ends (stopped: 0; its surface closed; its output gone
        // before it bound it; failing as it went), nothing follows: not the
        // overlay's end either.
        for (int status : {0, OutputGoneExit, 1}) {
            OutputBook again = book;
            const DrawerEndAnswer answer = again.Ended(502, status, 100);
            EXPECT_FALSE(answer.endAll) << status;
            EXPECT_TRUE(again.DueStarts(100000).empty()) << status;
            EXPECT_EQ(again.Running(), (std::vector<DrawerId>{501}));
        }
        // An output without a thread yet is simply forgotten.
        book.OutputAdded(40, 0);
        EXPECT_EQ(book.OutputRemoved(40), 0u);
        EXPECT_TRUE(book.DueStarts(0).empty());
        EXPECT_EQ(book.OutputRemoved(77), 0u) << "an unknown global";
    }
}

TEST(OutputBook, WhatAThreadsEndMeans) {
    const struct {
        const char* what;
        LayerKind kind;
        int status;
        bool endAll;
        int exitCode;
        bool startedAgain;
    } cases[] = {
        {"the overlay ended by input", LayerKind::Overlay, 0, true, 0, false},
        {"a wallpaper ended without being asked", LayerKind::Wallpaper, 0, false, 0, true},
        {"a surface closed, its output still there", LayerKind::Wallpaper, OutputGoneExit,
         false, 0, true},
        {"... on the overlay too", LayerKind::Overlay, OutputGoneExit, false, 0, true},
        {"an output that failed (it said why)", LayerKind::Wallpaper, 1, true, 1, false},
        {"an overlay's output that failed is no input", LayerKind::Overlay, 1, true, 1, false},
        {"any other code is passed on", LayerKind::Overlay, 2, true, 2, false},
    };
    for (const auto& c : cases) {
        OutputBook book(c.kind);
        book.OutputAdded(38, 0);
        book.Started(38, 501);
        const DrawerEndAnswer answer = book.Ended(501, c.status, 10000);
        EXPECT_EQ(answer.endAll, c.endAll) << c.what;
        if (c.endAll) {
            EXPECT_EQ(answer.exitCode, c.exitCode) << c.what;
        }
        EXPECT_TRUE(book.Running().empty()) << c.what;
        if (!c.startedAgain) continue;
        // Not in a tight loop: after the delay.
        EXPECT_TRUE(book.DueStarts(10000).empty()) << c.what;
        EXPECT_EQ(book.MillisToNextStart(10000), static_cast<int64_t>(RespawnDelayMs)) << c.what;
        EXPECT_EQ(book.DueStarts(10000 + RespawnDelayMs), (std::vector<uint32_t>{38})) << c.what;
    }
}

TEST(OutputBook, AnUnknownThreadIsIgnored) {
    OutputBook book(LayerKind::Overlay);
    book.OutputAdded(38, 0);
    book.Started(38, 501);
    for (DrawerId id : {0u, 999u}) {
        const DrawerEndAnswer answer = book.Ended(id, 0, 0);
        EXPECT_FALSE(answer.endAll) << id;
    }
    EXPECT_EQ(book.Running(), (std::vector<DrawerId>{501}));
}

TEST(OutputBook, AnOutputBackUnderTheSameGlobalWhileItsOldThreadEnds) {
    // Removed and announced again before the old thread ended: the new one
    // is started, and the old one's end does not touch it.
    OutputBook book(LayerKind::Wallpaper);
    book.OutputAdded(38, 0);
    book.Started(38, 501);
    EXPECT_EQ(book.OutputRemoved(38), 501u);
    book.OutputAdded(38, 50);
    EXPECT_EQ(book.DueStarts(50), (std::vector<uint32_t>{38}));
    book.Started(38, 601);
    EXPECT_FALSE(book.Ended(501, 0, 60).endAll);
    EXPECT_EQ(book.Running(), (std::vector<DrawerId>{601}));
    EXPECT_TRUE(book.DueStarts(100000).empty());
}

// One round of the compositor's events, in the order they came.
struct Event {
    enum { Configure, Scale, Done } what;
    int32_t a = 0, b = 0;
};

TEST(SurfaceSizing, TheBuffersFollowTheLastSizeAtTheLastScaleInAnyOrder) {
    using E = Event;
    const struct {
        const char* what;
        std::vector<Event> events;
        int width, height; // the buffers at the end
        int32_t scale;     // the surface's buffer scale at the end
    } cases[] = {
        {"the first configure", {{E::Configure, 1280, 720}}, 1280, 720, 1},
        {"scale 2 announced, then the halved size",
         {{E::Configure, 1280, 720}, {E::Scale, 2}, {E::Done}, {E::Configure, 640, 360}},
         1280, 720, 2},
        {"the halved size first, then scale 2",
         {{E::Configure, 1280, 720}, {E::Configure, 640, 360}, {E::Scale, 2}, {E::Done}},
         1280, 720, 2},
        {"scale 2 sent, the size configured before its done",
         {{E::Configure, 1280, 720}, {E::Scale, 2}, {E::Configure, 640, 360}, {E::Done}},
         1280, 720, 2},
        {"back to 1",
         {{E::Configure, 1280, 720}, {E::Scale, 2}, {E::Done}, {E::Configure, 640, 360},
          {E::Scale, 1}, {E::Done}, {E::Configure, 1280, 720}},
         1280, 720, 1},
        {"a scale never finished with done does not count",
         {{E::Configure, 1280, 720}, {E::Scale, 2}}, 1280, 720, 1},
        {"a new mode at the same scale", {{E::Configure, 1280, 720}, {E::Configure, 1920, 1080}},
         1920, 1080, 1},
        {"scale 3 on the full size", {{E::Scale, 3}, {E::Done}, {E::Configure, 800, 600}}, 2400,
         1800, 3},
        {"a bad factor is 1", {{E::Scale, 0}, {E::Done}, {E::Configure, 800, 600}}, 800, 600, 1},
    };
    for (const auto& c : cases) {
        // Each event is followed by a pump and a frame, as the loop runs them;
        // then a few more frames.
        platform::SurfaceSizing sizing;
        int width = 0, height = 0, resizes = 0;
        int32_t scale = 1;
        auto frame = [&] {
            int w = 0, h = 0;
            if (sizing.TakeResize(&w, &h)) {
                width = w;
                height = h;
                ++resizes;
            }
            int32_t s = 0;
            if (sizing.TakeCommitScale(&s)) scale = s;
        };
        for (const Event& e : c.events) {
            if (e.what == E::Configure) sizing.Configured(static_cast<uint32_t>(e.a), static_cast<uint32_t>(e.b));
            if (e.what == E::Scale) sizing.OutputScale(e.a);
            if (e.what == E::Done) sizing.OutputDone();
            frame();
        }
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(scale, c.scale) << c.what;
        EXPECT_EQ(sizing.PixelWidth(), c.width) << c.what;
        int w = 0, h = 0;
        EXPECT_FALSE(sizing.TakeResize(&w, &h)) << c.what << ": a size is reported once";
    }
}

TEST(SurfaceSizing, ManyQuickScaleChangesEndAtTheLastOne) {
    // 1 and 2 back and forth, each change's events arriving in a different
    // order and some between two frames: the last frame is drawn at the last
    // size with the last scale.
    platform::SurfaceSizing sizing;
    sizing.Configured(1280, 720);
    int width = 0, height = 0;
    int32_t scale = 1;
    auto frame = [&] {
        int w = 0, h = 0;
        if (sizing.TakeResize(&w, &h)) {
            width = w;
            height = h;
        }
        int32_t s = 0;
        if (sizing.TakeCommitScale(&s)) scale = s;
    };
    for (int round = 0; round < 50; ++round) {
        const int32_t to = round % 2 == 0 ? 2 : 1;
        const uint32_t w = to == 2 ? 640 : 1280, h = to == 2 ? 360 : 720;
        switch (round % 3) {
        case 0:
            sizing.OutputScale(to);
            sizing.OutputDone();
            frame();
            sizing.Configured(w, h);
            break;
        case 1:
            sizing.Configured(w, h);
            sizing.OutputScale(to);
            frame();
            sizing.OutputDone();
            break;
        default:
            sizing.OutputScale(to);
            sizing.Configured(w, h);
            sizing.OutputDone();
            break;
        }
        frame();
        EXPECT_EQ(width, 1280) << "round " << round;
        EXPECT_EQ(height, 720) << "round " << round;
        EXPECT_EQ(scale, to) << "round " << round << ": the buffer scale lags the output's";
    }
}

TEST(FramePacer, TwoFramesWaitAtMostAndOnlyTheirCallbacksCount) {
    platform::FramePacer pacer;
    int a = 0, b = 0, c = 0; // stand-ins for the callbacks' addresses
    EXPECT_TRUE(pacer.Wanted());
    pacer.Asked(&a);
    EXPECT_TRUE(pacer.Wanted()) << "one frame waits: the next one is drawn meanwhile";
    pacer.Asked(&b);
    EXPECT_FALSE(pacer.Wanted()) << "a covered output costs no more than two frames";
    pacer.Done(&c);
    EXPECT_FALSE(pacer.Wanted()) << "a callback not asked for";
    pacer.Done(&b);
    EXPECT_TRUE(pacer.Wanted()) << "callbacks may come out of order";
    pacer.Done(&b);
    EXPECT_EQ(pacer.Waiting(), (std::vector<const void*>{&a}));
    pacer.Forget();
    EXPECT_TRUE(pacer.Waiting().empty());
    EXPECT_EQ(platform::FramesInFlight, 2u);
}

TEST(ChooseConfig, EightBitsAndNoAlphaBeforeAnyOpaqueBeforeTheFirst) {
    using B = platform::ConfigBits;
    const struct {
        const char* what;
        std::vector<B> configs;
        int chosen;
    } cases[] = {
        {"none", {}, -1},
        {"deeper colour listed first", {{10, 10, 10, 2}, {10, 10, 10, 0}, {8, 8, 8, 8}, {8, 8, 8, 0}},
         3},
        {"10 bits opaque before 8 bits with alpha", {{8, 8, 8, 8}, {10, 10, 10, 0}}, 1},
        {"only ones with alpha: the 8-bit one", {{10, 10, 10, 2}, {8, 8, 8, 8}}, 1},
        {"alpha not reported counts as not opaque", {{8, 8, 8, -1}, {5, 6, 5, 0}}, 1},
        {"the first of equals", {{8, 8, 8, 0}, {8, 8, 8, 0}}, 0},
        {"one", {{5, 6, 5, 0}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ChooseConfig(c.configs), c.chosen) << c.what;
}

TEST(SharedPointer, UnknownUntilSeenThenTheLastPositionAnywhereInTheLayout) {
    platform::SharedPointer pointer;
    int32_t x = 7, y = 7;
    EXPECT_FALSE(pointer.Get(&x, &y));
    EXPECT_EQ(x, 7) << "untouched";
    const std::pair<int32_t, int32_t> places[] = {
        {0, 0}, {1279, 719}, {1280, 0}, {-30, -40}, {-1, -1}, {16383, -16384}};
    for (const auto& p : places) {
        pointer.Set(p.first, p.second);
        ASSERT_TRUE(pointer.Get(&x, &y));
        EXPECT_EQ(x, p.first);
        EXPECT_EQ(y, p.second);
    }
    // Two outputs' threads write it; a reader sees one of their positions whole.
    std::thread left([&] {
        for (int i = 0; i < 20000; ++i)
            pointer.Set(100, 200);
    });
    std::thread right([&] {
        for (int i = 0; i < 20000; ++i)
            pointer.Set(1400, -5);
    });
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(pointer.Get(&x, &y));
        const bool whole = (x == 100 && y == 200) || (x == 1400 && y == -5) ||
                           (x == 16383 && y == -16384);
        ASSERT_TRUE(whole) << x << ", " << y;
    }
    left.join();
    right.join();
}

} // namespace
