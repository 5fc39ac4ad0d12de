// SPDX-License-Identifier: MIT
// Choosing the picture: a file, a folder drawn from with a fixed seed, the
// per-user default (file, folder, link, dangling link), and the errors that
// name what cannot be used; and reading the chosen file by its content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "picture/choose.h"
#include "picture/deck.h"
#include "picture/decode.h"
#include "tests/texture_fixtures.h"

namespace {

using fixtures::Bytes;

// Sets an environment variable for one scope, restoring the old value after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

Bytes SmallBmp() {
    fixtures::BmpFields f;
    f.width = 2;
    f.height = 2;
    f.pixels = Bytes(16, 0x80); // two rows of 6 bytes, padded to 8
    return fixtures::MakeBmp(f);
}

Bytes SmallJpeg() {
    fixtures::JpegFields f;
    f.samples = fixtures::Flat(8, 8, {200, 100, 50});
    return fixtures::MakeJpeg(f);
}

std::string ErrorOf(const std::string& option) {
    try {
        picture::ChoosePicture(option);
    } catch (const picture::ChoiceError& e) {
        return e.what();
    }
    return "(no error)";
}

class Choose : public ::testing::Test {
  protected:
    fixtures::ScratchDir dir_;
    // No per-user default unless a test makes one; the seed fixed.
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path() + "/config"};
    ScopedEnv seed_{picture::PictureSeedVariable, std::string("1")};

    // A folder with three pictures (one by a link, one with an extension that
    // does not say what it is) and files no reader takes.
    std::string PictureFolder() {
        const std::string folder = dir_.Path() + "/photos";
        mkdir(folder.c_str(), 0755);
        dir_.Write("photos/a.bmp", SmallBmp());
        dir_.Write("photos/b.JPG", SmallJpeg());
        dir_.Write("elsewhere.jpeg", SmallJpeg());
        EXPECT_EQ(symlink((dir_.Path() + "/elsewhere.jpeg").c_str(), (folder + "/c_link").c_str()),
                  0);
        dir_.Write("photos/notes.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
        dir_.Write("photos/fake.bmp", Bytes{'G', 'I', 'F', '8', '9', 'a'});
        dir_.Write("photos/.hidden.bmp", SmallBmp());
        mkdir((folder + "/sub.bmp").c_str(), 0755);
        EXPECT_EQ(
            symlink((dir_.Path() + "/missing.bmp").c_str(), (folder + "/dangling.bmp").c_str()), 0);
        return folder;
    }
};

TEST_F(Choose, AFileIsThatFile) {
    const std::string file = dir_.Write("mine.bmp", SmallBmp());
    EXPECT_EQ(picture::ChoosePicture(file), file);
    // Whatever its content: a file named outright is for the readers to judge.
    const std::string text = dir_.Write("mine.txt", Bytes{'x'});
    EXPECT_EQ(picture::ChoosePicture(text), text);
}

TEST_F(Choose, AFolderListsItsPicturesByContent) {
    const std::string folder = PictureFolder();
    const std::vector<std::string> expected = {folder + "/a.bmp", folder + "/b.JPG",
                                               folder + "/c_link"};
    EXPECT_EQ(picture::SupportedPictures(folder), expected);
    EXPECT_EQ(picture::SupportedPictures(folder + "/"), expected);
}

TEST_F(Choose, AFolderListsItsSubfoldersToAnyDepthEachFolderOnce) {
    // top/a.bmp
    // top/deep/b.bmp, top/deep/deeper/c.bmp, top/deep/deeper/up -> top (a loop)
    // top/deep/self -> top/deep (a loop one level long)
    // top/again -> top/deep (a folder seen twice), top/zlink -> top/deep/deeper
    // top/.hidden/d.bmp, top/deep/.e.bmp (hidden names, skipped at any depth)
    // top/locked (a subfolder that cannot be listed) - passed over
    const std::string top = dir_.Path() + "/top";
    for (const char* folder : {"top", "top/deep", "top/deep/deeper", "top/.hidden", "top/locked"})
        ASSERT_EQ(mkdir((dir_.Path() + "/" + folder).c_str(), 0755), 0) << folder;
    dir_.Write("top/a.bmp", SmallBmp());
    dir_.Write("top/deep/b.bmp", SmallBmp());
    dir_.Write("top/deep/deeper/c.bmp", SmallJpeg());
    dir_.Write("top/.hidden/d.bmp", SmallBmp());
    dir_.Write("top/deep/.e.bmp", SmallBmp());
    dir_.Write("top/locked/f.bmp", SmallBmp());
    ASSERT_EQ(symlink(top.c_str(), (top + "/deep/deeper/up").c_str()), 0);
    ASSERT_EQ(symlink((top + "/deep").c_str(), (top + "/deep/self").c_str()), 0);
    ASSERT_EQ(symlink((top + "/deep").c_str(), (top + "/again").c_str()), 0);
    ASSERT_EQ(symlink((top + "/deep/deeper").c_str(), (top + "/zlink").c_str()), 0);
    chmod((top + "/locked").c_str(), 0);
    const bool lockedListable = access((top + "/locked").c_str(), R_OK) == 0; // root reads it
    std::vector<std::string> expected = {top + "/a.bmp", top + "/again/b.bmp",
                                         top + "/again/deeper/c.bmp"};
    if (lockedListable) expected.push_back(top + "/locked/f.bmp");
    EXPECT_EQ(picture::SupportedPictures(top), expected);
    chmod((top + "/locked").c_str(), 0755);
    std::remove((top + "/locked/f.bmp").c_str());
    // Started below the loop's entry: the same folders, each once, by other paths.
    EXPECT_EQ(picture::SupportedPictures(top + "/deep/deeper"),
              (std::vector<std::string>{top + "/deep/deeper/c.bmp", top + "/deep/deeper/up/a.bmp",
                                        top + "/deep/deeper/up/again/b.bmp"}));
    // A folder of nothing but subfolders of pictures is a folder of pictures.
    const std::string outer = dir_.Path() + "/outer";
    ASSERT_EQ(mkdir(outer.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outer + "/inner").c_str(), 0755), 0);
    const std::string only = dir_.Write("outer/inner/g.bmp", SmallBmp());
    EXPECT_EQ(picture::ChoosePicture(outer), only);
    EXPECT_EQ(picture::ChosenFolder(top), top);
    EXPECT_EQ(picture::ChosenFolder(top + "/zlink"), top + "/zlink");
    EXPECT_EQ(picture::ChosenFolder(top + "/a.bmp"), "");
    EXPECT_EQ(picture::ChosenFolder(dir_.Path() + "/none"), "");
}

TEST_F(Choose, AFolderGivesEachOfItsPicturesForSomeSeedAndTheSameForTheSameSeed) {
    const std::string folder = PictureFolder();
    std::map<std::string, int> drawn;
    for (int seed = 0; seed < 60; ++seed) {
        ScopedEnv fixed(picture::PictureSeedVariable, std::to_string(seed));
        const std::string first = picture::ChoosePicture(folder);
        EXPECT_EQ(picture::ChoosePicture(folder), first) << "seed " << seed;
        ++drawn[first];
    }
    ASSERT_EQ(drawn.size(), 3u);
    // A slideshow's deck with the same seed begins with the same picture.
    for (int seed = 0; seed < 20; ++seed) {
        ScopedEnv fixed(picture::PictureSeedVariable, std::to_string(seed));
        picture::PictureDeck deck(picture::PictureSeed());
        EXPECT_EQ(picture::DrawPicture(deck, picture::SupportedPictures(folder)),
                  picture::ChoosePicture(folder))
            << "seed " << seed;
    }
    for (const auto& [path, count] : drawn) {
        EXPECT_TRUE(path == folder + "/a.bmp" || path == folder + "/b.JPG" ||
                    path == folder + "/c_link")
            << path;
        EXPECT_GE(count, 5) << path << " is hardly ever drawn";
    }
}

TEST_F(Choose, TheSeedComesFromTheVariableOrElseTheClock) {
    {
        ScopedEnv fixed(picture::PictureSeedVariable, std::string("12345678901234"));
        EXPECT_EQ(picture::PictureSeed(), 12345678901234u);
    }
    std::set<uint64_t> seeds;
    for (const char* notANumber : {"", "12x", "-", "abc"}) {
        ScopedEnv fixed(picture::PictureSeedVariable, std::string(notANumber));
        seeds.insert(picture::PictureSeed());
    }
    ScopedEnv unset(picture::PictureSeedVariable, std::nullopt);
    seeds.insert(picture::PictureSeed());
    EXPECT_EQ(seeds.size(), 5u) << "clock seeds repeat";
}

TEST_F(Choose, ErrorsNameWhatCannotBeUsed) {
    const std::string empty = dir_.Path() + "/empty";
    mkdir(empty.c_str(), 0755);
    const std::string useless = dir_.Path() + "/useless";
    mkdir(useless.c_str(), 0755);
    dir_.Write("useless/readme.txt", Bytes{'x', 'y'});
    dir_.Write("useless/photo.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    const std::string missing = dir_.Path() + "/nothing-here.png";
    EXPECT_EQ(ErrorOf(empty), empty + " - no picture in this folder");
    EXPECT_EQ(ErrorOf(useless), useless + " - no picture in this folder");
    EXPECT_EQ(ErrorOf(missing), missing + " not found");
}

TEST_F(Choose, NothingChosenIsThePictureBesideTheExecutable) {
    EXPECT_EQ(picture::ChoosePicture(""), "");
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(picture::UserPicturePath(), "");
    EXPECT_EQ(picture::ChoosePicture(""), "");
}

TEST_F(Choose, TheUserDefaultPath) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", std::string("/somewhere/cfg"));
        EXPECT_EQ(picture::UserPicturePath(), "/somewhere/cfg/vesk/picture");
    }
    ScopedEnv home("HOME", std::string("/home/someone"));
    for (const std::optional<std::string>& ignored :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/cfg")}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(picture::UserPicturePath(), "/home/someone/.config/vesk/picture");
    }
}

TEST_F(Choose, TheUserDefaultIsAFileAFolderOrALinkToOne) {
    const std::string config = dir_.Path() + "/config/vesk";
    mkdir((dir_.Path() + "/config").c_str(), 0755);
    mkdir(config.c_str(), 0755);
    const std::string setting = config + "/picture";
    const std::string folder = PictureFolder();
    const std::string own = dir_.Write("own.bmp", SmallBmp());

    // A file.
    dir_.Write("config/vesk/picture", SmallBmp());
    EXPECT_EQ(picture::ChoosePicture(""), setting);
    // An option still wins over it.
    EXPECT_EQ(picture::ChoosePicture(own), own);
    std::remove(setting.c_str());

    // A link to a file, then to a folder.
    ASSERT_EQ(symlink(own.c_str(), setting.c_str()), 0);
    EXPECT_EQ(picture::ChoosePicture(""), setting);
    std::remove(setting.c_str());
    ASSERT_EQ(symlink(folder.c_str(), setting.c_str()), 0);
    EXPECT_EQ(picture::ChoosePicture("").rfind(setting + "/", 0), 0u);
    std::remove(setting.c_str());

    // A folder itself.
    ASSERT_EQ(mkdir(setting.c_str(), 0755), 0);
    dir_.Write("config/vesk/picture/one.jpg", SmallJpeg());
    EXPECT_EQ(picture::ChoosePicture(""), setting + "/one.jpg");
    // An empty one is an error, as with the option.
    std::remove((setting + "/one.jpg").c_str());
    EXPECT_EQ(ErrorOf(""), setting + " - no picture in this folder");
    rmdir(setting.c_str());

    // A link to nothing does not exist: the picture beside the executable.
    ASSERT_EQ(symlink((dir_.Path() + "/gone").c_str(), setting.c_str()), 0);
    EXPECT_EQ(picture::ChoosePicture(""), "");
    std::remove(setting.c_str());
}

TEST(Decode, FormatsAreToldByContent) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const Bytes jpeg = SmallJpeg(), bmp = SmallBmp();
    fixtures::TgaFields tga;
    tga.pixels = Bytes(3, 9);
    const Bytes targa = fixtures::MakeTga(tga);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(picture::SniffFormat(png.data(), png.size()), picture::Format::Png);
    EXPECT_EQ(picture::SniffFormat(jpeg.data(), jpeg.size()), picture::Format::Jpeg);
    EXPECT_EQ(picture::SniffFormat(bmp.data(), bmp.size()), picture::Format::Bmp);
    EXPECT_EQ(picture::SniffFormat(targa.data(), targa.size()), picture::Format::Tga);
    EXPECT_EQ(picture::SniffFormat(text.data(), text.size()), picture::Format::Unknown);
    EXPECT_EQ(picture::SniffFormat(nullptr, 0), picture::Format::Unknown);
}

TEST(Decode, AJpegUnderAnyNameDecodesToRgbaTopRowFirst) {
    fixtures::ScratchDir dir;
    const std::string path = dir.Write("photo.bmp", SmallJpeg()); // the name misleads
    const picture::Image image = picture::DecodePictureFile(path);
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 8);
    const uint8_t* p = image.Row(7) + 7 * 4;
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 50, 3);
    EXPECT_EQ(p[3], 255);
}

TEST(Decode, FilesNoReaderTakesOrThatCannotBeReadAreNamed) {
    fixtures::ScratchDir dir;
    const std::string text = dir.Write("notes.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
    try {
        picture::DecodePictureFile(text);
        FAIL() << "decoded";
    } catch (const picture::ImageError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
    }
    // Opens, but gives no picture (a size of 0, reads that fail).
    try {
        picture::DecodePictureFile("/proc/self/mem");
        FAIL() << "decoded";
    } catch (const picture::ImageError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("/proc/self/mem", 0), 0u) << e.what();
    }
    EXPECT_THROW(picture::DecodePictureFile(dir.Path() + "/missing.png"), picture::ImageError);
}

} // namespace
