// SPDX-License-Identifier: MIT
// A folder as a slideshow: the next picture of the folder asked of the picture
// loader, which reads and fits it (and makes its mipmaps) on its own thread
// while the current one shows; its texture uploaded ahead of the change in
// bands across frames; then the two cross-faded on texture units 0 and 1 while
// the rings and the pan go on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/loader.h"

// How long a cross-fade lasts.
constexpr uint32_t FadeMs = 2000;
// How long before a change the next picture starts being read and fitted: a
// 24-megapixel JPEG takes well under a second here, a loaded machine several
// times that.
constexpr uint32_t PrepareLeadMs = 4000;
// How long before a change its texture starts being uploaded (about 22 bands
// for a 1920 × 1080 screen, one a frame), so that two textures exist only
// around the change.
constexpr uint32_t UploadLeadMs = 1000;
// The most texture bytes uploaded in one frame. Into storage the GL has made,
// Mesa's software upload takes about 0.1 ms a megabyte here; making the storage
// (the first band's glTexImage2D of level 0, 16 MiB at 1920 × 1080) takes
// about 13 ms, the one cost of a change that a frame carries.
constexpr size_t UploadBandBytes = size_t(1) << 20;

// Where the show is: nothing to do, a picture showing, the next one being
// read, read and waiting, being uploaded, uploaded and waiting, fading in.
enum class SlidePhase { Off, Showing, Reading, Read, Uploading, Uploaded, Fading };
extern thread_local SlidePhase SlideshowPhase;
// True during a fade: the grid then gives unit 1 the coordinates of unit 0.
extern thread_local bool SlideFading;
// The GL texture name of the picture on unit 0.
extern thread_local int32_t ShownTextureName;
// Milliseconds from the change's deadline to the fade's start, of the last fade.
extern thread_local uint32_t LastFadeLateness;

// What a show is made of. The first picture (shown) already shows on unit 0 as
// ShownTextureName; the loader drew it as the folder's first (NextInFolder).
struct SlideshowSetup {
    picture::PictureLoader* loader = nullptr;
    std::string folder;
    std::string shown;
    uint32_t cycleMs = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    picture::Join join = picture::Join::Fade; // how every picture's copies meet
};

// Starts the show; the first deadline is a cycle after the first
// AdvanceSlideshow. A cycle of 0, an empty folder or no loader starts nothing.
// Needs the current context (the GL's texture limit is asked for).
void StartSlideshow(SlideshowSetup setup);
// Ends the show: frees the next texture and cancels a request still out.
// Frees nothing in the GL without a current context.
void StopSlideshow();

// A single picture fitted to a window that others size (a host's window, a
// Wayland surface): no folder and no cycle, only the refits below, each
// taking the shown texture's place as ReplaceScenePicture does (no bands, no
// fade, GLU's mipmaps). shown names its file; maxTextureSize is the limit its
// fit was made for. Makes no GL call.
void FollowStillPicture(SlideshowSetup setup, int32_t maxTextureSize);
// Once a frame for a single picture (AdvanceSlideshow leaves it alone): takes
// its refit when ready.
void AdvanceStillPicture();

// The window changed size (a host's window): the shown picture is fitted again
// and cross-faded from its old fit as soon as it is ready (after a fade under
// way), and every next picture is fitted to the new size; a next picture read
// for the old size, or a fit for a size already left, is dropped. Call with the
// context current, or none.
void ResizeSlideshow(int32_t screenWidth, int32_t screenHeight);

// Once a frame, before the grid is drawn, with the frame's tick count: starts
// the next picture's reading, takes its result, uploads a band, starts,
// advances or ends the fade. Outside a show, and while a picture only shows,
// it makes no GL call.
void AdvanceSlideshow(uint32_t now);
