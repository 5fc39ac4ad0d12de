// SPDX-License-Identifier: MIT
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
// box and exit code 1, or the reader's exception raised again. Each picture
// passed over (a guest's fallback, a slideshow's folder) is one line on
// stderr; a guest (IsGuest) shows the fallback's picture.
picture::TextureImage TakeFormPicture(int32_t (*maxTextureSize)());

// After InitScene: a folder chosen with a --cycle other than 0 plays as a
// slideshow from the picture InitScene shows; anything else changes nothing.
void StartFormSlideshow();

// The window changed size: the picture shown, if it was fitted to the window,
// is fitted again for the new size on the loader's thread. Only the latest
// size is served; the old fit stays on the screen until then. One path for
// both: the slideshow's refit, which in a show cross-fades from the old fit to
// the new (and fits every next picture to the new size), and for a single
// picture takes the shown texture's place as the first fit did.
void RefitFormPicture(int32_t screenWidth, int32_t screenHeight);

// Between frames, with the context current: shows the new fit once it is
// ready (a failure is one line on stderr, and the old fit stays).
void ShowRefittedPicture();

// Tests: the next request makes a new loader (the per-user default is looked
// up again).
void ForgetFormPicture();
