// SPDX-License-Identifier: MIT
// The picture loader: a request in, the fitted pixels or a message naming the
// path out; the fallback order of a loader that never gives up; the folder's
// order; and the thread's contract (submit, poll, wait, cancel).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/choose.h"
#include "picture/image_size.h"
#include "picture/library.h"
#include "picture/loader.h"
#include "tests/support/unprivileged.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::FlatBitmap;
using picture::PictureLoader;
using picture::PictureRequest;
using picture::PictureResult;
using picture::PictureSource;

// The stand-in reader of the picture beside the executable: what it was asked
// for, and what it does.
enum class BesideReader { Shows, NotFound, Corrupt };
// Plain globals, because the loader is handed the reader as a bare function with no object behind
// it. They carry no lock: a submitted request calls the reader on the loader's own thread, so a
// test sets or inspects them only while no request that could use them is outstanding.
BesideReader besideBehaviour = BesideReader::Shows;
std::vector<std::string> besideReads;

picture::TextureImage ReadBeside(const std::string& path) {
    besideReads.push_back(path);
    // The two failures differ in type as well as in text. A StartFailure ends up as a message
    // alone, while an ImageError also travels in the result as an exception, so swapping the types
    // would break the test of the reader's message and error.
    if (besideBehaviour == BesideReader::NotFound) throw picture::StartFailure(path + " not found");
    if (besideBehaviour == BesideReader::Corrupt)
        throw picture::ImageError(path + ": not a bitmap");
    picture::TextureImage image;
    image.width = 2;
    image.height = 1;
    // Two texels with different reds, 1 and 4, so UniformRed answers -1 and this picture cannot be
    // taken for one of the flat bitmaps the tests write.
    image.rgba.reset(new uint8_t[8]{1, 2, 3, 255, 4, 5, 6, 255});
    return image;
}

// Gives each test a scratch directory that serves as the per-user configuration and cache, with a
// fixed seed. The environment has to be in place before a loader is made, so tests construct their
// loaders in their own bodies, never as members here.
class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        besideBehaviour = BesideReader::Shows;
        besideReads.clear();
        config_ = dir_.Path() + "/config";
        // mkdir creates only the last component of a path, so the two levels are made one after
        // the other. WriteUserDefault relies on both being there.
        mkdir(config_.c_str(), 0755);
        mkdir((config_ + "/vesk").c_str(), 0755);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // Folders' kept listings in the scratch directory, not the tester's home.
        setenv("XDG_CACHE_HOME", (dir_.Path() + "/cache").c_str(), 1);
        // With the seed set, draws from a folder can be repeated. A test about starts without it
        // has to unset it again before making its loader.
        setenv(picture::PictureSeedVariable, "7", 1);
    }
    // The variables are removed, not put back to what they were before the test. Unsetting one
    // that a test has already unset does no harm.
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv(picture::PictureSeedVariable);
    }

    // No test writes this file. ReadBeside answers for the path without opening anything, so the
    // path serves only as a name to compare with.
    std::string Beside() const { return dir_.Path() + "/Tolm_Vesk.bmp"; }
    // The per-user default, written before the loader that looks it up is made.
    std::string WriteUserDefault(const Bytes& bytes) {
        // The path is relative to the scratch directory and names the same file as UserDefault().
        // It has no extension, so only its bytes say what kind of picture it is.
        return dir_.Write("config/vesk/picture", bytes);
    }
    std::string UserDefault() const { return config_ + "/vesk/picture"; }

    // Leaves maxTextureSize and mipmaps at the request's own defaults; the tests that need them
    // set them afterwards. Without fallBack a failure is the result, with it the loader moves on
    // to the next candidate.
    static PictureRequest Request(PictureSource source, const std::string& path,
                                  bool fallBack = false) {
        PictureRequest r;
        r.source = source;
        r.path = path;
        r.screenWidth = 1921;
        r.screenHeight = 1080;
        r.fallBack = fallBack;
        return r;
    }

    fixtures::ScratchDir dir_;
    std::string config_;
};

// The red of every texel, or -1 when they differ.
int UniformRed(const picture::TextureImage& t) {
    // A result without pixels gives -1 too, so a failed request and a picture of mixed reds look
    // the same here. A real red lies in 0 to 255 and cannot clash with it.
    if (!t.rgba) return -1;
    // Widened before multiplying, so the count is not computed in 32-bit signed arithmetic. The
    // image is expected to hold at least one texel, as the first one is the reference for the
    // rest.
    const size_t count = size_t(t.width) * size_t(t.height);
    for (size_t i = 0; i < count; ++i)
        if (t.rgba[i * 4] != t.rgba[0]) return -1;
    return t.rgba[0];
}

TEST_F(Loader, AChosenFileComesBackFittedToTheScreenOfTheRequest) {
    const std::string photo = dir_.Write("photo.bmp", FlatBitmap(300, 200, 200));
    PictureLoader loader(Beside(), ReadBeside);
    // The expected sizes are powers of two near three screens' width by one screen's height. 3 ×
    // 1921 = 5763 lies nearer to 4096 than to 8192, and 1080 nearer to 1024 than to 2048. 3 × 641
    // = 1923 goes up to 2048 and 480 to 512. The limit of 2048 in the second case cuts only the
    // width.
    struct Case {
        int32_t screenWidth, screenHeight, maxTextureSize;
        int32_t textureWidth, textureHeight;
    } cases[] = {
        {1921, 1080, 0, 4096, 1024},    // the limit not known yet: 16384
        {1921, 1080, 2048, 2048, 1024}, // the GL's own limit
        {641, 480, 0, 2048, 512},       // three times 641 across, 480 down
    };
    for (const Case& c : cases) {
        PictureRequest request = Request(PictureSource::File, photo);
        request.screenWidth = c.screenWidth;
        request.screenHeight = c.screenHeight;
        request.maxTextureSize = c.maxTextureSize;
        const PictureResult r = loader.Wait(loader.Submit(request));
        SCOPED_TRACE(c.screenWidth);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.path, photo);
        EXPECT_TRUE(r.fitted);
        EXPECT_FALSE(r.dark);
        EXPECT_EQ(r.photoWidth, 300);
        EXPECT_EQ(r.photoHeight, 200);
        EXPECT_EQ(r.texture.width, c.textureWidth);
        EXPECT_EQ(r.texture.height, c.textureHeight);
        // One flat colour stays the same under any averaging, so 200 in every texel shows that
        // scaling neither shifts the value nor leaves a border with another red.
        EXPECT_EQ(UniformRed(r.texture), 200);
        // The result carries the request it answers, so the receiver can tell which screen the
        // pixels were fitted for.
        EXPECT_EQ(r.request.screenWidth, c.screenWidth);
        EXPECT_TRUE(r.passedOver.empty());
    }
    EXPECT_TRUE(besideReads.empty());
}

TEST_F(Loader, TheChoiceIsTheArgumentElseThePerUserDefaultElseThePictureBesideTheExecutable) {
    // The reds tell the sources apart: 30 is the argument, 90 the per-user default, and mixed reds
    // the picture beside the executable.
    const std::string photo = dir_.Write("photo.bmp", FlatBitmap(64, 64, 30));
    {
        PictureLoader loader(Beside(), ReadBeside);
        const PictureResult r = loader.Serve(Request(PictureSource::Choice, ""));
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.path, Beside());
        EXPECT_FALSE(r.fitted) << "the picture beside the executable is shown as it is";
        EXPECT_EQ(r.texture.width, 2);
        EXPECT_EQ(r.texture.rgba[4], 4);
        EXPECT_EQ(besideReads, std::vector<std::string>{Beside()});
    }
    WriteUserDefault(FlatBitmap(64, 64, 90));
    besideReads.clear();
    // A second loader is needed, since the default is looked up when a loader is made and the
    // first one was made before the file existed.
    PictureLoader loader(Beside(), ReadBeside);
    EXPECT_EQ(loader.UserDefault(), UserDefault());
    const PictureResult user = loader.Serve(Request(PictureSource::Choice, ""));
    EXPECT_EQ(user.path, UserDefault());
    EXPECT_TRUE(user.fitted);
    EXPECT_EQ(UniformRed(user.texture), 90);
    const PictureResult chosen = loader.Serve(Request(PictureSource::Choice, photo));
    EXPECT_EQ(chosen.path, photo);
    EXPECT_EQ(UniformRed(chosen.texture), 30);
    EXPECT_TRUE(besideReads.empty());
}

TEST_F(Loader, WithoutFallbackAPictureThatCannotBeShownIsNamedAndNothingElseIsTried) {
    const std::string empty = dir_.Path() + "/empty";
    mkdir(empty.c_str(), 0755);
    const std::string text = dir_.Write("notes.png", Bytes{'h', 'i'});
    Bytes cutBytes = FlatBitmap(64, 64, 1);
    // 80 bytes cannot hold 64 × 64 pixels, so the file starts as a proper bitmap and its pixel
    // data ends early.
    cutBytes.resize(80);
    const std::string cut = dir_.Write("cut.bmp", cutBytes);
    WriteUserDefault(FlatBitmap(64, 64, 90)); // never shown in place of a failed choice
    PictureLoader loader(Beside(), ReadBeside);
    struct Case {
        std::string choice, failure; // empty failure: the reader's message, naming the path
    } cases[] = {
        {dir_.Path() + "/missing.png", dir_.Path() + "/missing.png not found"},
        {empty, empty + " - no picture in this folder"},
        {text, ""},
        {cut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const PictureResult r = loader.Serve(Request(PictureSource::Choice, c.choice));
        // rfind with position 0 looks for a match only at the very start, so comparing it with 0
        // means "begins with". The exact wording after the path belongs to the image reader and is
        // not fixed here.
        if (!c.failure.empty())
            EXPECT_EQ(r.failure, c.failure);
        else
            EXPECT_EQ(r.failure.rfind(c.choice, 0), 0u) << r.failure;
        EXPECT_FALSE(r.failure.empty());
        EXPECT_FALSE(r.error) << "only the default picture's reader's errors are raised again";
        // A failed result has no pixels at all, so a caller must look at failure before touching
        // the texture.
        EXPECT_FALSE(r.texture.rgba);
        EXPECT_EQ(r.path, "");
        EXPECT_FALSE(r.dark);
        EXPECT_TRUE(r.passedOver.empty());
    }
    EXPECT_TRUE(besideReads.empty());
}

TEST_F(Loader, ThePictureBesideTheExecutableFailsWithItsReadersMessageOrItsError) {
    PictureLoader loader(Beside(), ReadBeside);
    besideBehaviour = BesideReader::NotFound;
    const PictureResult notFound = loader.Serve(Request(PictureSource::Choice, ""));
    EXPECT_EQ(notFound.failure, Beside() + " not found");
    EXPECT_FALSE(notFound.error) << "shown in the loader's own box, not raised";

    // Changing the behaviour between two calls on one loader works because Serve has run the
    // reader by the time it returns. It also shows that the first failure is not remembered: the
    // reader is asked afresh.
    besideBehaviour = BesideReader::Corrupt;
    const PictureResult corrupt = loader.Serve(Request(PictureSource::Choice, ""));
    EXPECT_EQ(corrupt.failure, Beside() + ": not a bitmap");
    // Must stop the test when it fails, because rethrowing a null exception pointer is not
    // allowed.
    ASSERT_TRUE(corrupt.error);
    // Only ImageError is caught. An error that lost its type on the way through the loader would
    // escape this handler and fail the test.
    try {
        std::rethrow_exception(corrupt.error);
    } catch (const picture::ImageError& e) {
        EXPECT_EQ(std::string(e.what()), Beside() + ": not a bitmap");
    }
}

TEST_F(Loader, NeverGivingUpItFallsBackInOrderAndNamesEachFailure) {
    // Each case: the choice, the per-user default, the picture beside the
    // executable; what is shown and the lines passed over.
    enum class User { None, Shows, Corrupt, IsTheChoice };
    enum class Shown { User, Beside, Dark };
    struct Case {
        const char* name;
        bool chosen; // --picture names a missing file
        User user;
        BesideReader beside;
        Shown shown;
        // One line for each candidate that was tried and failed. When everything fails these are
        // the missing choice, the corrupt default and the corrupt picture beside, so 3. A default
        // that does not exist adds no line, and a default that is itself the missing choice is
        // counted once, so both of those cases give 1.
        size_t lines;
    } cases[] = {
        {"chosen missing, the user's default shown", true, User::Shows, BesideReader::Shows,
         Shown::User, 1},
        {"chosen missing is the user's default", true, User::IsTheChoice, BesideReader::Shows,
         Shown::Beside, 1},
        {"chosen missing, no user default", true, User::None, BesideReader::Shows, Shown::Beside,
         1},
        {"chosen missing, the user's default corrupt", true, User::Corrupt, BesideReader::Shows,
         Shown::Beside, 2},
        {"chosen missing, nothing beside", true, User::None, BesideReader::NotFound, Shown::Dark,
         2},
        {"everything fails", true, User::Corrupt, BesideReader::Corrupt, Shown::Dark, 3},
        {"no choice, the user's default corrupt", false, User::Corrupt, BesideReader::Shows,
         Shown::Beside, 1},
        {"no choice, nothing beside", false, User::None, BesideReader::Corrupt, Shown::Dark, 1},
        {"no choice, all is well", false, User::None, BesideReader::Shows, Shown::Beside, 0},
    };
    // Nothing is ever created under this name, so the choice is missing in every case that uses
    // it.
    const std::string missing = dir_.Path() + "/photos";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind. It has to happen before the loader is made,
        // and on a case with no file there the failed removal does not matter.
        std::remove(UserDefault().c_str());
        if (c.user == User::Shows) WriteUserDefault(FlatBitmap(64, 64, 90));
        // The two letters are a bitmap's signature, and nothing usable follows them, so the file
        // is recognised and then cannot be read.
        if (c.user == User::Corrupt) WriteUserDefault(Bytes{'B', 'M', 0, 0});
        besideBehaviour = c.beside;
        besideReads.clear();
        PictureLoader loader(Beside(), ReadBeside);
        // For IsTheChoice the path is the user's default, which was removed above and not written
        // again. It is therefore missing like the other choice, and the same " not found" line is
        // expected.
        const std::string choice = !c.chosen                     ? ""
                                   : c.user == User::IsTheChoice ? UserDefault()
                                                                 : missing;
        const PictureResult r =
            loader.Wait(loader.Submit(Request(PictureSource::Choice, choice, true)));
        EXPECT_EQ(r.failure, "") << "a fallback always shows something";
        EXPECT_FALSE(r.error);
        // Stops here on a wrong count, since the next check indexes the first line. Every case
        // with a choice expects at least one.
        ASSERT_EQ(r.passedOver.size(), c.lines);
        if (c.chosen) {
            EXPECT_EQ(r.passedOver[0], choice + " not found");
        }
        for (const std::string& line : r.passedOver)
            EXPECT_EQ(line.find('\n'), std::string::npos);
        ASSERT_TRUE(r.texture.rgba);
        switch (c.shown) {
        case Shown::User:
            EXPECT_EQ(r.path, UserDefault());
            EXPECT_EQ(UniformRed(r.texture), 90);
            // The search ends at the first picture that can be shown, so the later candidate must
            // not even have been read.
            EXPECT_TRUE(besideReads.empty());
            break;
        case Shown::Beside:
            EXPECT_EQ(r.path, Beside());
            EXPECT_FALSE(r.dark);
            EXPECT_EQ(besideReads, std::vector<std::string>{Beside()});
            break;
        // The last resort is an opaque black picture: red 0 throughout, alpha 255, and no path
        // since it comes from no file.
        case Shown::Dark:
            EXPECT_EQ(r.path, "");
            EXPECT_TRUE(r.dark);
            EXPECT_FALSE(r.fitted);
            EXPECT_EQ(UniformRed(r.texture), 0);
            EXPECT_EQ(r.texture.rgba[3], 255);
            EXPECT_EQ(besideReads.size(), 1u) << "the picture beside the executable is read once";
            break;
        }
    }
}

TEST_F(Loader, AFolderShowsEachReadablePictureOnceBeforeAnyRepeatsAndPassesOverTheRest) {
    const std::string folder = dir_.Path() + "/album";
    mkdir(folder.c_str(), 0755);
    dir_.Write("album/a.bmp", FlatBitmap(64, 64, 10));
    dir_.Write("album/b.bmp", FlatBitmap(64, 64, 20));
    dir_.Write("album/c.bmp", FlatBitmap(64, 64, 30));
    // A bitmap by its header, cut short: listed, then refused by its reader.
    Bytes cut = FlatBitmap(64, 64, 40);
    cut.resize(80);
    const std::string broken = dir_.Write("album/d.bmp", cut);
    PictureLoader loader(Beside(), ReadBeside);
    std::vector<int> reds;
    size_t passedOver = 0;
    // Six requests against three readable pictures make two full rounds. The broken file must not
    // use up a request: it is passed over within the one that meets it.
    for (int i = 0; i < 6; ++i) {
        const PictureResult r =
            loader.Wait(loader.Submit(Request(PictureSource::NextInFolder, folder)));
        ASSERT_EQ(r.failure, "");
        reds.push_back(UniformRed(r.texture));
        for (const std::string& line : r.passedOver) {
            EXPECT_EQ(line.rfind(broken, 0), 0u) << line;
            ++passedOver;
        }
    }
    // Three draws that form a set of three different reds cannot contain a repeat. The order
    // within a round is left open.
    EXPECT_EQ(std::set<int>(reds.begin(), reds.begin() + 3), (std::set<int>{10, 20, 30}));
    EXPECT_EQ(std::set<int>(reds.begin() + 3, reds.end()), (std::set<int>{10, 20, 30}));
    EXPECT_EQ(passedOver, 1u) << "the broken file, said once, then left out";
    // Written again whole, it joins the round under way, the only picture
    // this round has not shown.
    dir_.Write("album/d.bmp", FlatBitmap(64, 64, 40));
    const PictureResult mended =
        loader.Wait(loader.Submit(Request(PictureSource::NextInFolder, folder)));
    ASSERT_EQ(mended.failure, "");
    EXPECT_TRUE(mended.passedOver.empty());
    EXPECT_EQ(UniformRed(mended.texture), 40);

    // A folder whose one picture cannot be read says why, once, as its failure;
    // asked again it has no picture and nothing more to say.
    const std::string unreadable = dir_.Path() + "/broken_album";
    mkdir(unreadable.c_str(), 0755);
    const std::string x = dir_.Write("broken_album/x.bmp", cut);
    const PictureResult none = loader.Serve(Request(PictureSource::NextInFolder, unreadable));
    EXPECT_EQ(none.failure.rfind(x + ": truncated pixel data", 0), 0u) << none.failure;
    // Tells a failure about a file inside the folder from one about the folder itself, which the
    // next request gives.
    EXPECT_TRUE(none.failureNamesAFile);
    EXPECT_TRUE(none.passedOver.empty());
    // The same loader is asked again on purpose: it remembers that it has refused the file, so the
    // reason is not repeated.
    const PictureResult again = loader.Serve(Request(PictureSource::NextInFolder, unreadable));
    EXPECT_EQ(again.failure, unreadable + " - no picture in this folder");
    EXPECT_FALSE(again.failureNamesAFile);
    EXPECT_TRUE(again.passedOver.empty());
}

// Root reads every file whatever its mode: the requests are served in a
// process that file modes bind, and each result comes back as one line.
TEST_F(Loader, APictureThatMayNotBeReadIsNamedWithThePermissionAsOtherUnreadableFilesAre) {
    // The other user has to be able to pass through the scratch directory to reach the files.
    // Without this the refusals would come from the directory and not from the files.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    // The kept listings are the user's own to write.
    const std::string cache = dir_.Path() + "/cache";
    mkdir(cache.c_str(), 0700);
    ASSERT_EQ(chown(cache.c_str(), fixtures::UnprivilegedUser(), fixtures::UnprivilegedGroup()), 0);
    const std::string only = dir_.Path() + "/only";
    const std::string both = dir_.Path() + "/both";
    mkdir(only.c_str(), 0755);
    mkdir(both.c_str(), 0755);
    // All four files are written before any is locked. Each has its own red, so a locked picture
    // that was shown after all would be recognised in the output.
    const std::string alone = dir_.Write("only/locked.bmp", FlatBitmap(64, 64, 10));
    const std::string beside = dir_.Write("both/locked.bmp", FlatBitmap(64, 64, 20));
    const std::string readable = dir_.Write("both/shown.bmp", FlatBitmap(64, 64, 30));
    const std::string file = dir_.Write("locked.bmp", FlatBitmap(64, 64, 40));
    for (const std::string& locked : {alone, beside, file})
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    struct Case {
        const char* name;
        PictureSource source;
        std::string path;
        bool fallBack;
        std::string expected; // failure | the picture's red or "beside" | lines passed over
    } cases[] = {
        // Its reason is the folder's failure, not an empty folder.
        {"the folder's only picture", PictureSource::NextInFolder, only, false,
         alone + ": cannot open (Permission denied) | -1 |"},
        // Said once: then the folder has nothing left to show.
        {"asked again", PictureSource::NextInFolder, only, false,
         only + " - no picture in this folder | -1 |"},
        // The seed is fixed: every file is opened as the folder is listed.
        {"beside a readable one", PictureSource::NextInFolder, both, false,
         " | 30 | " + beside + ": cannot open (Permission denied)"},
        {"the chosen file", PictureSource::Choice, file, false,
         file + " - cannot be read (Permission denied) | -1 |"},
        // In a host's window: named, and the picture beside the program instead.
        {"the chosen file, never giving up", PictureSource::Choice, file, true,
         " | beside | " + file + " - cannot be read (Permission denied)"},
    };
    // Everything is reported back as text and compared here, because an expectation that failed
    // inside the other process would not be counted in this one.
    const std::string seen = fixtures::RunUnprivileged([&] {
        // If file modes do not bind in that process either, the test proves nothing. This text
        // matches no expected output, so the comparison fails and says why.
        if (access(file.c_str(), R_OK) == 0) return std::string("the file is readable\n");
        PictureLoader loader(Beside(), ReadBeside);
        std::string out;
        for (const Case& c : cases) {
            const PictureResult r = loader.Serve(Request(c.source, c.path, c.fallBack));
            // The first case, for example, becomes its name, a colon, the locked path with ":
            // cannot open (Permission denied)", then "| -1 |", the -1 because there are no pixels.
            // The picture beside the program is recognised by its path, since its mixed reds would
            // read as -1 as well.
            out += std::string(c.name) + ": " + r.failure + " | " +
                   (r.path == Beside() ? "beside" : std::to_string(UniformRed(r.texture))) + " |";
            for (const std::string& line : r.passedOver)
                out += " " + line;
            // The flag must be set exactly when a folder request failed over a file in it, that is
            // when the message begins with the folder's path and a slash. "only - no picture in
            // this folder" has the path but no slash, so there the flag must be clear. Text is
            // added only on a mismatch, which keeps the expected lines free of it.
            if (r.failureNamesAFile !=
                (c.source == PictureSource::NextInFolder && r.failure.rfind(c.path + "/", 0) == 0))
                out += " (failureNamesAFile wrong)";
            out += "\n";
        }
        return out;
    });
    std::string expected;
    for (const Case& c : cases)
        expected += std::string(c.name) + ": " + c.expected + "\n";
    EXPECT_EQ(seen, expected);
}

TEST_F(Loader, AFolderIsListedAgainAtEveryRequestAndBeginsWithTheChoicesDraw) {
    const std::string folder = dir_.Path() + "/album";
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/sub").c_str(), 0755);
    dir_.Write("album/a.bmp", FlatBitmap(64, 64, 10));
    dir_.Write("album/sub/b.bmp", FlatBitmap(64, 64, 20));
    dir_.Write("album/c.bmp", FlatBitmap(64, 64, 30));
    PictureLoader loader(Beside(), ReadBeside);
    // The slideshow's first picture is the one a start with the same seed shows.
    const PictureResult chosen = loader.Serve(Request(PictureSource::Choice, folder));
    const PictureResult first = loader.Serve(Request(PictureSource::NextInFolder, folder));
    ASSERT_EQ(first.failure, "");
    EXPECT_EQ(first.path, chosen.path);
    // Mid-round, one picture not shown yet goes and one comes: the round takes
    // the new one and never the one removed.
    const std::string gone =
        first.path == folder + "/c.bmp" ? folder + "/a.bmp" : folder + "/c.bmp";
    // The file removed is never the one just shown: it is a.bmp if c.bmp came first, and c.bmp
    // otherwise.
    std::remove(gone.c_str());
    const std::string added = dir_.Write("album/sub/d.bmp", FlatBitmap(64, 64, 40));
    // If a.bmp came first, c.bmp is removed and d.bmp added, so sub/b.bmp and sub/d.bmp remain for
    // the two requests below, in either order. The round then holds three different paths.
    std::set<std::string> round = {first.path};
    for (int i = 0; i < 2; ++i) {
        const PictureResult r = loader.Serve(Request(PictureSource::NextInFolder, folder));
        ASSERT_EQ(r.failure, "");
        EXPECT_NE(r.path, gone);
        // insert reports false for a path already in the set, which is how a repeat within the
        // round shows up.
        EXPECT_TRUE(round.insert(r.path).second) << r.path << " again within its round";
    }
    EXPECT_EQ(round.count(added), 1u) << "the picture added never came";
    // Emptied, the folder has nothing to give (the slideshow keeps its picture).
    for (const std::string& path : round)
        std::remove(path.c_str());
    // The round now held every file left in the folder, so removing its paths emptied it. The same
    // loader has to notice this by itself.
    EXPECT_EQ(loader.Serve(Request(PictureSource::NextInFolder, folder)).failure,
              folder + " - no picture in this folder");
}

TEST_F(Loader, WithoutAFixedSeedTheNextStartDrawsFromTheListingKeptByTheLastOne) {
    unsetenv(picture::PictureSeedVariable);
    const std::string folder = dir_.Path() + "/album";
    // Parents come before their children, since each mkdir makes one level.
    for (const char* sub : {"", "/x", "/x/y", "/z"})
        mkdir((folder + sub).c_str(), 0755);
    dir_.Write("album/x/a.bmp", FlatBitmap(64, 64, 10));
    dir_.Write("album/x/y/b.bmp", FlatBitmap(64, 64, 20));
    dir_.Write("album/z/notes.txt", Bytes{'n', 'o'});
    // Folders an hour old: nothing of theirs changes in the same clock tick.
    struct timespec old[2];
    // The two entries are the access and the modification time. They are set after the files are
    // written, because creating a file updates its folder's modification time and would undo this.
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 3600;
    old[1] = old[0];
    for (const char* sub : {"", "/x", "/x/y", "/z"})
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + sub).c_str(), old, 0), 0);
    const std::string kept = picture::KeptListingPath(folder);
    // Checked before any loader runs, so that the listing cannot end up in the cache of whoever
    // runs the test.
    ASSERT_EQ(kept.rfind(dir_.Path() + "/cache/vesk/", 0), 0u) << kept;
    {
        // The scope destroys this loader before the next one is made, as when one run of the
        // program ends and another starts. Only the file on disk links the two.
        PictureLoader first(Beside(), ReadBeside);
        const PictureResult r = first.Wait(first.Submit(Request(PictureSource::Choice, folder)));
        ASSERT_EQ(r.failure, "");
        // Listed to the end in the background, then kept.
        struct stat st;
        // Looks up to 500 times at 10 ms apart, so about five seconds at most, and stops as soon
        // as the file appears. The check after the loop turns a timeout into a clear failure.
        for (int i = 0; i < 500 && stat(kept.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(stat(kept.c_str(), &st), 0) << "no listing kept";
    }
    PictureLoader next(Beside(), ReadBeside);
    std::set<std::string> shown;
    // Two requests for two pictures make one round, so both must come, including the one two
    // levels down.
    for (int i = 0; i < 2; ++i) {
        const PictureResult r =
            next.Wait(next.Submit(Request(PictureSource::NextInFolder, folder)));
        ASSERT_EQ(r.failure, "");
        EXPECT_TRUE(r.passedOver.empty());
        shown.insert(r.path);
    }
    EXPECT_EQ(shown, (std::set<std::string>{folder + "/x/a.bmp", folder + "/x/y/b.bmp"}));
    ASSERT_NE(next.Library(folder), nullptr);
    // The right pictures alone would not prove the point, as a fresh listing finds them too. A
    // count of zero shows that no folder was read to get them.
    EXPECT_EQ(next.Library(folder)->FoldersRead(), 0u) << "the kept listing was not used";
    // A first start on a folder that cannot be listed says so.
    const std::string missing = dir_.Path() + "/gone";
    EXPECT_EQ(next.Serve(Request(PictureSource::NextInFolder, missing)).failure,
              missing + " - cannot open the folder (No such file or directory)");
}

TEST_F(Loader, AskedForThemAResultCarriesItsMipmapsDownToOneTexel) {
    const std::string photo = dir_.Write("photo.bmp", FlatBitmap(600, 400, 50));
    PictureLoader loader(Beside(), ReadBeside);
    PictureRequest request = Request(PictureSource::File, photo);
    EXPECT_TRUE(loader.Serve(request).mipmaps.empty()) << "not asked for";
    request.mipmaps = true;
    const PictureResult r = loader.Serve(request);
    ASSERT_EQ(r.failure, "");
    // The walk starts from the texture itself, which is not among the mipmaps. A 4096 × 1024
    // texture would be followed by 2048 × 512 and so on to 4 × 1, 2 × 1 and 1 × 1, the shorter
    // side staying at 1.
    int32_t w = r.texture.width, h = r.texture.height;
    for (const picture::TextureImage& level : r.mipmaps) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        EXPECT_EQ(level.width, w);
        EXPECT_EQ(level.height, h);
        EXPECT_EQ(UniformRed(level), 50) << level.width << " x " << level.height;
    }
    // Catches a chain that stops early, or is empty, which the loop alone would let pass.
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

TEST_F(Loader, ResultsArePolledWithoutBlockingWaitedForAndCancelled) {
    const std::string photo = dir_.Write("photo.bmp", FlatBitmap(600, 400, 50));
    PictureLoader loader(Beside(), ReadBeside);
    PictureResult r;
    EXPECT_FALSE(loader.Poll(12345, &r)) << "a ticket never given";
    std::vector<uint64_t> tickets;
    for (int i = 0; i < 4; ++i)
        tickets.push_back(loader.Submit(Request(PictureSource::File, photo)));
    // The thread may not have reached this request yet, may be serving it or may have finished it.
    // The outcome must be the same each time: no result for the ticket.
    loader.Cancel(tickets[2]);
    // Waiting for the last ticket first means the earlier ones need no waiting of their own, so a
    // single Poll each has to succeed.
    const PictureResult last = loader.Wait(tickets[3]);
    EXPECT_EQ(UniformRed(last.texture), 50);
    // Served in order: the earlier ones are ready too, each taken once.
    for (uint64_t t : {tickets[0], tickets[1]}) {
        EXPECT_TRUE(loader.Poll(t, &r));
        EXPECT_EQ(r.path, photo);
        EXPECT_FALSE(loader.Poll(t, &r)) << "a result is handed over once";
    }
    EXPECT_FALSE(loader.Poll(tickets[2], &r)) << "a cancelled request has no result";

    // Poll goes on answering at once while a request is being served.
    const uint64_t ticket = loader.Submit(Request(PictureSource::File, photo));
    // Poll answers false until the result is there. The short sleep keeps the loop from taking the
    // processor away from the thread that serves the request.
    while (!loader.Poll(ticket, &r))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r.path, photo);
    // A loader destroyed with requests still queued finishes the one it serves.
    for (int i = 0; i < 3; ++i)
        loader.Submit(Request(PictureSource::File, photo));
}

// A reader of the picture beside the executable that answers only once let go.
std::atomic<bool> readerLetGo{false};
// Runs on the loader's thread while the test's thread sets the flag, which is why the flag is
// atomic.
picture::TextureImage ReadWhenLetGo(const std::string& path) {
    while (!readerLetGo)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ReadBeside(path);
}

TEST_F(Loader, AWaitForAtMostATimeEndsWithoutTheResultWhileItIsNotThereAndTakesItOnceItIs) {
    besideBehaviour = BesideReader::Shows;
    // The flag is a global and stays set once this test has run, so a repeated run in the same
    // process needs it cleared.
    readerLetGo = false;
    PictureLoader loader(Beside(), ReadWhenLetGo);
    const uint64_t ticket = loader.Submit(Request(PictureSource::Choice, ""));
    PictureResult r;
    // A wait that runs out does not use up the ticket: the same one is waited for three times here
    // and still delivers afterwards.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(loader.WaitFor(ticket, std::chrono::milliseconds(20), &r)) << "wait " << i;
    EXPECT_EQ(r.path, "") << "nothing handed over yet";
    // Has to be reached whatever happened above, hence expectations that carry on and not
    // assertions that return. A loader being destroyed finishes the request it is serving, and
    // with the reader still held that would never end.
    readerLetGo = true;
    // Ten seconds is only the upper bound, as the wait ends once the result is ready.
    EXPECT_TRUE(loader.WaitFor(ticket, std::chrono::seconds(10), &r));
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.texture.width, 2) << "the reader's picture";
    EXPECT_FALSE(loader.Poll(ticket, &r)) << "a result is handed over once";
}

TEST_F(Loader, APictureFittedForOneTextureLimitFitsAnotherOnlyWithTheSamePlan) {
    const std::string photo = dir_.Write("photo.bmp", FlatBitmap(300, 200, 5));
    PictureLoader loader(Beside(), ReadBeside);
    const PictureResult fitted = loader.Serve(Request(PictureSource::File, photo));
    // The photo was fitted as 4096 × 1024 for this screen, and limits of 16384 and 4096 both lead
    // to that size. A limit of 2048 would call for 2048 × 1024, so the pixels cannot be reused and
    // the picture has to be fitted again.
    EXPECT_TRUE(picture::FitsTextureLimit(fitted, 16384));
    EXPECT_TRUE(picture::FitsTextureLimit(fitted, 4096));
    EXPECT_FALSE(picture::FitsTextureLimit(fitted, 2048));
    const PictureResult beside = loader.Serve(Request(PictureSource::Choice, ""));
    EXPECT_TRUE(picture::FitsTextureLimit(beside, 64)) << "not fitted: GLU scales it";
}

} // namespace
