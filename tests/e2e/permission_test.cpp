// SPDX-License-Identifier: MIT
// End-to-end tests of photos the program may not read (mode 000), with the
// program run as an ordinary user (root reads every file; run as root, the
// tests start it as the session user, with a home and a cache of its own, on
// the test's Xvfb): in a folder beside a readable photo, one line on stderr
// naming the file and the permission while the readable one shows; a folder
// whose only photo is locked names the permission, not an empty folder; and a
// locked file or folder as --picture gives the error box naming the
// permission (in a host's window, the line and the picture beside the
// program).
#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "picture/choose.h" // the seed variable
#include "tests/e2e/ocr.h"
#include "tests/e2e/process_record.h"
#include "tests/e2e/program_fixture.h"
#include "tests/e2e/session_user.h"
#include "tests/texture_fixtures.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms Shared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;

// A green photo: green strong over weak red and blue, with enough texture to
// count as drawn.
fixtures::Bytes GreenPhoto() {
    fixtures::JpegFields f;
    f.width = 240;
    f.height = 160;
    f.quality = 95;
    f.samples.resize(size_t(f.width) * f.height * 3);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            uint8_t* p = &f.samples[(size_t(y) * f.width + x) * 3];
            p[0] = uint8_t((x * 3) % 50);
            p[1] = uint8_t(180 + (x + y) % 60);
            p[2] = uint8_t((x + 2 * y) % 40);
        }
    return fixtures::MakeJpeg(f);
}

void Write(const std::string& path, const fixtures::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

bool Contains(const std::string& text, const std::string& fragment) {
    return Lower(text).find(Lower(fragment)) != std::string::npos;
}

bool IsMessageBox(const WindowInfo& w) {
    return w.wmName != MainWindowTitle &&
           !(w.width == InitialClientWidth && w.height == InitialClientHeight);
}

struct LockedCase {
    const char* name;
    enum Layout {
        BesideAReadableOne,  // album/{shown.jpg, locked.jpg}
        AloneInAFolder,      // album/locked.jpg
        AsThePicture,        // --picture locked.jpg
        AFolderAsThePicture, // --picture locked/ (mode 000, a readable photo in it)
    } layout;
    enum Mode { StandAlone, Hosted } mode;
    // VESK_PICTURE_SEED set: every file is opened while the folder is listed.
    bool seedFixed;
};
void PrintTo(const LockedCase& c, std::ostream* os) {
    *os << c.name;
}

class NoReadPermissionTest : public ProgramTest, public ::testing::WithParamInterface<LockedCase> {
  protected:
    void SetUp() override {
        StartScreen({640, 480});
        asRoot_ = geteuid() == 0;
        if (!asRoot_) return; // an ordinary user already: the program runs as this one
        try {
            user_ = EnsureSessionUser();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        // Run as another user it loses the parent-death signal: recorded, so
        // that it is killed by pid even when this test is.
        record_ = std::make_unique<ProcessRecord>(user_.uid);
        fs::permissions(work_.Path(), Shared);
        for (const char* own : {"home", "cache"}) {
            fs::create_directories(work_.File(own));
            ASSERT_EQ(chown(work_.File(own).c_str(), user_.uid, user_.gid), 0) << own;
        }
    }
    void TearDown() override {
        record_.reset(); // kills what is left of the program, by pid
        // So that an ordinary user can remove the scratch directory.
        std::error_code ignored;
        fs::permissions(work_.File("locked"), fs::perms::owner_all, ignored);
        ProgramTest::TearDown();
    }

    Environment UserEnvironment() {
        if (!asRoot_) return ProgramEnvironment();
        Environment env = SessionEnvironment(user_, work_.File("home"));
        env.Set("DISPLAY", Server().DisplayName());
        env.Set("XDG_CONFIG_HOME", work_.File("config"));
        env.Set("XDG_CACHE_HOME", work_.File("cache"));
        SetProgramVariables(env);
        env.Set(ProcessRecord::MarkVariable, record_->Mark());
        return env;
    }
    void LaunchAsUser(const Environment& env, std::vector<std::string> args) {
        args.insert(args.begin(), ProgramPath());
        Launch(env, asRoot_ ? AsUser(user_, args) : args);
        if (asRoot_) record_->Add(program_.Pid());
    }

    // Whether the user the program runs as may read path.
    bool ReadableToTheProgram(const std::string& path) const {
        if (!asRoot_) return access(path.c_str(), R_OK) == 0;
        return RunToEnd(AsUser(user_, {"test", "-r", path}), Environment::Inherited(), 10s) ==
               ProcessEnd{true, 0, 0};
    }

    // Whether the screen shows the green photo: green well above red and
    // blue over the whole screen, whatever the rings do to a part of it.
    bool GreenShown() {
        const RgbImage screen = X().CaptureScreen();
        std::array<double, 3> mean{};
        long n = 0;
        for (int y = 0; y < screen.height; y += 4)
            for (int x = 0; x < screen.width; x += 4, ++n)
                for (int c = 0; c < 3; ++c)
                    mean[size_t(c)] += screen.At(x, y)[c];
        for (double& m : mean)
            m /= double(n);
        return mean[1] > 150 && mean[0] < 80 && mean[2] < 80;
    }

    // The error box's text, read from the screen.
    std::string BoxText(const WindowInfo& box) {
        const OcrResult text =
            ReadText(X().Capture(box.x, box.y, box.width, box.height), work_.Path());
        std::cout << "[ e2e ] box \"" << box.wmName << "\" text: " << text.text << "\n";
        return text.text;
    }

    bool asRoot_ = false;
    SessionUser user_;
    std::unique_ptr<ProcessRecord> record_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST_P(NoReadPermissionTest, TheFileIsNamedWithThePermission) {
    const LockedCase& c = GetParam();
    const std::string album = work_.File("album");
    fs::create_directories(album);
    fs::permissions(album, Shared);
    const std::string locked = c.layout == LockedCase::AsThePicture ? work_.File("locked.jpg")
                               : c.layout == LockedCase::AFolderAsThePicture
                                   ? work_.File("locked")
                                   : album + "/locked.jpg";
    if (c.layout == LockedCase::AFolderAsThePicture) {
        fs::create_directories(locked);
        Write(locked + "/shown.jpg", GreenPhoto());
    } else {
        Write(locked, GreenPhoto());
    }
    fs::permissions(locked, fs::perms::none);
    const std::string shown = album + "/shown.jpg";
    if (c.layout == LockedCase::BesideAReadableOne) Write(shown, GreenPhoto());
    // The fixture shows the fault only if the program's user cannot read it.
    ASSERT_FALSE(ReadableToTheProgram(locked)) << "the program's user reads " << locked;
    if (c.layout == LockedCase::BesideAReadableOne) {
        ASSERT_TRUE(ReadableToTheProgram(shown));
    }

    Environment env = UserEnvironment();
    if (c.seedFixed) env.Set(picture::PictureSeedVariable, "5");
    std::vector<std::string> args;
    if (c.mode == LockedCase::Hosted) args.push_back("--root");
    args.insert(args.end(), {"--picture", c.layout >= LockedCase::AsThePicture ? locked : album,
                             "--cycle", c.seedFixed ? "0" : "5"});
    LaunchAsUser(env, args);

    const std::string inAFolder = "vesk: " + locked + ": cannot open (Permission denied)";
    if (c.mode == LockedCase::StandAlone && c.layout != LockedCase::BesideAReadableOne) {
        // The box names the file and the permission, nothing goes to stderr,
        // and the box leads to exit code 1.
        const WindowInfo box = WaitForWindow(IsMessageBox, "an error box", 15s);
        EXPECT_TRUE(KeepsRunning(300ms)) << "the box does not wait for the user";
        const std::string text = BoxText(box);
        EXPECT_TRUE(Contains(text, "locked")) << text;
        EXPECT_TRUE(Contains(text, "permission denied")) << text;
        EXPECT_FALSE(Contains(text, "no picture")) << text;
        EXPECT_EQ(ProgramErrors(), "");
        PointAt(X(), box);
        X().TapKey(XK_Return);
        EXPECT_TRUE(EndsWith(1));
        for (const auto& [id, w] : WindowsSeen())
            EXPECT_TRUE(IsMessageBox(w)) << "the main window was shown: \"" << w.wmName << "\"";
        return;
    }

    if (c.mode == LockedCase::StandAlone) WaitForMainWindow();
    WaitForFrameLoop(20s);
    const std::string expected =
        c.layout == LockedCase::AsThePicture
            ? "vesk: " + locked + " - cannot be read (Permission denied)"
        : c.layout == LockedCase::AFolderAsThePicture
            ? "vesk: " + locked + " - cannot open the folder (Permission denied)"
            : inAFolder;
    if (c.layout == LockedCase::BesideAReadableOne && !c.seedFixed) {
        // Opened when the show first draws it: within two cycles of 5 s.
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (ProgramErrors().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(100ms);
    }
    // A cycle and more later, still said once.
    std::this_thread::sleep_for(c.seedFixed ? 2s : 6s);
    EXPECT_EQ(Lines(ProgramErrors()), std::vector<std::string>{expected});
    if (c.layout == LockedCase::BesideAReadableOne)
        EXPECT_TRUE(GreenShown()) << "the readable photo is not shown";
    else
        EXPECT_TRUE(PictureShown()) << "the picture beside the program is not shown";
    ASSERT_TRUE(program_.Running()) << ProgramErrors();
    if (c.mode == LockedCase::StandAlone) {
        X().MovePointer(ScreenWidth() / 2, ScreenHeight() / 2);
        X().TapKey(XK_Escape);
    } else {
        program_.Signal(SIGTERM);
    }
    EXPECT_TRUE(EndsWith(0));
}

const LockedCase LockedCases[] = {
    {"BesideAReadableOne", LockedCase::BesideAReadableOne, LockedCase::StandAlone, false},
    {"BesideAReadableOneSeedFixed", LockedCase::BesideAReadableOne, LockedCase::StandAlone, true},
    {"BesideAReadableOneHosted", LockedCase::BesideAReadableOne, LockedCase::Hosted, false},
    {"AloneInAFolder", LockedCase::AloneInAFolder, LockedCase::StandAlone, false},
    {"AloneInAFolderSeedFixed", LockedCase::AloneInAFolder, LockedCase::StandAlone, true},
    {"AloneInAFolderHosted", LockedCase::AloneInAFolder, LockedCase::Hosted, false},
    {"AsThePicture", LockedCase::AsThePicture, LockedCase::StandAlone, false},
    {"AsThePictureHosted", LockedCase::AsThePicture, LockedCase::Hosted, false},
    {"AFolderAsThePicture", LockedCase::AFolderAsThePicture, LockedCase::StandAlone, false},
    {"AFolderAsThePictureHosted", LockedCase::AFolderAsThePicture, LockedCase::Hosted, false},
};
INSTANTIATE_TEST_SUITE_P(Layouts, NoReadPermissionTest, ::testing::ValuesIn(LockedCases),
                         [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
} // namespace e2e
