// SPDX-License-Identifier: MIT
// End-to-end tests of a chosen folder's listing: a tree of a few thousand small
// files in nested folders (some no pictures), part of it held back from being
// listed (a preloaded opendir that waits): the first picture shows before the
// tree is listed; a listing kept from an earlier run is used with nothing
// listed, and thrown away once the folder is another; two cycles over an
// unchanged tree open no file but the pictures shown (inotify); a photo added
// three levels down, between runs or while the show runs, is drawn at the
// next cycle, and one deleted is never tried (a preloaded open log); and a FIFO,
// /dev/zero and a socket as the picture, stand-alone, hosted and in a folder:
// one line, and SIGTERM ends the program within a second.
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "tests/e2e/process.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/stand_in_host.h"
#include "tests/texture_fixtures.h"

namespace e2e {
namespace {

void Write(const std::string& path, const fixtures::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small JPEG, bright enough to count as drawn.
fixtures::Bytes SmallPhoto(int seed) {
    fixtures::JpegFields f;
    f.width = 32;
    f.height = 24;
    f.samples.resize(size_t(f.width) * f.height * 3);
    for (size_t i = 0; i < f.samples.size(); ++i)
        f.samples[i] = uint8_t(150 + (i * 7 + size_t(seed) * 13) % 100);
    return fixtures::MakeJpeg(f);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class LibraryTest : public ProgramTest {
  protected:
    void SetUp() override { StartScreen({640, 480}); }

    // TREE/{00..39}/{00..04}/ holding 10 files each: 6 small photos, a sidecar,
    // a phone's video, a RAW-like file and a text file (2,000 files in 241
    // folders), and TREE/held/ with photos of its own.
    std::string MakeTree(const std::string& name = "photos") {
        const std::string tree = work_.File(name);
        const fixtures::Bytes photo = SmallPhoto(1);
        char part[16];
        for (int a = 0; a < 40; ++a)
            for (int b = 0; b < 5; ++b) {
                std::snprintf(part, sizeof part, "/%02d/%02d", a, b);
                const std::string folder = tree + part;
                std::filesystem::create_directories(folder);
                for (int i = 0; i < 6; ++i)
                    Write(folder + "/IMG_" + std::to_string(i) + ".jpg", photo);
                Write(folder + "/IMG_0.xmp", {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a'});
                Write(folder + "/IMG_0.mov",
                      {0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0});
                Write(folder + "/IMG_1.cr2", {'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R'});
                Write(folder + "/notes.txt", {'n', 'o', 't', 'e', 's'});
            }
        std::filesystem::create_directories(tree + "/held");
        for (int i = 0; i < 6; ++i)
            Write(tree + "/held/held_" + std::to_string(i) + ".jpg", photo);
        return tree;
    }

    // The environment with the listing of every folder under `held` kept
    // back until Release().
    Environment HoldingEnvironment(const std::string& held) {
        Environment env = ProgramEnvironment();
        env.Set("LD_PRELOAD", VESK_E2E_HOLD_LISTING);
        env.Set("VESK_HOLD_FOLDER", held);
        env.Set("VESK_HOLD_RELEASE", work_.File("release"));
        // A preloaded library comes before a sanitizer's runtime.
        env.Set("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
        return env;
    }
    void Release() { std::ofstream(work_.File("release")) << "go"; }

    // The kept listings in the scratch cache.
    std::vector<std::string> KeptListings() {
        std::vector<std::string> files;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(work_.File("cache/vesk"), ignored))
            files.push_back(e.path().string());
        return files;
    }
    bool WaitForAKeptListing(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (KeptListings().empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // A run before the test's own that lists the tree and keeps its listing.
    void KeepAListing(const std::string& tree) {
        ChildProcess earlier;
        earlier.Start({ProgramPath(), "--picture", tree, "--cycle", "0"}, ProgramEnvironment(),
                      work_.File("earlier.stdout"), work_.File("earlier.stderr"));
        const bool kept = WaitForAKeptListing(20s);
        earlier.Signal(SIGTERM);
        const auto end = earlier.WaitForEnd(5s);
        if (!end) earlier.Kill();
        ASSERT_TRUE(kept) << "the earlier run kept no listing";
        ASSERT_TRUE(end && *end == (ProcessEnd{true, 0, 0}));
    }

    void EndWithEscape() {
        X().MovePointer(ScreenWidth() / 2, ScreenHeight() / 2);
        X().TapKey(XK_Escape);
        EXPECT_TRUE(EndsWith(0));
    }
};

TEST_F(LibraryTest, TheFirstPictureShowsBeforeTheTreeIsListedAndNoFileThatIsNoPictureIsNamed) {
    const std::string tree = MakeTree();
    Launch(HoldingEnvironment(tree + "/held"), {ProgramPath(), "--picture", tree, "--cycle", "0"});
    WaitForMainWindow();
    WaitForFrameLoop(15s);
    // The held folder cannot have been listed: its opendir waits for this.
    EXPECT_FALSE(std::filesystem::exists(work_.File("release")));
    EXPECT_TRUE(KeptListings().empty()) << "kept before the tree was listed";
    Release();
    // Listed to the end on the loader's thread, and kept.
    EXPECT_TRUE(WaitForAKeptListing(20s));
    const std::vector<std::string> kept = KeptListings();
    ASSERT_EQ(kept.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(kept[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("held_5.jpg"), std::string::npos) << "the held folder is not in it";
    EXPECT_EQ(ProgramErrors(), "");
    EndWithEscape();
}

TEST_F(LibraryTest, AListingKeptByAnEarlierRunGivesTheFirstPictureWithNothingListed) {
    const std::string tree = MakeTree();
    KeepAListing(tree);
    // Every folder held back, the top one too: only the kept listing can give
    // the picture (its files are looked at, not its folders read).
    Launch(HoldingEnvironment(tree), {ProgramPath(), "--picture", tree, "--cycle", "0"});
    WaitForMainWindow();
    WaitForFrameLoop(15s);
    EXPECT_FALSE(std::filesystem::exists(work_.File("release")));
    Release();
    EXPECT_EQ(ProgramErrors(), "");
    EndWithEscape();
}

TEST_F(LibraryTest, AKeptListingOfAFolderSinceMadeAgainIsThrownAway) {
    const std::string tree = MakeTree();
    KeepAListing(tree);
    // Another folder in its place, with other photos of the same names.
    std::filesystem::rename(tree, work_.File("photos.old"));
    MakeTree();
    std::filesystem::remove_all(work_.File("photos.old"));
    Launch(HoldingEnvironment(tree), {ProgramPath(), "--picture", tree, "--cycle", "0"});
    // Nothing to draw from while the new folder cannot be listed (the window
    // waits for its picture).
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_FALSE(PictureShown()) << "drawn from the old folder's listing";
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    Release();
    WaitForMainWindow();
    WaitForFrameLoop(15s);
    EXPECT_EQ(ProgramErrors(), "");
    EndWithEscape();
}

TEST_F(LibraryTest, TwoCyclesOverAnUnchangedTreeOpenNoFileButThePicturesShown) {
    const std::string tree = MakeTree();
    Environment env = ProgramEnvironment();
    // The seed fixed: every file is sniffed while the tree is first listed.
    env.Set("VESK_PICTURE_SEED", "11");
    Launch(env, {ProgramPath(), "--picture", tree, "--cycle", "5"});
    WaitForMainWindow();
    WaitForFrameLoop(15s);
    std::this_thread::sleep_for(1s);
    ChildProcess watch;
    watch.Start({"inotifywait", "-m", "-r", "-e", "open", "--format", "%e %w%f", tree},
                Environment::Inherited(), work_.File("opens.txt"), work_.File("inotify.txt"));
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::ifstream log(work_.File("inotify.txt"));
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        if (text.find("Watches established") != std::string::npos) break;
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "inotifywait did not start";
        std::this_thread::sleep_for(50ms);
    }
    // Two cycles (each reads the next picture ahead of its change).
    std::this_thread::sleep_for(10500ms);
    watch.Signal(SIGTERM);
    if (!watch.WaitForEnd(5s)) watch.Kill();
    std::ifstream in(work_.File("opens.txt"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int files = 0;
    for (const std::string& line : Lines(text)) {
        if (line.find("ISDIR") != std::string::npos) continue;
        ++files;
        EXPECT_NE(line.find(".jpg"), std::string::npos) << "not a picture: " << line;
    }
    std::cout << "[ e2e ] files opened in two cycles: " << files << "\n";
    EXPECT_GE(files, 1) << "the show did not move on";
    EXPECT_LE(files, 3) << text;
    EXPECT_TRUE(program_.Running()) << ProgramErrors();
    EndWithEscape();
}

// Only a folder has a listing to keep: started with no argument, or with one
// picture file, the program writes nothing.
TEST_F(LibraryTest, WithoutAFolderNothingIsKept) {
    const std::string photo = work_.File("one.jpg");
    Write(photo, SmallPhoto(3));
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "--picture FILE" : "no argument");
        ChildProcess run;
        std::vector<std::string> argv = {ProgramPath()};
        if (withFile) argv.insert(argv.end(), {"--picture", photo});
        run.Start(argv, ProgramEnvironment(), work_.File("run.stdout"), work_.File("run.stderr"));
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (!PictureShown() && std::chrono::steady_clock::now() < until && run.Running())
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(PictureShown());
        std::this_thread::sleep_for(1s);
        run.Signal(SIGTERM);
        if (!run.WaitForEnd(5s)) run.Kill();
        // (Mesa keeps its shader cache beside it: the GL library's own.)
        EXPECT_FALSE(std::filesystem::exists(work_.File("cache/vesk"))) << "a listing was kept";
    }
}

// ------------------------------------------------ changes against a kept listing

// A photo of one strong channel (0 red, 1 green, 2 blue) over weak ones.
fixtures::Bytes TintedPhoto(int tint) {
    fixtures::JpegFields f;
    f.width = 96;
    f.height = 64;
    f.quality = 95;
    f.samples.resize(size_t(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            uint8_t* p = &f.samples[(size_t(y) * f.width + x) * 3];
            p[0] = uint8_t((x * 3) % 50);
            p[1] = uint8_t(y % 45);
            p[2] = uint8_t((x + 2 * y) % 40);
            p[tint] = uint8_t(180 + (x + y) % 60);
        }
    return fixtures::MakeJpeg(f);
}

struct ChangeCase {
    const char* name;
    // true: the tree changes while the show runs; false: between the run
    // that kept the listing and the show's.
    bool whileShowing;
};
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptListingChangeTest : public LibraryTest, public ::testing::WithParamInterface<ChangeCase> {
  protected:
    static constexpr int Red = 0, Green = 1, Blue = 2;

    // TREE/{0..5}/{0..3}/{0..2}/, each leaf with a sidecar and a note, a red
    // photo in 0/0/0 and a blue one in 5/3/2: the only pictures, three
    // levels down.
    std::string MakeDeepTree() {
        const std::string tree = work_.File("deep");
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 4; ++b)
                for (int c = 0; c < 3; ++c) {
                    const std::string leaf = tree + "/" + std::to_string(a) + "/" +
                                             std::to_string(b) + "/" + std::to_string(c);
                    std::filesystem::create_directories(leaf);
                    Write(leaf + "/IMG_0.xmp", {'<', 'x', ':', 'x', 'm', 'p'});
                    Write(leaf + "/notes.txt", {'n', 'o', 't', 'e', 's'});
                }
        Write(PhotoPath(Red), TintedPhoto(Red));
        Write(PhotoPath(Blue), TintedPhoto(Blue));
        // Every folder an hour old: the earlier run lists none of them in the
        // clock tick of its last change (those it would read again anyway).
        struct timespec old[2];
        clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 3600;
        old[1] = old[0];
        EXPECT_EQ(utimensat(AT_FDCWD, tree.c_str(), old, 0), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(tree))
            if (e.is_directory()) {
                EXPECT_EQ(utimensat(AT_FDCWD, e.path().c_str(), old, 0), 0);
            }
        return tree;
    }
    // Where each tint's photo is (green: added by the test, to a folder of
    // no pictures).
    std::string PhotoPath(int tint) const {
        static const char* const leaves[] = {"0/0/0/red.jpg", "2/1/1/green.jpg", "5/3/2/blue.jpg"};
        return work_.File("deep/") + leaves[tint];
    }

    // The tint the whole screen shows now (-1: none, as between two photos).
    int ShownTint() {
        const RgbImage screen = X().CaptureScreen();
        double mean[3] = {0, 0, 0};
        long n = 0;
        for (int y = 0; y < screen.height; y += 4)
            for (int x = 0; x < screen.width; x += 4, ++n)
                for (int c = 0; c < 3; ++c)
                    mean[c] += screen.At(x, y)[c];
        for (int c = 0; c < 3; ++c)
            if (mean[c] / double(n) > 150 && mean[(c + 1) % 3] / double(n) < 90 &&
                mean[(c + 2) % 3] / double(n) < 90)
                return c;
        return -1;
    }
    // The tints shown over `duration`, each seen in two shots in a row.
    std::set<int> TintsShownFor(std::chrono::milliseconds duration) {
        std::set<int> shown;
        int last = -1;
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            const int tint = ShownTint();
            if (tint >= 0 && tint == last) shown.insert(tint);
            last = tint;
            std::this_thread::sleep_for(100ms);
        }
        return shown;
    }

    void AddGreenAndDelete(int tint) {
        Write(PhotoPath(Green), TintedPhoto(Green));
        ASSERT_TRUE(std::filesystem::remove(PhotoPath(tint)));
    }
};

TEST_P(KeptListingChangeTest,
       APhotoAddedThreeLevelsDownIsDrawnFromTheNextCycleOnAndOneDeletedNeverOpened) {
    const ChangeCase& c = GetParam();
    const std::string tree = MakeDeepTree();
    KeepAListing(tree);
    if (!c.whileShowing) AddGreenAndDelete(Blue);
    Environment env = ProgramEnvironment();
    env.Set("LD_PRELOAD", VESK_E2E_OPEN_LOG);
    env.Set("VESK_OPEN_LOG_UNDER", tree + "/");
    env.Set("VESK_OPEN_LOG", work_.File("opens.log"));
    env.Set("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
    // Ten seconds: the change is made well before the next picture is read
    // (four seconds ahead of its change).
    Launch(env, {ProgramPath(), "--picture", tree, "--cycle", c.whileShowing ? "10" : "5"});
    WaitForMainWindow();
    WaitForFrameLoop(15s);
    int deleted = Blue;
    std::set<int> shown;
    if (c.whileShowing) {
        // Drawn from the kept listing: red or blue. The other one goes.
        int first = -1;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (first < 0 && std::chrono::steady_clock::now() < until)
            first = ShownTint();
        ASSERT_TRUE(first == Red || first == Blue) << "first tint " << first;
        deleted = first == Red ? Blue : Red;
        AddGreenAndDelete(deleted);
        shown.insert(first);
        // The change, its fade and a margin.
        const std::set<int> later = TintsShownFor(13500ms);
        shown.insert(later.begin(), later.end());
    } else {
        // The first picture (red, or green once listed), then the other.
        shown = TintsShownFor(10s);
    }
    EXPECT_EQ(shown.count(Green), 1u) << "the added photo was not drawn at the next cycle";
    EXPECT_EQ(shown.count(deleted), 0u) << "the deleted photo was drawn";
    const std::vector<std::string> opens = Lines(ReadFile(work_.File("opens.log")));
    EXPECT_FALSE(opens.empty()) << "no open logged: the log does not work";
    for (const std::string& path : opens)
        EXPECT_NE(path, PhotoPath(deleted)) << "the deleted photo was tried";
    std::cout << "[ e2e ] photo files opened:";
    for (const std::string& path : opens)
        std::cout << " " << path.substr(tree.size() + 1);
    std::cout << "\n";
    EXPECT_EQ(ProgramErrors(), "");
    EndWithEscape();
}

const ChangeCase ChangeCases[] = {
    {"BetweenRuns", false},
    {"WhileTheShowRuns", true},
};
INSTANTIATE_TEST_SUITE_P(Changes, KeptListingChangeTest, ::testing::ValuesIn(ChangeCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

// ------------------------------------------------ FIFOs, devices, sockets

struct SpecialCase {
    const char* name;
    enum Kind { Fifo, Device, Socket } kind;
    enum Mode { StandAlone, Hosted, InAFolder } mode;
};

class SpecialFileTest : public ProgramTest, public ::testing::WithParamInterface<SpecialCase> {
  protected:
    void SetUp() override { StartScreen({640, 480}); }
    void TearDown() override {
        if (listening_ >= 0) close(listening_);
        ProgramTest::TearDown();
    }

    // The special file at path: a FIFO, a link to /dev/zero, a bound socket.
    void Make(const std::string& path, SpecialCase::Kind kind) {
        switch (kind) {
        case SpecialCase::Fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case SpecialCase::Device:
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        case SpecialCase::Socket: {
            listening_ = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(listening_, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(bind(listening_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      0);
            break;
        }
        }
    }

    static const char* KindName(SpecialCase::Kind kind) {
        return kind == SpecialCase::Fifo     ? "a FIFO"
               : kind == SpecialCase::Device ? "a device"
                                             : "a socket";
    }

    int listening_ = -1;
};

TEST_P(SpecialFileTest, IsRefusedAtOnceWithOneLineAndSigtermEndsTheProgram) {
    const SpecialCase& c = GetParam();
    std::filesystem::create_directories(work_.File("photos"));
    // /dev/zero itself as the picture; in a folder, a link to it.
    const bool zero = c.kind == SpecialCase::Device && c.mode != SpecialCase::InAFolder;
    const std::string special =
        zero ? "/dev/zero"
             : work_.File(c.mode == SpecialCase::InAFolder ? "photos/odd.jpg" : "odd.jpg");
    if (!zero) Make(special, c.kind);
    const std::string expected =
        std::string("vesk: ") + special +
        (c.mode == SpecialCase::InAFolder ? ": not a regular file (" : " - not a picture file (") +
        KindName(c.kind) + ")";
    StandInHost host(X());
    int endCode = 0;
    switch (c.mode) {
    case SpecialCase::StandAlone: {
        // The error box, as for any file that cannot be read.
        Launch(ProgramEnvironment(), {ProgramPath(), "--picture", special});
        WaitForWindow([](const WindowInfo& w) { return w.wmName != MainWindowTitle; },
                      "an error box", 5s);
        EXPECT_LT(MillisecondsSinceFound(), 1000);
        EXPECT_EQ(ProgramErrors(), "");
        endCode = 1;
        break;
    }
    case SpecialCase::Hosted: {
        const WindowId window = host.Create({0, 0, ScreenWidth(), ScreenHeight()});
        Environment env = ProgramEnvironment();
        env.Set("XSCREENSAVER_WINDOW", HexWindowId(window));
        Launch(env, {ProgramPath(), "--root", "--picture", special});
        // The picture beside the program instead.
        WaitForFrameLoop(15s);
        EXPECT_EQ(Lines(ProgramErrors()), std::vector<std::string>{expected});
        break;
    }
    case SpecialCase::InAFolder: {
        Write(work_.File("photos/one.jpg"), SmallPhoto(2));
        Launch(ProgramEnvironment(),
               {ProgramPath(), "--picture", work_.File("photos"), "--cycle", "5"});
        WaitForMainWindow();
        WaitForFrameLoop(15s);
        // Within a cycle and a half: said once, however many cycles look again.
        std::this_thread::sleep_for(7500ms);
        EXPECT_EQ(Lines(ProgramErrors()), std::vector<std::string>{expected});
        break;
    }
    }
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    program_.Signal(SIGTERM);
    EXPECT_TRUE(EndsWith(endCode, 1s));
}

const SpecialCase SpecialCases[] = {
    {"FifoStandAlone", SpecialCase::Fifo, SpecialCase::StandAlone},
    {"DeviceStandAlone", SpecialCase::Device, SpecialCase::StandAlone},
    {"SocketStandAlone", SpecialCase::Socket, SpecialCase::StandAlone},
    {"FifoHosted", SpecialCase::Fifo, SpecialCase::Hosted},
    {"DeviceHosted", SpecialCase::Device, SpecialCase::Hosted},
    {"SocketHosted", SpecialCase::Socket, SpecialCase::Hosted},
    {"FifoInAFolder", SpecialCase::Fifo, SpecialCase::InAFolder},
    {"DeviceInAFolder", SpecialCase::Device, SpecialCase::InAFolder},
    {"SocketInAFolder", SpecialCase::Socket, SpecialCase::InAFolder},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFileTest, ::testing::ValuesIn(SpecialCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace e2e
