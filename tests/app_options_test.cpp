// SPDX-License-Identifier: MIT
// The command line: every option in both dash styles and with its value after
// '=', the window of --root, --window-id winning over it, the Wayland layer
// modes, the modes that refuse each other, and one line naming each bad
// argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Runs argument lists through ParseOptions and compares the Options it fills in, or the one-line
// error it gives, with what is expected. Parse puts a program name in front, hands over the text
// that stands for XSCREENSAVER_WINDOW as a parameter, so a test need not set it in the
// environment, and returns the success flag, options and error together. Tables of cases go
// through it in loops: accepted lines are judged by their option fields, refused ones by their
// error text. Cases do not affect one another, because a call to Parse starts from a new Options.
// Where ok is false only the error is looked at.
struct Parsed {
    bool ok;
    Options options;
    std::string error;
};

// The list is taken by value because the program name is inserted at index 0, where a C argument
// vector holds it. ParseOptions thus gets a count one higher than the test wrote: Parse({}) passes
// 1, not 0. A null screensaverWindow stands for a variable that is not set.
Parsed Parse(std::vector<const char*> args, const char* screensaverWindow = nullptr) {
    args.insert(args.begin(), "vesk");
    Parsed p;
    p.ok = ParseOptions(static_cast<int>(args.size()), args.data(), screensaverWindow, &p.options,
                        &p.error);
    return p;
}

TEST(Options, NoArgumentIsTheStandAloneProgramEvenWithTheHostVariableSet) {
    // The cast gives the null entry the type const char*. Without it the braced list would mix
    // nullptr_t with string pointers and the loop would not compile. 0x400007 and 4194311 are the
    // same id in two notations, and neither may turn the program into a guest without --root.
    for (const char* variable : {static_cast<const char*>(nullptr), "0x400007", "4194311"}) {
        const Parsed p = Parse({}, variable);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_FALSE(p.options.hosted);
        EXPECT_EQ(p.options.hostWindow, 0u);
        EXPECT_TRUE(p.options.picture.empty());
        EXPECT_EQ(p.options.join, picture::Join::Fade);
    }
    // Asking for the window outright must give the same answer as asking for nothing, even though
    // a usable id is at hand.
    const Parsed window = Parse({"-window"}, "0x400007");
    ASSERT_TRUE(window.ok);
    EXPECT_FALSE(window.options.hosted);
}

TEST(Options, TheHostWindow) {
    // The variable column is what XSCREENSAVER_WINDOW holds for that case, with nullptr for unset,
    // and window is the id expected in hostWindow. 0x1e00003 and 31457283 are equal, so the two
    // precedence cases expect the same window from different spellings. An id of 0 in the result
    // stands for the root window.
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
        // ASSERT leaves the whole test at the first refused line, since the option fields say
        // nothing useful after a failed parse. The EXPECT checks below let the loop go on to the
        // next case.
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
        // hosted has to be true even where the window is 0, so code that wants to know whether it
        // is a guest must ask hosted and not test hostWindow for zero.
        EXPECT_TRUE(p.options.hosted) << c.what;
        EXPECT_EQ(p.options.hostWindow, c.window) << c.what;
    }
}

TEST(Options, DelayPictureHelpAndVersion) {
    const Parsed defaults = Parse({"--root"});
    // 1000000 microseconds divided by 30 frames is 33333 after rounding down.
    EXPECT_EQ(defaults.options.delayMicros, 33333) << "30 frames per second";
    // The two switches stand last and both must be recorded, so reading -help does not end the
    // parse before --version. The space in the path is part of one argument, and the path must
    // come back whole.
    const Parsed p = Parse({"-delay", "0", "--picture", "/tmp/a b.png", "-help", "--version"});
    ASSERT_TRUE(p.ok) << p.error;
    // Zero is a legal delay and must not be mistaken for an option that was not given, which would
    // leave 33333.
    EXPECT_EQ(p.options.delayMicros, 0);
    EXPECT_EQ(p.options.picture, "/tmp/a b.png");
    EXPECT_TRUE(p.options.help);
    EXPECT_TRUE(p.options.version);
    EXPECT_FALSE(p.options.hosted) << "a picture alone is still the stand-alone program";
    // The upper limit itself is accepted; 10000001 is among the refused values further down.
    EXPECT_EQ(Parse({"--delay", "10000000"}).options.delayMicros, 10000000);
    // rfind with start position 0 can match only at the very beginning, so the result 0 means that
    // the text starts with the prefix.
    EXPECT_EQ(VersionText().rfind("vesk ", 0), 0u);
    EXPECT_NE(UsageText().find("--window-id"), std::string::npos);
}

TEST(Options, HowTheCopiesJoin) {
    // The first case gives no --join and so fixes the default. Rows need at least two arguments,
    // because the failure message below prints args[1].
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
    // Zero seconds is a value of its own, so the default has to be checked separately from the
    // accepted values.
    EXPECT_EQ(Parse({}).options.cycleSeconds, 60) << "a minute by default";
    const struct {
        const char* text;
        // The accepted values are 0 and the range from 5 to 86400, the number of seconds in a day.
        // Both ends of the range are here, and 007 shows that leading zeros do no harm.
        int32_t seconds;
    } cases[] = {{"0", 0}, {"5", 5}, {"86400", 86400}, {"300", 300}, {"007", 7}};
    for (const auto& c : cases) {
        const Parsed p = Parse({"--cycle", c.text});
        ASSERT_TRUE(p.ok) << c.text << ": " << p.error;
        EXPECT_EQ(p.options.cycleSeconds, c.seconds) << c.text;
    }
    // The option after the value must still be read, so the parser has to step over exactly one
    // argument for the value.
    EXPECT_EQ(Parse({"-cycle", "10", "--root"}).options.cycleSeconds, 10);
    EXPECT_NE(UsageText().find("--cycle SECONDS"), std::string::npos);
}

TEST(Options, EachBadArgumentIsNamedInOneLine) {
    // named is a piece of the error rather than the whole line: mostly the offending text in its
    // quotes, otherwise the reason. For numbers the cases cover an empty digit string (0x),
    // trailing letters (12ab, 1m), a sign, a leading space and values too large. 0x100000000 is 2
    // to the power 32, one more than 32 bits hold, and the longer rows of nines do not fit 64 bits
    // either. The C library's strtoul would skip the space and accept the minus sign, so a parser
    // built on it needs checks of its own.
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
        // The error itself is printed on failure, which shows what was reported in place of the
        // expected piece.
        EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
        // The message must carry the program name at its very start, as it may share stderr with
        // the output of other programs.
        EXPECT_EQ(p.error.rfind("vesk: ", 0), 0u) << p.error;
    }
}

TEST(Options, TheWaylandLayerModesAreGuestsLikeHostedMode) {
    // The cases are run with a valid host id in the variable, so that a layer mode which picked it
    // up by mistake would show it in hostWindow.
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
    // The folder path and the delay must survive next to a layer mode, in any position after it.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.delayMicros, 50000);
    EXPECT_EQ(p.options.picture, "/photos");
    // --root makes a guest without a layer, so hosted alone does not tell the two kinds of guest
    // apart; layer does.
    EXPECT_EQ(Parse({"--root"}).options.layer, LayerMode::None);
    EXPECT_EQ(Parse({}).options.layer, LayerMode::None);
    EXPECT_NE(UsageText().find("--wallpaper"), std::string::npos);
    EXPECT_NE(UsageText().find("--overlay"), std::string::npos);
    // Every output is drawn in one process: no internal option for a child's output.
    EXPECT_EQ(UsageText().find("--layer-output"), std::string::npos);
    // The element type is written out because nested braces alone would not tell the compiler that
    // the list holds vectors. The option is tried with and without a layer mode in front, and the
    // answer must be the same line.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--wallpaper", "--layer-output", "3"},
          std::vector<const char*>{"--layer-output", "3"}}) {
        const Parsed refused = Parse(args);
        EXPECT_FALSE(refused.ok);
        // The comparison is with the full text: the error quotes the option and not the 3 that
        // follows it, so the parse ends at the first unknown argument.
        EXPECT_EQ(refused.error, "vesk: unknown option '--layer-output' (see vesk --help)");
    }
}

TEST(Options, LayerModesRefuseEachOtherAndTheHostsWindows) {
    // The wording does not follow the order or dash style of the command line: -overlay -wallpaper
    // still gives --wallpaper first and both with two dashes. In the last case --root and
    // --window-id both clash with the layer mode, and the error names --window-id although --root
    // was written earlier.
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

TEST(Options, TheStandAloneWindowRefusesTheHostAndWaylandModes) {
    // Here line is the complete error, so any change of wording in the parser has to be made here
    // too. --window is named first wherever it stood, and --window-id is reported ahead of --root,
    // as --window-id=5 --root --window shows.
    const struct {
        std::vector<const char*> args;
        const char* line;
    } cases[] = {
        {{"--window", "--root"}, "vesk: --window cannot be used with --root"},
        {{"-root", "-window"}, "vesk: --window cannot be used with --root"},
        {{"--window", "--window-id", "0x200001"}, "vesk: --window cannot be used with --window-id"},
        {{"--window-id=5", "--root", "--window"}, "vesk: --window cannot be used with --window-id"},
        {{"--wallpaper", "--window"}, "vesk: --window cannot be used with --wallpaper"},
        {{"-window", "-overlay"}, "vesk: --window cannot be used with --overlay"},
        {{"--window", "--shell-window", "wallpaper"},
         "vesk: --window cannot be used with --shell-window"},
    };
    for (const auto& c : cases) {
        // The variable holds a valid id, so the refusal can come only from the clash of options
        // and not from a bad XSCREENSAVER_WINDOW.
        const Parsed p = Parse(c.args, "0x400007");
        EXPECT_FALSE(p.ok) << c.line;
        EXPECT_EQ(p.error, c.line);
    }
    // With nothing to refuse it is the stand-alone program, said twice or with a picture.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--window", "--window"},
          std::vector<const char*>{"--picture", "/photos", "-window", "--cycle", "10"}}) {
        // Repeating --window is not a clash with itself, and neither the picture options nor the
        // variable may make the program a guest.
        const Parsed p = Parse(args, "0x400007");
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_FALSE(p.options.hosted);
        EXPECT_EQ(p.options.layer, LayerMode::None);
    }
}

// "--name=value" (and "-name=value") is "--name value", split at the first '='.
TEST(Options, AValueMayFollowItsOptionAfterAnEqualsSign) {
    // Each row holds one command line in two spellings that must lead to equal options. The path
    // /tmp/a=b.png keeps its own equals sign, because only the first one separates name from
    // value: --picture and /tmp/a=b.png.
    const struct {
        std::vector<const char*> attached, spaced;
    } cases[] = {
        {{"--delay=0", "--root"}, {"--delay", "0", "--root"}},
        {{"-delay=50000", "-root"}, {"-delay", "50000", "-root"}},
        {{"--window-id=0x1e00003"}, {"--window-id", "0x1e00003"}},
        {{"-window-id=31457283"}, {"-window-id", "31457283"}},
        {{"--picture=/tmp/a=b.png"}, {"--picture", "/tmp/a=b.png"}},
        {{"--picture=--root"}, {"--picture", "--root"}}, // a value, never an option
        {{"--join=mirror", "--cycle=0"}, {"--join", "mirror", "--cycle", "0"}},
        {{"-cycle=86400", "--wallpaper"}, {"-cycle", "86400", "--wallpaper"}},
        {{"--shell-window=screensaver"}, {"--shell-window", "screensaver"}},
    };
    for (const auto& c : cases) {
        const Parsed attached = Parse(c.attached, "0x400007");
        const Parsed spaced = Parse(c.spaced, "0x400007");
        ASSERT_TRUE(attached.ok) << c.attached[0] << ": " << attached.error;
        ASSERT_TRUE(spaced.ok) << c.spaced[0] << ": " << spaced.error;
        // Short names for the fields below; they refer into attached and spaced, which live until
        // the end of the loop body.
        const Options &a = attached.options, &b = spaced.options;
        // The fields are compared one at a time so that a failure names the one that differs. A
        // setting added to Options needs its own line here to be covered.
        EXPECT_EQ(a.hosted, b.hosted) << c.attached[0];
        EXPECT_EQ(a.layer, b.layer) << c.attached[0];
        EXPECT_EQ(a.shellWindow, b.shellWindow) << c.attached[0];
        EXPECT_EQ(a.hostWindow, b.hostWindow) << c.attached[0];
        EXPECT_EQ(a.delayMicros, b.delayMicros) << c.attached[0];
        EXPECT_EQ(a.picture, b.picture) << c.attached[0];
        EXPECT_EQ(a.cycleSeconds, b.cycleSeconds) << c.attached[0];
        EXPECT_EQ(a.join, b.join) << c.attached[0];
    }
    // The values themselves, so that the two spellings cannot agree on a wrong one.
    const Parsed p = Parse({"--delay=0", "--root", "--picture=/tmp/a=b.png", "--join=mirror",
                            "-cycle=300", "-window-id=0x1e00003"});
    // No variable is passed, and --root comes before --window-id, so hostWindow below can only
    // have come from the attached value.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.delayMicros, 0);
    EXPECT_EQ(p.options.picture, "/tmp/a=b.png");
    EXPECT_EQ(p.options.join, picture::Join::Mirror);
    EXPECT_EQ(p.options.cycleSeconds, 300);
    EXPECT_EQ(p.options.hostWindow, 0x1e00003u);
    EXPECT_TRUE(p.options.hosted);
    EXPECT_EQ(Parse({"--shell-window=wallpaper"}).options.shellWindow, ShellWindow::Wallpaper);
    // The text after the equals sign looks like an option but is only a path. If it were read
    // again as an argument, hosted would be true.
    EXPECT_FALSE(Parse({"--picture=--root"}).options.hosted);
    EXPECT_NE(UsageText().find("--delay=0"), std::string::npos);
}

TEST(Options, AnAttachedValueIsCheckedLikeASpacedOne) {
    // An empty attached value is still a value: --delay= complains about '' and not about a
    // missing value. The same holds for switches, where --root= is refused just like --root=1.
    // These errors repeat the option with the dashes the user typed, as -delay and -window show,
    // while the clash errors use two dashes throughout. An unknown option is quoted whole, with
    // its equals sign and value.
    const struct {
        std::vector<const char*> args;
        const char* line;
    } cases[] = {
        {{"--delay="}, "vesk: --delay: '' is not a number of microseconds from 0 to 10000000"},
        {{"-delay=fast"},
         "vesk: -delay: 'fast' is not a number of microseconds from 0 to 10000000"},
        {{"--window-id="}, "vesk: --window-id: '' is not a window id"},
        {{"--window-id=0x"}, "vesk: --window-id: '0x' is not a window id"},
        {{"--picture="}, "vesk: --picture: the path is empty"},
        {{"--cycle=4"}, "vesk: --cycle: '4' is not 0 or a number of seconds from 5 to 86400"},
        {{"--join=Fade"}, "vesk: --join: 'Fade' is neither fade nor mirror"},
        {{"--join=mirror=fade"}, "vesk: --join: 'mirror=fade' is neither fade nor mirror"},
        {{"--shell-window=desktop"},
         "vesk: --shell-window: 'desktop' is neither wallpaper nor screensaver"},
        {{"--root=1"}, "vesk: --root takes no value (see vesk --help)"},
        {{"--root="}, "vesk: --root takes no value (see vesk --help)"},
        {{"-window=yes"}, "vesk: -window takes no value (see vesk --help)"},
        {{"--wallpaper=on"}, "vesk: --wallpaper takes no value (see vesk --help)"},
        {{"--overlay=1"}, "vesk: --overlay takes no value (see vesk --help)"},
        {{"--help=me"}, "vesk: --help takes no value (see vesk --help)"},
        {{"-h=1"}, "vesk: -h takes no value (see vesk --help)"},
        {{"--version=2"}, "vesk: --version takes no value (see vesk --help)"},
        {{"--fps=30"}, "vesk: unknown option '--fps=30' (see vesk --help)"},
        {{"--=3"}, "vesk: unknown option '--=3' (see vesk --help)"},
        {{"-="}, "vesk: unknown option '-=' (see vesk --help)"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.line;
        EXPECT_EQ(p.error, c.line);
    }
}

// --layer-output was once the layer mode's own, for the processes it started:
// a user who writes it gets the answer any unknown option gets, whatever is wrong.
TEST(Options, TheInternalOutputOptionIsUnknownToUsers) {
    // The values differ on purpose (none, empty, 0, negative, 2 to the power 32, a name), and none
    // of them may change the answer. In the attached spelling the quoted argument includes the
    // value; in the spaced one it is the option alone.
    const struct {
        std::vector<const char*> args;
        const char* written; // the argument the line quotes
    } cases[] = {
        {{"--layer-output", "3"}, "--layer-output"},
        {{"-layer-output=3"}, "-layer-output=3"},
        {{"--root", "--layer-output", "3"}, "--layer-output"},
        {{"--wallpaper", "--layer-output"}, "--layer-output"},
        {{"--wallpaper", "--layer-output="}, "--layer-output="},
        {{"--wallpaper", "--layer-output", "0"}, "--layer-output"},
        {{"--wallpaper", "--layer-output", "-3"}, "--layer-output"},
        {{"--wallpaper", "--layer-output", "4294967296"}, "--layer-output"},
        {{"--overlay", "--layer-output", "X11-1"}, "--layer-output"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << c.written;
        EXPECT_EQ(p.error,
                  std::string("vesk: unknown option '") + c.written + "' (see vesk --help)");
    }
}

TEST(Options, AnXSCREENSAVER_WINDOWThatIsNotUsedIsNotChecked) {
    // The variable matters only to --root; a stale one must not stop --window-id.
    const Parsed p = Parse({"--window-id", "0x200001", "--root"}, "garbage");
    // The same kind of bad text is an error when --root has to rely on it, as the case with the
    // value window shows. Here the explicit id makes it irrelevant, so it may be checked only once
    // it is needed.
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.hostWindow, 0x200001u);
}

TEST(Options, TheShellWindowIsAGuestOfEitherModeAndRefusesTheOtherPlaces) {
    // The valid id in the variable is there to be ignored: hostWindow must stay 0 for both modes.
    // The message prints args[1], the mode, so a row has to start with the option and its value.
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
        // A shell window sets hosted but leaves layer at None, which keeps it distinct from
        // --wallpaper and --overlay even when its mode is also called wallpaper.
        EXPECT_TRUE(p.options.hosted) << "a guest: capped frames, lines on stderr, refits";
        EXPECT_EQ(p.options.layer, LayerMode::None);
        EXPECT_EQ(p.options.hostWindow, 0u);
    }
    EXPECT_EQ(Parse({}).options.shellWindow, ShellWindow::None);
    EXPECT_NE(UsageText().find("--shell-window wallpaper|screensaver"), std::string::npos);
    // The clash errors name --shell-window first whichever option was written first. The row with
    // --wallpaper also shows that the mode name wallpaper and the option --wallpaper are different
    // things and cannot be combined.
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
