// SPDX-License-Identifier: MIT
// The slideshow's draw: a round of the folder without repeats, then the next.
#include "picture/deck.h"

namespace picture {

std::string DrawPicture(PictureDeck& deck, const std::vector<std::string>& files) {
    if (files.empty()) return "";
    std::vector<const std::string*> left;
    for (const std::string& file : files)
        if (deck.drawn.count(file) == 0) left.push_back(&file);
    if (left.empty()) {
        // A new round; the one just shown waits for the next pick but one.
        deck.drawn.clear();
        for (const std::string& file : files)
            if (files.size() < 2 || file != deck.last) left.push_back(&file);
    }
    std::uniform_int_distribution<size_t> pick(0, left.size() - 1);
    std::string chosen = *left[pick(deck.generator)];
    deck.drawn.insert(chosen);
    deck.last = chosen;
    return chosen;
}

} // namespace picture
