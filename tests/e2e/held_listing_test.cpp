// SPDX-License-Identifier: MIT
// End-to-end tests of a chosen folder that cannot be listed at all: its opendir
// never returns (a preloaded opendir that waits, as on a dead network mount),
// so the first picture never comes. SIGTERM and SIGINT still end the program
// within a second with its ordinary end, stand-alone and in a host's window,
// for a picture chosen from the folder and for a slideshow of it.
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/stand_in_host.h"

namespace e2e {
namespace {

struct HeldCase {
    const char* name;
    bool hosted;
    bool slideshow;
    int signal;
};

class HeldListingTest : public ProgramTest, public ::testing::WithParamInterface<HeldCase> {
  protected:
    void SetUp() override { StartScreen({640, 480}); }
};

TEST_P(HeldListingTest, TheSignalEndsTheProgramWhileTheFirstPictureWaits) {
    const HeldCase& c = GetParam();
    const std::string folder = work_.File("mount");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/one.jpg") << "never read";
    Environment env = ProgramEnvironment();
    env.Set("LD_PRELOAD", VESK_E2E_HOLD_LISTING);
    env.Set("VESK_HOLD_FOLDER", folder);
    env.Set("VESK_HOLD_RELEASE", work_.File("never-made")); // held for the whole run
    env.Set("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    std::vector<std::string> argv = {ProgramPath()};
    StandInHost host(X());
    if (c.hosted) {
        const WindowId window = host.Create({0, 0, ScreenWidth(), ScreenHeight()});
        env.Set("XSCREENSAVER_WINDOW", HexWindowId(window));
        argv.push_back("--root");
    }
    argv.insert(argv.end(), {"--picture", folder});
    if (c.slideshow) argv.insert(argv.end(), {"--cycle", "5"});
    Launch(env, argv);
    // Long enough to be waiting on the listing, with nothing to show.
    ASSERT_TRUE(KeepsRunning(1500ms));
    EXPECT_FALSE(PictureShown()) << "a picture although its folder was never listed";
    program_.Signal(c.signal);
    EXPECT_TRUE(EndsWith(0, 1s));
}

const HeldCase HeldCases[] = {
    {"StandAloneSigterm", false, false, SIGTERM},
    {"StandAloneSigint", false, false, SIGINT},
    {"StandAloneSlideshowSigterm", false, true, SIGTERM},
    {"HostedSigterm", true, false, SIGTERM},
    {"HostedSigint", true, false, SIGINT},
    {"HostedSlideshowSigterm", true, true, SIGTERM},
};
INSTANTIATE_TEST_SUITE_P(Cases, HeldListingTest, ::testing::ValuesIn(HeldCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace e2e
