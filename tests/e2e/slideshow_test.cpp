// SPDX-License-Identifier: MIT
// End-to-end tests of a folder played as a slideshow: three tinted photos and a
// corrupt file, --cycle 5, stand-alone and in a stand-in host's window; every
// photo shown within 16 s, each change a cross-fade (shots that are neither
// photo between two photos), never a dark or half-drawn shot, the corrupt file
// skipped without a box; the starts that must never change picture; and (a
// soak) a photo rewritten while the show runs.
#include <X11/keysym.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/e2e/program_fixture.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/texture_fixtures.h"

namespace e2e {
namespace {

using Mean = std::array<double, 3>;

constexpr int PhotoWidth = 480, PhotoHeight = 320;
// Each photo has one strong channel over a texture of weak ones (so it counts
// as drawn), in the order red, green, blue.
constexpr int Tints = 3;
const char* const TintNames[Tints] = {"red", "green", "blue"};

fixtures::Bytes TintedPhoto(int tint) {
    fixtures::JpegFields f;
    f.width = PhotoWidth;
    f.height = PhotoHeight;
    f.quality = 95;
    f.samples.resize(size_t(PhotoWidth) * PhotoHeight * 3);
    for (int y = 0; y < PhotoHeight; ++y)
        for (int x = 0; x < PhotoWidth; ++x) {
            uint8_t* p = &f.samples[(size_t(y) * PhotoWidth + x) * 3];
            p[0] = uint8_t((x * 3) % 60);
            p[1] = uint8_t(y % 50);
            p[2] = uint8_t((x + 2 * y) % 45);
            p[tint] = uint8_t(190 + (x + y) % 50);
        }
    return fixtures::MakeJpeg(f);
}

// The mean colour of a photo as the screen shows it, near enough: its strong
// channel and its weak ones.
Mean PhotoMean(int tint) {
    Mean m = {29.5, 24.5, 22};
    m[tint] = 214.5;
    return m;
}

double Distance(const Mean& a, const Mean& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

Mean MeanOf(const RgbImage& image, int x0, int y0, int x1, int y1) {
    Mean m = {0, 0, 0};
    long n = 0;
    for (int y = y0; y < y1; y += 4)
        for (int x = x0; x < x1; x += 4, ++n)
            for (int c = 0; c < 3; ++c)
                m[size_t(c)] += image.At(x, y)[c];
    for (double& v : m)
        v /= double(n);
    return m;
}

// One shot of the screen, as the checks see it.
struct Shot {
    double seconds = 0; // since the first frame
    Mean mean{};
    int photo = -1;       // the photo it shows (-1: none of them, a mix or something else)
    double spread = 0;    // the largest distance between the means of its quarters
    int blackSquare = 0;  // side of the largest black square
    double brightest = 0; // the mean of its strongest channel
};

// The photo a mean is within reach of, or -1.
int PhotoAt(const Mean& mean) {
    for (int t = 0; t < Tints; ++t)
        if (Distance(mean, PhotoMean(t)) < 40) return t;
    return -1;
}

Shot Measure(const RgbImage& image, double seconds) {
    Shot s;
    s.seconds = seconds;
    const int w = image.width, h = image.height;
    s.mean = MeanOf(image, 0, 0, w, h);
    s.photo = PhotoAt(s.mean);
    const Mean quarters[4] = {MeanOf(image, 0, 0, w / 2, h / 2), MeanOf(image, w / 2, 0, w, h / 2),
                              MeanOf(image, 0, h / 2, w / 2, h), MeanOf(image, w / 2, h / 2, w, h)};
    for (const Mean& a : quarters)
        for (const Mean& b : quarters)
            s.spread = std::max(s.spread, Distance(a, b));
    s.blackSquare = LargestBlackSquare(image, 8);
    s.brightest = std::max({s.mean[0], s.mean[1], s.mean[2]});
    return s;
}

std::string Describe(const Shot& s) {
    std::ostringstream out;
    out.precision(3);
    out << s.seconds << " s: (" << s.mean[0] << ", " << s.mean[1] << ", " << s.mean[2] << ") "
        << (s.photo >= 0 ? TintNames[s.photo] : "between") << ", quarters apart " << s.spread
        << ", black square " << s.blackSquare;
    return out.str();
}

class SlideshowTest : public ProgramTest {
  protected:
    void SetUp() override { StartScreen({1024, 768}); }

    // photos/ with the three tinted photos, one in a subfolder, and a file that
    // says it is a PNG and is not one.
    std::string MakeFolder() {
        const std::string folder = work_.File("photos");
        std::filesystem::create_directories(folder + "/more");
        const char* const names[Tints] = {"/red.jpg", "/green.jpg", "/more/blue.jpg"};
        for (int t = 0; t < Tints; ++t)
            Write(folder + names[t], TintedPhoto(t));
        fixtures::Bytes broken = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        for (int i = 0; i < 200; ++i)
            broken.push_back(uint8_t(i * 37));
        Write(folder + "/broken.png", broken);
        return folder;
    }
    static void Write(const std::string& path, const fixtures::Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The show of `folder` (a change every 5 s) in a window of `host` over
    // `area`, as a screensaver host starts it; waits up to 15 s for the first
    // picture, as the host's window is black until drawn.
    void LaunchInHostsWindow(StandInHost& host, const Rect& area, const std::string& folder) {
        const WindowId window = host.Create(area);
        Environment env = ProgramEnvironment();
        env.Set("XSCREENSAVER_WINDOW", HexWindowId(window));
        Launch(env, {ProgramPath(), "--root", "--picture", folder, "--cycle", "5"});
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (!ShowsPicture(X().CaptureMiddleBand()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }

    // Shots of `area` as fast as they come for `duration`, from the first
    // frame on. A failure keeps the shots' list and the odd ones in the scratch
    // directory.
    std::vector<Shot> Watch(const Rect& area, std::chrono::milliseconds duration) {
        std::vector<Shot> shots;
        const auto start = std::chrono::steady_clock::now();
        std::ofstream log(work_.File("shots.txt"));
        int kept = 0;
        for (auto now = start; now - start < duration; now = std::chrono::steady_clock::now()) {
            const RgbImage image = X().Capture(area.x, area.y, area.width, area.height);
            const double seconds = std::chrono::duration<double>(now - start).count();
            shots.push_back(Measure(image, seconds));
            log << Describe(shots.back()) << "\n";
            if (shots.back().photo < 0 && kept < 6)
                WritePpm(image, work_.File("between-" + std::to_string(kept++) + ".ppm"));
            std::this_thread::sleep_for(40ms);
        }
        return shots;
    }

    // The checks every shot of a show must pass: never dark, never half drawn
    // (the tinted photos are even all over, and so is any mix of two; the
    // picture beside the executable is not: `even` false checks darkness only).
    static void ExpectEveryShotWhole(const std::vector<Shot>& shots, bool even = true) {
        int dark = 0, uneven = 0;
        for (const Shot& s : shots) {
            if (s.brightest < 100 || s.blackSquare > 6) {
                if (++dark <= 3) ADD_FAILURE() << "a dark shot: " << Describe(s);
            }
            if (even && s.spread > 45) {
                if (++uneven <= 3) ADD_FAILURE() << "a half-drawn shot: " << Describe(s);
            }
        }
    }

    // Every photo within `within` seconds, and each change between two photos
    // through shots that are neither.
    static void ExpectACrossFadeShow(const std::vector<Shot>& shots, double within) {
        std::array<double, Tints> first;
        first.fill(-1);
        int last = -1, changes = 0;
        int betweenSince = 0;
        for (const Shot& s : shots) {
            if (s.photo < 0) {
                ++betweenSince;
                continue;
            }
            if (first[size_t(s.photo)] < 0) first[size_t(s.photo)] = s.seconds;
            if (last >= 0 && s.photo != last) {
                ++changes;
                EXPECT_GE(betweenSince, 2) << "a cut from " << TintNames[last] << " to "
                                           << TintNames[s.photo] << " at " << s.seconds << " s";
            }
            last = s.photo;
            betweenSince = 0;
        }
        for (int t = 0; t < Tints; ++t) {
            EXPECT_GE(first[size_t(t)], 0) << "the " << TintNames[t] << " photo never showed";
            EXPECT_LE(first[size_t(t)], within) << "the " << TintNames[t] << " photo came late";
        }
        EXPECT_GE(changes, 2);
        std::cout << "[ e2e ] " << shots.size() << " shots, " << changes
                  << " changes; first shown at " << first[0] << ", " << first[1] << ", " << first[2]
                  << " s\n";
    }

    // Every shot shows the same photo; gives it.
    static int ExpectOnePhotoThroughout(const std::vector<Shot>& shots) {
        EXPECT_FALSE(shots.empty());
        const int photo = shots.empty() ? -1 : shots.front().photo;
        EXPECT_GE(photo, 0) << Describe(shots.front());
        int others = 0;
        for (const Shot& s : shots)
            if (s.photo != photo && ++others <= 3) {
                ADD_FAILURE() << "changed: " << Describe(s);
            }
        return photo;
    }

    // The program's stderr lines.
    std::vector<std::string> ErrorLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ProgramErrors());
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // The corrupt file was drawn and skipped: named on stderr, and nothing else is.
    void ExpectOnlyTheCorruptFileNamed() {
        const std::vector<std::string> lines = ErrorLines();
        EXPECT_FALSE(lines.empty()) << "the corrupt file was never named";
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("vesk: ", 0), 0u) << line;
            EXPECT_NE(line.find("broken.png"), std::string::npos) << line;
        }
    }
};

// A show long enough for three photos at a change every 5 s (the shortest
// cycle) and the fades between, and a little more for the corrupt file's turn.
constexpr auto ShowLength = 18s;
constexpr double AllShownWithin = 16;

TEST_F(SlideshowTest, AFolderCrossFadesThroughEveryPhotoAndSkipsTheCorruptFile) {
    const std::string folder = MakeFolder();
    Launch(ProgramEnvironment(), {ProgramPath(), "--picture", folder, "--cycle", "5"});
    const WindowInfo window = WaitForMainWindow();
    WaitForFrameLoop();
    const std::vector<Shot> shots = Watch({0, 0, ScreenWidth(), ScreenHeight()}, ShowLength);
    ExpectEveryShotWhole(shots);
    ExpectACrossFadeShow(shots, AllShownWithin);
    ExpectOnlyTheCorruptFileNamed();
    // No error box: the main window is the only one.
    for (const WindowInfo& w : X().TopLevelWindows())
        if (w.viewable && w.id != window.id)
            ADD_FAILURE() << "another window: '" << w.wmName << "' " << w.width << "x" << w.height;
    PointAt(X(), window);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

TEST_F(SlideshowTest, InAHostsWindowTheSameShow) {
    const std::string folder = MakeFolder();
    StandInHost host(X());
    const Rect area = {0, 0, ScreenWidth(), ScreenHeight()};
    LaunchInHostsWindow(host, area, folder);
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    const std::vector<Shot> shots = Watch(area, ShowLength);
    ExpectEveryShotWhole(shots);
    ExpectACrossFadeShow(shots, AllShownWithin);
    ExpectOnlyTheCorruptFileNamed();
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0));
}

TEST_F(SlideshowTest, InAHostsWindowAFolderThatWasEmptyPlaysOnceAPictureIsAdded) {
    const std::string folder = work_.File("later");
    std::filesystem::create_directories(folder);
    StandInHost host(X());
    const Rect area = {0, 0, ScreenWidth(), ScreenHeight()};
    // The fallback first: the picture beside the executable, not the red photo.
    LaunchInHostsWindow(host, area, folder);
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    EXPECT_NE(Measure(X().Capture(0, 0, area.width, area.height), 0).photo, 0);
    Write(folder + "/red.jpg", TintedPhoto(0));
    // Within two cycles and a fade (the folder may have been looked at just
    // before the photo came) the folder's photo shows, faded in: shots on the
    // way from the fallback's colours to the photo's.
    const std::vector<Shot> shots = Watch(area, 14s);
    ExpectEveryShotWhole(shots, false);
    const double apart = Distance(shots.front().mean, PhotoMean(0));
    int firstRed = -1, onTheWay = 0;
    for (size_t i = 0; i < shots.size() && firstRed < 0; ++i) {
        if (shots[i].photo == 0) firstRed = int(i);
        const double toRed = Distance(shots[i].mean, PhotoMean(0));
        if (shots[i].photo < 0 && toRed < 0.8 * apart) ++onTheWay;
    }
    ASSERT_GE(firstRed, 0) << "the photo added never showed";
    EXPECT_GE(onTheWay, 2) << "no cross-fade into it";
    for (size_t i = size_t(firstRed); i < shots.size(); ++i)
        if (shots[i].photo != 0) {
            ADD_FAILURE() << "it did not stay: " << Describe(shots[i]);
            break;
        }
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0));
}

// A photo of the show rewritten by another program while the show runs, as
// sync tools do: overwritten in place, cut short, and replaced by a rename,
// over and over for a minute at a change every 5 s. The show never ends and
// never goes dark (a photo read while it was cut short may show grey where
// its end was, or be passed over with a line).
enum class SoakMode { StandAlone, Hosted };

class SoakTest : public SlideshowTest, public ::testing::WithParamInterface<SoakMode> {};

TEST_P(SoakTest, SoakAPhotoRewrittenInPlaceCutShortAndReplacedWhileTheShowRuns) {
    const std::string folder = MakeFolder();
    std::filesystem::remove(folder + "/broken.png");
    // A photo large enough that a read of it takes a while.
    fixtures::JpegFields f;
    f.width = 2400;
    f.height = 1600;
    f.quality = 95;
    f.samples.resize(size_t(f.width) * f.height * 3);
    for (size_t i = 0; i < f.samples.size(); ++i)
        f.samples[i] = uint8_t(120 + (i * 31 + i / 7919) % 120);
    const fixtures::Bytes big = fixtures::MakeJpeg(f);
    const std::string target = folder + "/red.jpg";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; !done; ++round) {
            switch (round % 3) {
            case 0: { // in place, in pieces
                std::ofstream out(target, std::ios::binary | std::ios::in | std::ios::out);
                for (size_t at = 0; at < big.size() && !done; at += 64 * 1024) {
                    out.write(reinterpret_cast<const char*>(big.data() + at),
                              std::streamsize(std::min<size_t>(64 * 1024, big.size() - at)));
                    out.flush();
                    std::this_thread::sleep_for(2ms);
                }
                break;
            }
            case 1: // cut short
                std::filesystem::resize_file(target, big.size() / 3);
                break;
            case 2: { // replaced whole
                const std::string temporary = folder + "/.red.jpg.part";
                Write(temporary, big);
                std::filesystem::rename(temporary, target);
                break;
            }
            }
            std::this_thread::sleep_for(150ms);
        }
    });
    const Rect area = {0, 0, ScreenWidth(), ScreenHeight()};
    StandInHost host(X());
    if (GetParam() == SoakMode::Hosted) {
        LaunchInHostsWindow(host, area, folder);
    } else {
        Launch(ProgramEnvironment(), {ProgramPath(), "--picture", folder, "--cycle", "5"});
        WaitForMainWindow();
        WaitForFrameLoop();
    }
    const std::vector<Shot> shots = Watch(area, 60s);
    done = true;
    writer.join();
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    ExpectEveryShotWhole(shots, false);
    std::cout << "[ e2e ] " << shots.size() << " shots, " << ErrorLines().size()
              << " lines on stderr\n";
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(0));
}

INSTANTIATE_TEST_SUITE_P(Modes, SoakTest, ::testing::Values(SoakMode::StandAlone, SoakMode::Hosted),
                         [](const auto& instance) {
                             return std::string(instance.param == SoakMode::Hosted ? "Hosted"
                                                                                   : "StandAlone");
                         });

// Starts that show one picture for good, whatever the cycle.
struct StillCase {
    const char* name;
    enum { BesideTheProgram, OneFile, FolderWithCycleZero } start;
};

class StillTest : public SlideshowTest, public ::testing::WithParamInterface<StillCase> {};

TEST_P(StillTest, ThePictureNeverChanges) {
    const std::string folder = MakeFolder();
    const std::string red = folder + "/red.jpg";
    switch (GetParam().start) {
    case StillCase::BesideTheProgram: {
        // The picture beside the executable is a BMP: the red photo as one
        // (rows bottom first, blue, green, red).
        fixtures::BmpFields f;
        f.width = PhotoWidth;
        f.height = PhotoHeight;
        f.pixels.resize(size_t(PhotoWidth) * PhotoHeight * 3);
        for (int y = 0; y < PhotoHeight; ++y)
            for (int x = 0; x < PhotoWidth; ++x) {
                uint8_t* p = &f.pixels[(size_t(y) * PhotoWidth + x) * 3];
                p[2] = uint8_t(190 + (x + y) % 50);
                p[1] = uint8_t(y % 50);
                p[0] = uint8_t((x + 2 * y) % 45);
            }
        const fixtures::Bytes bmp = fixtures::MakeBmp(f);
        Launch(ProgramEnvironment(), {ProgramCopy(std::string(bmp.begin(), bmp.end()))});
        break;
    }
    case StillCase::OneFile:
        Launch(ProgramEnvironment(), {ProgramPath(), "--picture", red, "--cycle", "5"});
        break;
    case StillCase::FolderWithCycleZero:
        // One picture per start, as ever: one that reads.
        std::filesystem::remove(folder + "/broken.png");
        Launch(ProgramEnvironment(), {ProgramPath(), "--picture", folder, "--cycle", "0"});
        break;
    }
    const WindowInfo window = WaitForMainWindow();
    WaitForFrameLoop();
    // Longer than a cycle and a fade.
    const std::vector<Shot> shots = Watch({0, 0, ScreenWidth(), ScreenHeight()}, 9s);
    ExpectEveryShotWhole(shots);
    const int photo = ExpectOnePhotoThroughout(shots);
    if (GetParam().start != StillCase::FolderWithCycleZero) {
        EXPECT_EQ(photo, 0) << "not the red photo";
    }
    PointAt(X(), window);
    X().TapKey(XK_Escape);
    EXPECT_TRUE(EndsWith(0));
}

const StillCase StillCases[] = {
    {"NoArgument", StillCase::BesideTheProgram},
    {"OneFile", StillCase::OneFile},
    {"FolderWithCycleZero", StillCase::FolderWithCycleZero},
};
INSTANTIATE_TEST_SUITE_P(Starts, StillTest, ::testing::ValuesIn(StillCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace e2e
