// SPDX-License-Identifier: MIT
// Command-line parsing: the screensaver hosts' options (--root, --window-id,
// --delay), the Wayland layer modes (--wallpaper, --overlay), the picture, how
// its copies join and its slideshow's cycle, --help and --version.
#include "app/options.h"

#include <cerrno>
#include <cstdlib>

#ifndef VESK_VERSION
// Stands in when the build defines no VESK_VERSION. A definition has to be a string literal,
// quotes included, because VersionText appends it to a std::string.
#define VESK_VERSION "0"
#endif

// One object for the whole process, not one per thread like the form's state: main fills it
// through ParseOptions before it starts the outputs' threads or makes a window, and they read it
// from then on.
Options ProgramOptions;

namespace {

// One argument split into its parts: "--name" and "-name" both give "name";
// "--name=value" (or "-name=value") gives the name and, after the first '=',
// the value, as GNU programs take it. The option as written is the argument
// up to that '=', the way messages name it.
struct OptionArgument {
    std::string written; // "--delay" of "--delay=0"
    std::string name;    // "delay"
    // Tells "--picture=" from "--picture": both leave value empty, but only the first counts as
    // having been given a value, so the next argument is not taken for it.
    bool attached = false;
    std::string value; // "0"; empty, and attached, for "--picture="
};

// False for anything that is not an option.
bool SplitOption(const std::string& arg, OptionArgument* option) {
    // A lone "-" is refused here and a lone "--" two lines below; ParseOptions then reports either
    // as an unexpected argument.
    if (arg.size() < 2 || arg[0] != '-') return false;
    const size_t start = arg[1] == '-' ? 2 : 1;
    if (arg.size() == start) return false;
    // For "--delay=0" start is 2 and equals is 7, giving written "--delay", name "delay" and value
    // "0". Without '=' the search gives npos, and substr(0, npos) takes the whole argument.
    const size_t equals = arg.find('=', start);
    option->written = arg.substr(0, equals);
    option->name = option->written.substr(start);
    option->attached = equals != std::string::npos;
    // Only the first '=' splits, so a path may hold more of them: "--picture=a=b" gives the value
    // "a=b".
    option->value = option->attached ? arg.substr(equals + 1) : std::string();
    return true;
}

std::string UnknownOption(const std::string& arg) {
    return "vesk: unknown option '" + arg + "' (see vesk --help)";
}

// "vesk: --option: 'value' <what is wrong>".
std::string BadValue(const std::string& option, const std::string& value, const char* what) {
    // The option comes in as the user typed it, so "-delay=x" is reported with its single dash.
    std::string line = "vesk: ";
    line += option;
    line += ": '";
    line += value;
    line += "' ";
    line += what;
    return line;
}

// The whole text as a decimal number: digits only (no sign, no space), and
// no more than unsigned long long holds.
bool ParseDecimal(const std::string& text, unsigned long long* value) {
    // strtoull itself would skip leading spaces and accept a sign, turning "-1" into a huge
    // positive number, so the first character has to be a digit before it is called.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success; a value left by an earlier
    // call would make a good number look out of range.
    errno = 0;
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 10);
    // end stops at the first character that is no digit, so "12x" fails here, as does a number too
    // large for the type. *value has been written by then, so callers use it only after true.
    return errno == 0 && *end == '\0';
}

// Accepts 0 to 10000000, both ends included, and leaves *micros as it was on failure.
bool ParseDelay(const std::string& text, int64_t* micros) {
    unsigned long long value = 0;
    // At most 10 s between frames: longer is no animation, only a typo.
    if (!ParseDecimal(text, &value) || value > 10000000) return false;
    *micros = static_cast<int64_t>(value);
    return true;
}

bool ParseCycle(const std::string& text, int32_t* seconds) {
    unsigned long long value = 0;
    if (!ParseDecimal(text, &value)) return false;
    // Zero lies outside the range but is let through, since it turns the slideshow off. The upper
    // limit also keeps the cast below lossless, and StartFormSlideshow's product in milliseconds
    // within 32 bits: 86400 seconds make 86400000.
    if (value != 0 &&
        (value < unsigned(ShortestCycleSeconds) || value > unsigned(LongestCycleSeconds)))
        return false;
    *seconds = static_cast<int32_t>(value);
    return true;
}

// The match is exact and case-sensitive; on any other text *join keeps its value.
bool ParseJoin(const std::string& text, picture::Join* join) {
    if (text == "fade") {
        *join = picture::Join::Fade;
    } else if (text == "mirror") {
        *join = picture::Join::Mirror;
    } else {
        return false;
    }
    return true;
}

} // namespace

// Serves both --window-id and the XSCREENSAVER_WINDOW variable. *id is written only on success.
bool ParseWindowId(const std::string& text, unsigned long* id) {
    if (text.empty()) return false;
    // More than two characters are asked for, so a bare "0x" counts as decimal and fails on its
    // 'x'. "0x1A" leaves the digits "1A", which is 26.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    // Every character is checked because strtoull in base 16 would accept a sign, or a second
    // prefix as in "0x0x1".
    for (char c : digits) {
        const bool ok =
            (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!ok) return false;
    }
    errno = 0;
    char* end = nullptr;
    // The base is given outright, so a leading zero does not mean octal: "010" is ten.
    const unsigned long long value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // Zero names no window, and X window ids fit in 32 bits, so 4294967296 is refused even where
    // unsigned long is wider.
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFFull) return false;
    *id = static_cast<unsigned long>(value);
    return true;
}

// Returns false with one line in *error and *out untouched. --help and --version do not stop the
// parse, so a bad argument or a forbidden combination beside them is still an error.
bool ParseOptions(int argc, const char* const* argv, const char* screensaverWindow, Options* out,
                  std::string* error) {
    // Collected here and copied to *out only at the end. An option given twice keeps its last
    // value.
    Options o;
    // Which modes were named, in whatever order; the combinations are judged after the loop, once
    // all are known.
    bool root = false, windowId = false, wallpaper = false, overlay = false, window = false,
         shell = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        OptionArgument option;
        if (!SplitOption(arg, &option)) {
            *error = "vesk: unexpected argument '" + arg + "' (see vesk --help)";
            return false;
        }
        const std::string& name = option.name;
        const std::string& written = option.written;
        // Options that take a value: the text after '=', else the next argument.
        auto value = [&](std::string* text) {
            if (option.attached) {
                *text = option.value;
                return true;
            }
            // The next argument is taken whatever it looks like: "--picture --root" makes "--root"
            // the path. Advancing i, captured by reference, keeps the loop from reading it again
            // as an option.
            if (i + 1 >= argc) {
                *error = "vesk: " + written + " needs a value (see vesk --help)";
                return false;
            }
            *text = argv[++i];
            return true;
        };
        // Options that take none refuse "--root=1".
        auto noValue = [&]() {
            if (option.attached) *error = "vesk: " + written + " takes no value (see vesk --help)";
            return !option.attached;
        };
        std::string text;
        if (name == "root") {
            if (!noValue()) return false;
            root = true;
        } else if (name == "window") {
            // The stand-alone program; it is what no argument gives anyway.
            if (!noValue()) return false;
            window = true;
        } else if (name == "window-id") {
            if (!value(&text)) return false;
            if (!ParseWindowId(text, &o.hostWindow)) {
                *error = BadValue(written, text, "is not a window id");
                return false;
            }
            windowId = true;
        } else if (name == "wallpaper") {
            if (!noValue()) return false;
            wallpaper = true;
        } else if (name == "overlay") {
            if (!noValue()) return false;
            overlay = true;
        } else if (name == "shell-window") {
            if (!value(&text)) return false;
            if (text == "wallpaper") {
                o.shellWindow = ShellWindow::Wallpaper;
            } else if (text == "screensaver") {
                o.shellWindow = ShellWindow::Screensaver;
            } else {
                *error = BadValue(written, text, "is neither wallpaper nor screensaver");
                return false;
            }
            shell = true;
        } else if (name == "delay") {
            if (!value(&text)) return false;
            if (!ParseDelay(text, &o.delayMicros)) {
                *error =
                    BadValue(written, text, "is not a number of microseconds from 0 to 10000000");
                return false;
            }
        } else if (name == "picture") {
            if (!value(&text)) return false;
            // An empty picture in the options means the per-user default, so an empty path given
            // outright is refused instead of passing for no option.
            if (text.empty()) {
                *error = "vesk: " + written + ": the path is empty";
                return false;
            }
            o.picture = text;
        } else if (name == "join") {
            if (!value(&text)) return false;
            if (!ParseJoin(text, &o.join)) {
                *error = BadValue(written, text, "is neither fade nor mirror");
                return false;
            }
        } else if (name == "cycle") {
            if (!value(&text)) return false;
            if (!ParseCycle(text, &o.cycleSeconds)) {
                *error = BadValue(written, text, "is not 0 or a number of seconds from 5 to 86400");
                return false;
            }
        } else if (name == "help" || name == "h") {
            if (!noValue()) return false;
            o.help = true;
        } else if (name == "version") {
            if (!noValue()) return false;
            o.version = true;
        } else {
            *error = UnknownOption(arg);
            return false;
        }
    }
    if (wallpaper && overlay) {
        *error = "vesk: --wallpaper and --overlay cannot be used together";
        return false;
    }
    // --root and --window-id may stand together, so only their mix with a layer mode is refused;
    // with both present the message names --window-id.
    if ((wallpaper || overlay) && (root || windowId)) {
        *error = std::string("vesk: --") + (wallpaper ? "wallpaper" : "overlay") +
                 " cannot be used with --" + (windowId ? "window-id" : "root");
        return false;
    }
    if (window && (root || windowId || wallpaper || overlay || shell)) {
        const char* other = wallpaper  ? "--wallpaper"
                            : overlay  ? "--overlay"
                            : shell    ? "--shell-window"
                            : windowId ? "--window-id"
                                       : "--root";
        *error = std::string("vesk: --window cannot be used with ") + other;
        return false;
    }
    if (shell && (root || windowId || wallpaper || overlay)) {
        *error = std::string("vesk: --shell-window cannot be used with --") +
                 (windowId ? "window-id" : root ? "root" : wallpaper ? "wallpaper" : "overlay");
        return false;
    }
    // A layer other than None sends main to RunLayerOutputs before it looks at shellWindow or
    // hosted.
    o.layer = wallpaper ? LayerMode::Wallpaper : overlay ? LayerMode::Overlay : LayerMode::None;
    // --window-id wins over --root; --root takes the host's window, or the root.
    if (root && !windowId && screensaverWindow && *screensaverWindow) {
        // The variable is read only for --root without --window-id, so a malformed one does no
        // harm otherwise. Unset or empty, it leaves hostWindow at its default.
        if (!ParseWindowId(screensaverWindow, &o.hostWindow)) {
            *error = std::string("vesk: XSCREENSAVER_WINDOW: '") + screensaverWindow +
                     "' is not a window id";
            return false;
        }
    }
    // Also true for the layer modes and the shell window, so it does not by itself mean an X
    // window; main tests those two first.
    o.hosted = root || windowId || wallpaper || overlay || shell;
    *out = o;
    return true;
}

// The limits and defaults are written out by hand here, and the limits again in ParseOptions'
// messages, so a changed constant has to be followed in both. The text ends in its own newline, as
// main prints it with fputs.
std::string UsageText() {
    return "Usage: vesk [OPTION]...\n"
           "A photograph full screen, rippling under falling drops and panning slowly.\n"
           "Without options vesk opens its own full-screen window; Esc, a mouse button\n"
           "or moving the mouse ends it.\n"
           "\n"
           "  --picture PATH     show this picture, or the pictures of this folder and\n"
           "                     its subfolders (PNG, JPEG, BMP, TGA)\n"
           "  --join fade|mirror\n"
           "                     how the copies of a chosen picture meet as it pans:\n"
           "                     each one's end dissolving into the next one's start\n"
           "                     (fade, the default), or every second copy mirrored\n"
           "  --cycle SECONDS    with a folder, cross-fade to another of its pictures\n"
           "                     this often, each shown once before any repeats\n"
           "                     (default 60; 0 keeps one picture per start;\n"
           "                     otherwise 5 to 86400)\n"
           "  --root             draw into the screensaver host's window\n"
           "                     ($XSCREENSAVER_WINDOW), or into the root window\n"
           "  --window-id ID     draw into the X window ID (hex 0x... or decimal)\n"
           "  --wallpaper        on Wayland (layer-shell): a moving wallpaper behind\n"
           "                     the windows of every output, until SIGTERM\n"
           "  --overlay          on Wayland (layer-shell): above every window of every\n"
           "                     output until Esc, a mouse button or a mouse move\n"
           "  --shell-window wallpaper|screensaver\n"
           "                     on Wayland: a plain window, drawn at the size the\n"
           "                     desktop gives it: the GNOME Shell extension's and\n"
           "                     the KDE Plasma plugin's own, which place it; a\n"
           "                     screensaver ends like the overlay\n"
           "  --delay MICROSECONDS\n"
           "                     time from one frame to the next when drawing into a\n"
           "                     host's window or a Wayland layer (default 33333:\n"
           "                     30 frames per second; 0: as fast as possible)\n"
           "  --window           the stand-alone program (the default)\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "\n"
           "A single leading dash works as well (-root, -window-id, -delay), and a\n"
           "value may follow its option after '=' (--delay=0, -picture=PATH).\n";
}

// Carries no newline; main adds it when printing.
std::string VersionText() {
    return std::string("vesk ") + VESK_VERSION;
}
