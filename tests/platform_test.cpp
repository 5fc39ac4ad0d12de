// SPDX-License-Identifier: MIT
// The platform services that have rules of their own: the error-box text, the
// random generator's range, file existence and the executable's directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "platform/forms.h"
#include "platform/system.h"

namespace {

TEST(ErrorBoxText, AddsAFullStopUnlessTheTextEndsInOneOrInACharacterBeforeIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Cannot create an OpenGL context", "Cannot create an OpenGL context."},
        {"Already ends.", "Already ends."},
        {"Ends in a comma,", "Ends in a comma,"},     // ',' sorts before '.'
        {"Ends in a hyphen -", "Ends in a hyphen -"}, // so does '-'
        {"Ends in a space ", "Ends in a space "},
        {"Ends in a slash/", "Ends in a slash/."},    // '/' sorts after '.'
        {"Ends in a bracket)", "Ends in a bracket)"}, // ')' sorts before '.'
        {"Question?", "Question?."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(Random, StaysInZeroToNMinusOneAndReachesBothEnds) {
    platform::Randomize();
    for (int32_t n : {1, 2, 7, 1080, 1921}) {
        std::set<int32_t> seen;
        for (int i = 0; i < 200000; ++i) {
            int32_t v = platform::Random(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
            seen.insert(v);
        }
        EXPECT_EQ(seen.count(0), 1u) << n;
        EXPECT_EQ(seen.count(n - 1), 1u) << n;
    }
}

TEST(Files, ExistenceAndTheExecutableDirectory) {
    std::string dir = platform::ExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_EQ(std::string(self).rfind(dir, 0), 0u) << "the directory of " << self;

    std::string file = dir + "platform_test.probe";
    std::ofstream(file) << "x";
    EXPECT_TRUE(platform::FileExists(file));
    std::remove(file.c_str());
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_FALSE(platform::FileExists(dir)) << "a directory is not a file";
}

// A form that is never shown: only its timers are used.
class TimerForm : public platform::Form {};

int ticks = 0;
void CountTick(platform::Form&) {
    ++ticks;
}

TEST(Timers, ALateTickIsDeliveredOnceAndTicksDoNotPileUp) {
    TimerForm form;
    platform::Timer timer(form, 60, true, CountTick);
    platform::Timer off(form, 60, false, CountTick);
    ticks = 0;
    platform::App.ProcessMessages();
    EXPECT_EQ(ticks, 0) << "not due yet";
    usleep(390000); // six intervals pass while the thread is busy
    platform::App.ProcessMessages();
    EXPECT_EQ(ticks, 1) << "one tick for all the missed ones";
    platform::App.ProcessMessages();
    EXPECT_EQ(ticks, 1) << "and no queue of the others";
    usleep(80000);
    platform::App.ProcessMessages();
    EXPECT_EQ(ticks, 2) << "the next tick comes one interval later";
    timer.SetEnabled(false);
    usleep(80000);
    platform::App.ProcessMessages();
    EXPECT_EQ(ticks, 2) << "a disabled timer does not tick";
}

TEST(TickCount, IsAMillisecondClock) {
    uint32_t a = platform::Sys.GetTickCount();
    usleep(30000);
    uint32_t b = platform::Sys.GetTickCount();
    uint32_t elapsed = b - a; // modulo 2^32, like the frame loop takes it
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 5000u);
}

} // namespace
