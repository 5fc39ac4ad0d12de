// SPDX-License-Identifier: MIT
// The Wayland path's own decisions, without a compositor: the parent's
// bookkeeping of outputs and children (who is started, stopped, started again,
// and when the whole run ends), and what ends the overlay, on any output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <vector>

#include "platform/output_children.h"
#include "platform/overlay_input.h"

namespace {

using platform::ChildEndAnswer;
using platform::LayerKind;
using platform::OutputChildren;
using platform::OutputGoneExit;
using platform::RespawnDelayMs;

// Wait statuses as waitpid reports them.
int Exited(int code) {
    return (code & 0xff) << 8;
}
int Killed(int signal) {
    return signal & 0x7f;
}

TEST(OutputChildren, OneChildPerOutputStartedAtOnceAndOnlyOnce) {
    OutputChildren book(LayerKind::Wallpaper);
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
    EXPECT_EQ(book.MillisToNextStart(5000), -1) << "every output drawn: the parent sleeps";
    EXPECT_EQ(book.Running(), (std::vector<pid_t>{501, 502}));
}

TEST(OutputChildren, AnOutputThatGoesAwayLosesItsChildWithoutConsequence) {
    for (LayerKind kind : {LayerKind::Wallpaper, LayerKind::Overlay}) {
        OutputChildren book(kind);
        book.OutputAdded(38, 0);
        book.OutputAdded(39, 0);
        book.Started(38, 501);
        book.Started(39, 502);
        EXPECT_EQ(book.OutputRemoved(39), 502) << "its child is to be stopped";
        EXPECT_EQ(book.Outputs(), 1u);
        // However it ends (stopped: 0; its surface closed; its output gone
        // before it bound it), nothing follows: not the overlay's end either.
        for (int status : {Exited(0), Exited(OutputGoneExit), Killed(SIGKILL)}) {
            OutputChildren again = book;
            const ChildEndAnswer answer = again.ChildEnded(502, status, 100);
            EXPECT_FALSE(answer.endAll) << status;
            EXPECT_TRUE(again.DueStarts(100000).empty()) << status;
            EXPECT_EQ(again.Running(), (std::vector<pid_t>{501}));
        }
        // An output without a child yet is simply forgotten.
        book.OutputAdded(40, 0);
        EXPECT_EQ(book.OutputRemoved(40), 0);
        EXPECT_TRUE(book.DueStarts(0).empty());
        EXPECT_EQ(book.OutputRemoved(77), 0) << "an unknown global";
    }
}

TEST(OutputChildren, WhatAChildsEndMeans) {
    const struct {
        const char* what;
        LayerKind kind;
        int status;
        bool endAll;
        int exitCode;
        bool startedAgain;
    } cases[] = {
        {"the overlay ended by input", LayerKind::Overlay, Exited(0), true, 0, false},
        {"a wallpaper stopped from outside", LayerKind::Wallpaper, Exited(0), false, 0, true},
        {"a surface closed, its output still there", LayerKind::Wallpaper, Exited(OutputGoneExit),
         false, 0, true},
        {"... on the overlay too", LayerKind::Overlay, Exited(OutputGoneExit), false, 0, true},
        {"a child that failed (it said why)", LayerKind::Wallpaper, Exited(1), true, 1, false},
        {"a child that cannot be run", LayerKind::Overlay, Exited(127), true, 127, false},
        {"a child killed", LayerKind::Wallpaper, Killed(SIGSEGV), true, 1, false},
        {"an overlay child killed is no input", LayerKind::Overlay, Killed(SIGKILL), true, 1,
         false},
    };
    for (const auto& c : cases) {
        OutputChildren book(c.kind);
        book.OutputAdded(38, 0);
        book.Started(38, 501);
        const ChildEndAnswer answer = book.ChildEnded(501, c.status, 10000);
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

TEST(OutputChildren, AnUnknownPidIsIgnored) {
    OutputChildren book(LayerKind::Overlay);
    book.OutputAdded(38, 0);
    book.Started(38, 501);
    for (pid_t pid : {0, -1, 999}) {
        const ChildEndAnswer answer = book.ChildEnded(pid, Exited(0), 0);
        EXPECT_FALSE(answer.endAll) << pid;
    }
    EXPECT_EQ(book.Running(), (std::vector<pid_t>{501}));
}

TEST(OutputChildren, AnOutputBackUnderTheSameGlobalWhileItsOldChildEnds) {
    // Removed and announced again before the old child was reaped: the new one
    // is started, and the old one's end does not touch it.
    OutputChildren book(LayerKind::Wallpaper);
    book.OutputAdded(38, 0);
    book.Started(38, 501);
    EXPECT_EQ(book.OutputRemoved(38), 501);
    book.OutputAdded(38, 50);
    EXPECT_EQ(book.DueStarts(50), (std::vector<uint32_t>{38}));
    book.Started(38, 601);
    EXPECT_FALSE(book.ChildEnded(501, Exited(0), 60).endAll);
    EXPECT_EQ(book.Running(), (std::vector<pid_t>{601}));
    EXPECT_TRUE(book.DueStarts(100000).empty());
}

TEST(OverlayInput, EscAButtonOrAFarMoveEndIt) {
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> moves; // the first one is the start
        std::vector<uint32_t> keys;
        bool button;
        bool ends;
    } cases[] = {
        {"nothing", {}, {}, false, false},
        {"Esc", {}, {platform::EvdevKeyEsc}, false, true},
        {"an ordinary key (A, Enter, space)", {}, {30, 28, 57}, false, false},
        {"a button", {}, {}, true, true},
        {"21 across and 21 down", {{100, 100}, {121, 121}}, {}, false, true},
        {"21 back and 21 up", {{100, 100}, {79, 79}}, {}, false, true},
        {"exactly 20 on both axes", {{100, 100}, {120, 80}}, {}, false, false},
        {"far across only", {{100, 100}, {600, 110}}, {}, false, false},
        {"far down only", {{100, 100}, {95, 700}}, {}, false, false},
        {"small steps adding up",
         {{100, 100}, {110, 110}, {115, 115}, {125, 125}},
         {},
         false,
         true},
        {"far, then back near the start",
         {{100, 100}, {300, 100}, {100, 300}, {105, 105}},
         {},
         false,
         false},
        {"the first position is only the start", {{900, 900}}, {}, false, false},
    };
    for (const auto& c : cases) {
        platform::OverlayInput input;
        for (const auto& m : c.moves)
            input.PointerAt(m.first, m.second);
        for (uint32_t key : c.keys)
            input.KeyPressed(key);
        if (c.button) input.ButtonPressed();
        EXPECT_EQ(input.Ended(), c.ends) << c.what;
        EXPECT_EQ(input.StartKnown(), !c.moves.empty()) << c.what;
    }
}

TEST(OverlayInput, OneStartForEveryOutputsProcess) {
    // Two outputs side by side, 1280 wide: positions in the layout.
    const struct {
        const char* what;
        std::pair<int32_t, int32_t> first;  // seen by the left output's process
        std::pair<int32_t, int32_t> second; // then the right one's first
        bool rightEnds;
    } cases[] = {
        {"over to the right and 40 down", {1250, 300}, {1290, 340}, true},
        {"over to the right on the same row", {1250, 300}, {1300, 305}, false},
        {"far across and far down", {100, 100}, {2000, 700}, true},
        {"negative coordinates (an output left of the origin)", {-30, -40}, {10, 0}, true},
        {"the right one near the start", {1270, 300}, {1285, 310}, false},
    };
    for (const auto& c : cases) {
        platform::SharedPointerStart shared;
        platform::OverlayInput left(&shared), right(&shared);
        left.PointerAt(c.first.first, c.first.second);
        right.PointerAt(c.second.first, c.second.second);
        EXPECT_FALSE(left.Ended()) << c.what;
        EXPECT_EQ(right.Ended(), c.rightEnds) << c.what;
    }
    // The right one's own later moves are measured from the shared start as well.
    platform::SharedPointerStart shared;
    platform::OverlayInput left(&shared), right(&shared);
    left.PointerAt(1270, 300);
    right.PointerAt(1285, 310);
    EXPECT_FALSE(right.Ended());
    right.PointerAt(1295, 321);
    EXPECT_TRUE(right.Ended()) << "25 across and 21 down from where the left one saw it first";
    // Unshared, each keeps its own start.
    platform::OverlayInput alone;
    alone.PointerAt(1285, 310);
    alone.PointerAt(1295, 321);
    EXPECT_FALSE(alone.Ended());
}

} // namespace
