// SPDX-License-Identifier: MIT
// The command line: every option in both dash styles, the window of --root,
// --window-id winning over it, the Wayland layer modes, and one line naming
// each bad argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

Parsed Parse(std::vector<const char*> args, const char* screensaverWindow = nullptr) {
    args.insert(args.begin(), "vesk");
    Parsed p;
    p.ok = ParseOptions(static_cast<int>(args.size()), args.data(), screensaverWindow, &p.options,
                        &p.error);
    return p;
}

TEST(Options, NoArgumentIsTheStandAloneProgramEvenWithTheHostVariableSet) {
    for (const char* variable : {static_cast<const char*>(nullptr), "0x400007", "4194311"}) {
        const Parsed p = Parse({}, variable);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_FALSE(p.options.hosted);
        EXPECT_EQ(p.options.hostWindow, 0u);
        EXPECT_TRUE(p.options.picture.empty());
        EXPECT_EQ(p.options.join, picture::Join::Fade);
    }
    const Parsed window = Parse({"-window"}, "0x400007");
    ASSERT_TRUE(window.ok);
    EXPECT_FALSE(window.options.hosted);
}

TEST(Options, TheHostWindow) {
    const struct {
        const char* what;
        std::vector<const char*> args;
        const char* variable;
        unsigned long window;
    } cases[] = {
        {"--root takes the variable in hex", {"--root"}, "0x400007", 0x400007},
        {"-root takes it in decimal", {"-root"}, "4194311", 4194311},
        {"--root without the variable is the root window", {"--root"}, nullptr, 0},
        {"an empty variable is no variable", {"--root"}, "", 0},
        {"--window-id wins over --root",
         {"--root", "--window-id", "0x1e00003"},
         "0x400007",
         0x1e00003},
        {"... in either order and dash style",
         {"-window-id", "31457283", "-root"},
         "0x400007",
         31457283},
        {"upper-case hex", {"--window-id", "0X1E0000A"}, nullptr, 0x1e0000a},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args, c.variable);
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
        EXPECT_TRUE(p.options.hosted) << c.what;
        EXPECT_EQ(p.options.hostWindow, c.window) << c.what;
    }
}

TEST(Options, DelayPictureHelpAndVersion) {
    const Parsed defaults = Parse({"--root"});
    EXPECT_EQ(defaults.options.delayMicros, 33333) << "30 frames per second";
    const Parsed p = Parse({"-delay", "0", "--picture", "/tmp/a b.png", "-help", "--version"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.delayMicros, 0);
    EXPECT_EQ(p.options.picture, "/tmp/a b.png");
    EXPECT_TRUE(p.options.help);
    EXPECT_TRUE(p.options.version);
    EXPECT_FALSE(p.options.hosted) << "a picture alone is still the stand-alone program";
    EXPECT_EQ(Parse({"--delay", "10000000"}).options.delayMicros, 10000000);
    EXPECT_EQ(VersionText().rfind("vesk ", 0), 0u);
    EXPECT_NE(UsageText().find("--window-id"), std::string::npos);
}

TEST(Options, HowTheCopiesJoin) {
    const struct {
        std::vector<const char*> args;
        picture::Join join;
    } cases[] = {
        {{"--picture", "a.png"}, picture::Join::Fade},
        {{"--join", "mirror", "--picture", "a.png"}, picture::Join::Mirror},
        {{"-join", "mirror"}, picture::Join::Mirror},
        {{"--join", "fade"}, picture::Join::Fade},
        {{"--join", "mirror", "--join", "fade"}, picture::Join::Fade}, // the last one counts
        {{"--root", "--join", "mirror"}, picture::Join::Mirror},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.join, c.join) << c.args[1];
    }
    EXPECT_NE(UsageText().find("--join fade|mirror"), std::string::npos);
}

TEST(Options, TheCycleOfAFoldersSlideshow) {
    EXPECT_EQ(Parse({}).options.cycleSeconds, 60) << "a minute by default";
    const struct {
        const char* text;
        int32_t seconds;
    } cases[] = {{"0", 0}, {"5", 5}, {"86400", 86400}, {"300", 300}, {"007", 7}};
    for (const auto& c : cases) {
        const Parsed p = Parse({"--cycle", c.text});
        ASSERT_TRUE(p.ok) << c.text << ": " << p.error;
        EXPECT_EQ(p.options.cycleSeconds, c.seconds) << c.text;
    }
    EXPECT_EQ(Parse({"-cycle", "10", "--root"}).options.cycleSeconds, 10);
    EXPECT_NE(UsageText().find("--cycle SECONDS"), std::string::npos);
}

TEST(Options, EachBadArgumentIsNamedInOneLine) {
    const struct {
        std::vector<const char*> args;
        const char* variable;
        const char* named;
    } cases[] = {
        {{"--fps"}, nullptr, "'--fps'"},
        {{"picture.png"}, nullptr, "'picture.png'"},
        {{"-"}, nullptr, "'-'"},
        {{"--"}, nullptr, "'--'"},
        {{"--window-id"}, nullptr, "--window-id needs a value"},
        {{"--window-id", "0x"}, nullptr, "'0x'"},
        {{"--window-id", "12ab"}, nullptr, "'12ab'"},
        {{"--window-id", "0"}, nullptr, "'0'"},
        {{"--window-id", "-5"}, nullptr, "'-5'"},
        {{"--window-id", "0x100000000"}, nullptr, "'0x100000000'"},
        {{"--window-id", "99999999999999999999999"}, nullptr, "'99999999999999999999999'"},
        {{"--root"}, "window", "XSCREENSAVER_WINDOW: 'window'"},
        {{"--delay", "-1"}, nullptr, "'-1'"},
        {{"--delay", "fast"}, nullptr, "'fast'"},
        {{"--delay", "10000001"}, nullptr, "'10000001'"},
        {{"--delay"}, nullptr, "--delay needs a value"},
        {{"--picture"}, nullptr, "--picture needs a value"},
        {{"--cycle", "4"}, nullptr, "'4'"},
        {{"--cycle", "1"}, nullptr, "'1'"},
        {{"--cycle", "86401"}, nullptr, "'86401'"},
        {{"--cycle", "-5"}, nullptr, "'-5'"},
        {{"--cycle", "1m"}, nullptr, "'1m'"},
        {{"--cycle", " 60"}, nullptr, "' 60'"},
        {{"--cycle", "99999999999999999999"}, nullptr, "'99999999999999999999'"},
        {{"--cycle"}, nullptr, "--cycle needs a value"},
        {{"--picture", ""}, nullptr, "the path is empty"},
        {{"--join"}, nullptr, "--join needs a value"},
        {{"--join", "mirrored"}, nullptr, "--join: 'mirrored' is neither fade nor mirror"},
        {{"--join", "Fade"}, nullptr, "'Fade'"},
        {{"--join", ""}, nullptr, "''"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args, c.variable);
        EXPECT_FALSE(p.ok) << c.named;
        EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
        EXPECT_EQ(p.error.rfind("vesk: ", 0), 0u) << p.error;
    }
}

TEST(Options, TheWaylandLayerModesAreGuestsLikeHostedMode) {
    const struct {
        std::vector<const char*> args;
        LayerMode layer;
    } cases[] = {
        {{"--wallpaper"}, LayerMode::Wallpaper},
        {{"-overlay"}, LayerMode::Overlay},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args, "0x400007");
        ASSERT_TRUE(p.ok) << c.args[0] << ": " << p.error;
        EXPECT_EQ(p.options.layer, c.layer) << c.args[0];
        // Every choice hosted mode makes (frame cap, stderr, fitting) is theirs too.
        EXPECT_TRUE(p.options.hosted) << c.args[0];
        EXPECT_EQ(p.options.hostWindow, 0u) << "no X window, whatever XSCREENSAVER_WINDOW says";
    }
    // The picture options come along as they do for a host's window.
    const Parsed p = Parse({"--wallpaper", "--delay", "50000", "--picture", "/photos"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.delayMicros, 50000);
    EXPECT_EQ(p.options.picture, "/photos");
    EXPECT_EQ(Parse({"--root"}).options.layer, LayerMode::None);
    EXPECT_EQ(Parse({}).options.layer, LayerMode::None);
    EXPECT_NE(UsageText().find("--wallpaper"), std::string::npos);
    EXPECT_NE(UsageText().find("--overlay"), std::string::npos);
    // Every output is drawn in one process: no internal option for a child's output.
    EXPECT_EQ(UsageText().find("--layer-output"), std::string::npos);
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--wallpaper", "--layer-output", "3"},
          std::vector<const char*>{"--layer-output", "3"}}) {
        const Parsed refused = Parse(args);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, "vesk: unknown option '--layer-output' (see vesk --help)");
    }
}

TEST(Options, LayerModesRefuseEachOtherAndTheHostsWindows) {
    const struct {
        std::vector<const char*> args;
        const char* named;
    } cases[] = {
        {{"--wallpaper", "--overlay"}, "--wallpaper and --overlay cannot be used together"},
        {{"-overlay", "-wallpaper"}, "--wallpaper and --overlay cannot be used together"},
        {{"--wallpaper", "--root"}, "--wallpaper cannot be used with --root"},
        {{"--overlay", "--root"}, "--overlay cannot be used with --root"},
        {{"--window-id", "0x200001", "--overlay"}, "--overlay cannot be used with --window-id"},
        {{"--wallpaper", "--root", "--window-id", "5"},
         "--wallpaper cannot be used with --window-id"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.named;
        EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
        EXPECT_EQ(p.error.rfind("vesk: ", 0), 0u) << p.error;
    }
}

TEST(Options, AnXSCREENSAVER_WINDOWThatIsNotUsedIsNotChecked) {
    // The variable matters only to --root; a stale one must not stop --window-id.
    const Parsed p = Parse({"--window-id", "0x200001", "--root"}, "garbage");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.hostWindow, 0x200001u);
}

TEST(Options, TheShellWindowIsAGuestOfEitherModeAndRefusesTheOtherPlaces) {
    const struct {
        std::vector<const char*> args;
        ShellWindow mode;
    } accepted[] = {
        {{"--shell-window", "wallpaper"}, ShellWindow::Wallpaper},
        {{"-shell-window", "screensaver", "--delay", "0"}, ShellWindow::Screensaver},
    };
    for (const auto& c : accepted) {
        const Parsed p = Parse(c.args, "0x400007");
        ASSERT_TRUE(p.ok) << c.args[1] << ": " << p.error;
        EXPECT_EQ(p.options.shellWindow, c.mode) << c.args[1];
        EXPECT_TRUE(p.options.hosted) << "a guest: capped frames, lines on stderr, refits";
        EXPECT_EQ(p.options.layer, LayerMode::None);
        EXPECT_EQ(p.options.hostWindow, 0u);
    }
    EXPECT_EQ(Parse({}).options.shellWindow, ShellWindow::None);
    EXPECT_NE(UsageText().find("--shell-window wallpaper|screensaver"), std::string::npos);
    const struct {
        std::vector<const char*> args;
        const char* named;
    } refused[] = {
        {{"--shell-window", "desktop"}, "'desktop' is neither wallpaper nor screensaver"},
        {{"--shell-window"}, "--shell-window needs a value"},
        {{"--shell-window", "wallpaper", "--root"}, "--shell-window cannot be used with --root"},
        {{"--window-id", "5", "--shell-window", "screensaver"},
         "--shell-window cannot be used with --window-id"},
        {{"--shell-window", "wallpaper", "--wallpaper"},
         "--shell-window cannot be used with --wallpaper"},
        {{"--overlay", "--shell-window", "screensaver"},
         "--shell-window cannot be used with --overlay"},
    };
    for (const auto& c : refused) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.named;
        EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
    }
}

} // namespace
