// SPDX-License-Identifier: MIT
// The command line, parsed once at start into one plain struct that the rest of
// the program reads. No argument at all is the stand-alone program; --root or
// --window-id make vesk a screensaver hack drawing into a host's window.
#pragma once
#include <cstdint>
#include <string>

#include "picture/fit.h"
#include "platform/layer_kind.h"

// --wallpaper, --overlay: Wayland layer surfaces on every output; the kind the
// Wayland path takes as it is.
using LayerMode = platform::LayerKind;

// --shell-window: a plain Wayland window for a desktop's own plug-in to place,
// as its wallpaper (input is not its own) or its screensaver (ended by input).
enum class ShellWindow { None, Wallpaper, Screensaver };

struct Options {
    // Drawing for someone else, into a surface that it sizes and shows: a
    // window a screensaver host made (xscreensaver, xsecurelock), a Wayland
    // layer surface (--wallpaper, --overlay), or a plain Wayland window a
    // desktop's plug-in places (--shell-window). main chooses the place's kind
    // from it; what differs by place (its size, its input) is the kind's.
    bool hosted = false;
    // A live wallpaper behind every window, or a screensaver above them, on
    // each output of a Wayland compositor with layer-shell.
    LayerMode layer = LayerMode::None;
    ShellWindow shellWindow = ShellWindow::None;
    // The X window to draw into when hosted; 0 means the root window.
    unsigned long hostWindow = 0;
    // Hosted only: microseconds from the start of one frame to the start of the
    // next (xscreensaver's --delay); 0 draws as fast as possible.
    int64_t delayMicros = 33333; // 30 frames per second
    // --picture PATH: a picture file or a folder to choose one from. Empty: the
    // per-user default, else the picture beside the executable.
    std::string picture;
    // --cycle SECONDS: a folder's pictures follow each other this often, each
    // cross-fading into the next; 0 keeps one picture per start. A single file
    // (or the picture beside the executable) never changes.
    int32_t cycleSeconds = 60;
    // --join fade|mirror: how the copies of a chosen picture meet. The picture
    // beside the executable is drawn as it is.
    picture::Join join = picture::Join::Fade;
    bool help = false;
    bool version = false;
};

// A guest: drawn for someone else, in a screensaver host's window (and the
// Wayland modes, which run the same way). A guest never ends by itself because
// of its picture (a failure is one line on stderr, and another picture or a
// dark frame is shown), says in one line what it lacks of the GL and waits for
// the usual end before it exits, and fits its picture again to each size it
// is given. The one place that decides it.
inline bool IsGuest(const Options& o) {
    return o.hosted;
}

// The options of this run; set once by main before anything else runs.
extern Options ProgramOptions;

// Parses argv[1 …]. A leading "--" and "-" are the same. screensaverWindow is
// $XSCREENSAVER_WINDOW (null when unset): the window of --root, in hex (0x…) or
// decimal. On a bad argument returns false with one line in *error naming it.
bool ParseOptions(int argc, const char* const* argv, const char* screensaverWindow, Options* out,
                  std::string* error);

// Parses an X window id, hex with 0x or decimal; false unless the whole text is
// a number that fits 32 bits (X ids do) and is not 0.
bool ParseWindowId(const std::string& text, unsigned long* id);

// The bounds of a --cycle other than 0, in seconds: a fade of about 2 s needs
// a few seconds of picture between fades; a day is the longest.
constexpr int32_t ShortestCycleSeconds = 5;
constexpr int32_t LongestCycleSeconds = 86400;

// The text --help prints.
std::string UsageText();
// The version, as --version prints it ("vesk 1.0").
std::string VersionText();
