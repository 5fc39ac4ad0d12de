// SPDX-License-Identifier: MIT
// The smaller copies of a texture image that GL samples it through when it is
// drawn smaller than its size: made here, off the drawing thread, so that a
// texture can be uploaded level by level in bands instead of all at once.
#pragma once
#include <vector>

#include "picture/fit.h"

namespace picture {

// The whole chain for a power-of-two image: base itself first, then each level
// half the one before on each side (a side of 1 stays 1) down to 1 × 1, each
// texel the mean of the texels it covers as GLU's gluBuild2DMipmaps makes it:
// of 2 × 2 rounded to nearest (halves up), of a pair (2 × 1 or 1 × 2) rounded
// down. Empty for an empty image.
std::vector<TextureImage> MipmapChain(TextureImage&& base);

} // namespace picture
