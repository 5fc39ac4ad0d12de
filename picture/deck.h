// SPDX-License-Identifier: MIT
// The order a folder plays in as a slideshow: every picture once, at random,
// before any picture comes again, and never the same picture twice in a row
// where the folder holds two or more.
#pragma once
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace picture {

// One round of the folder: what it has drawn so far, and its generator.
struct PictureDeck {
    PictureDeck() : generator(0) {}
    explicit PictureDeck(uint64_t seed) : generator(seed) {}
    std::mt19937_64 generator;
    std::set<std::string> drawn; // this round's pictures
    std::string last;            // the picture drawn last (empty: none yet)
};

// Draws the next picture from files, the folder as it is listed now (sorted,
// as SupportedPictures gives it): one not drawn yet this round, so a picture
// added since joins the round and one removed is never drawn. When every file
// is drawn a new round begins, without the picture drawn last. Empty when files
// is empty. A deck's first draw is the folder choice of a start with the same
// seed.
std::string DrawPicture(PictureDeck& deck, const std::vector<std::string>& files);

} // namespace picture
