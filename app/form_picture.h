// The picture the main form shows: one request to the picture loader, made
// from the options and the form's screen size; what a failure at start-up
// does; and, in a host's window, the picture fitted again after a resize.
#pragma once
#include <cstdint>

#include "picture/loader.h"

// The loader (made on first use, never destroyed: the process may end from any
// point, a request still being served). The slideshow submits to it too.
picture::PictureLoader& FormLoader();

// Starts loading the picture to show, fitted for a screen of that size.
void RequestFormPicture(int32_t screenWidth, int32_t screenHeight);

// InitScene's picture source (see ScenePicture): waits for the picture asked
// for, fitted again where the GL takes smaller textures than it was fitted
// for. Stand-alone, a picture that cannot be shown ends the start: the error
// box and exit code 1, or the reader's exception raised again. The files a
// slideshow's folder passed over are named on stderr, one line each.
picture::TextureImage TakeFormPicture(int32_t (*maxTextureSize)());

// After InitScene: a folder chosen with a --cycle other than 0 plays as a
// slideshow from the picture InitScene shows; anything else changes nothing.
void StartFormSlideshow();

// Tests: the next request makes a new loader (the per-user default is looked
// up again).
void ForgetFormPicture();
