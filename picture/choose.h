// SPDX-License-Identifier: MIT
// Which picture vesk shows: the file or folder given with --picture, else the
// per-user default ($XDG_CONFIG_HOME/vesk/picture), else the picture beside the
// executable. A folder gives one of its pictures (subfolders' included) at random
// on each start; a slideshow draws them in turn from a PictureDeck.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace picture {

// A choice that cannot be followed: the message names the file or folder and
// what is wrong with it.
class ChoiceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The environment variable that fixes the folder choice's random seed (a
// decimal number), so that a test can know which picture a start takes. Unset,
// the seed comes from the clock and the process id, so that instances started
// together (one per monitor) choose independently.
constexpr const char* PictureSeedVariable = "VESK_PICTURE_SEED";

// The picture file to show for the --picture argument (empty: none given).
// Returns an empty path for "the picture beside the executable": no argument
// and no per-user default. A folder yields one of its supported files.
// Throws ChoiceError when the path does not exist, a folder cannot be listed
// or holds no supported picture, or the chosen file cannot be opened.
std::string ChoosePicture(const std::string& option);

// The choice itself when it names a folder (links followed), the one that
// ChoosePicture draws from; empty when it names a file, nothing, or no path
// that exists.
std::string ChosenFolder(const std::string& choice);

// The per-user default: $XDG_CONFIG_HOME/vesk/picture, with ~/.config when
// XDG_CONFIG_HOME is unset, empty or relative; empty when neither is known.
std::string UserPicturePath();

// UserPicturePath where something exists there (a dangling link does not: it
// counts as no default); else empty.
std::string ExistingUserPicture();

// The regular files of the folder and of its subfolders to any depth (symbolic
// links followed, each folder listed once however many links lead to it, hidden
// names skipped) whose content a reader here decodes, sorted by path. Throws
// ChoiceError when the folder itself cannot be listed.
std::vector<std::string> SupportedPictures(const std::string& folder);

// The folder choice's seed: $VESK_PICTURE_SEED when it is a number, else the
// clock mixed with the process id.
uint64_t PictureSeed();

// Whether $VESK_PICTURE_SEED fixes the seed (it is a number).
bool PictureSeedFixed();

} // namespace picture
