// SPDX-License-Identifier: MIT
// The one fixed GL state every frame is drawn in: face, depth and colour state,
// viewport and projection fitted to the client area, the picture as a mipmapped
// texture on unit 0, and the camera.
#pragma once
#include <cstdint>

#include "picture/fit.h"

// Where InitScene takes its picture from, once it knows the GL can show one
// (after the multitexture test). It returns the texture image to upload (RGBA,
// rows bottom first), calling maxTextureSize only when it needs the GL's limit,
// or ends the start its own way: an error box and exit code 1, or an exception
// that leaves InitScene before any texture call. The program sets it before
// InitScene; left null, InitScene reads the picture beside the executable
// through TTexture itself.
using ScenePictureSource = picture::TextureImage (*)(int32_t (*maxTextureSize)());
extern thread_local ScenePictureSource ScenePicture;

// Once, with a current context: GL state, the first ResizeScene, the picture
// and the camera. Ends the process (exit code 1) when GL_ARB_multitexture is
// missing, before the picture is asked for.
void InitScene(int32_t width, int32_t height);

// Gives the shown texture (ShownTextureName: 1 unless a slideshow moved on)
// another picture (the same one fitted again for a new size),
// with its mipmaps; every other state stays as InitScene left it. Needs the
// current context.
void ReplaceScenePicture(const picture::TextureImage& image);

// Before the context ends: where outputs share their textures, lets the
// shown one go (deleted once no other output shows it). Else nothing: the
// context's end frees its textures.
void ForgetSceneTextures();

// The wrap and filter parameters of a picture's texture, on the texture bound
// to the active unit: every picture shown takes the same.
void SetPictureTextureParameters();

// On every resize: viewport and projection, SceneWidth/SceneHeight, the radial
// table and the surface grid (which silences every ring). Without a current
// context only the model is rebuilt.
void ResizeScene(int32_t width, int32_t height);

// The GL's largest texture side, asked of the current context: every picture
// is fitted within it.
int32_t GLMaxTextureSize();

// The picture beside the executable.
constexpr const char* PictureFileName = "Tolm_Vesk.bmp";
constexpr int32_t PictureTextureName = 1;
