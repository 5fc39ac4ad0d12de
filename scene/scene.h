// The one fixed GL state every frame is drawn in: face, depth and colour state,
// viewport and projection fitted to the client area, the picture as a mipmapped
// texture on unit 0, and the camera.
#pragma once
#include <cstdint>
#include <string>

// The picture InitScene shows and the screen it is fitted to. The program sets
// it before InitScene; left as it is, InitScene shows the per-user default or
// the picture beside the executable, fitted to InitScene's own size.
struct PictureRequest {
    // --picture: a picture file or a folder to choose one from; empty: none.
    std::string choice;
    // The client size the window will have once shown, in pixels (0: the size
    // InitScene is given). A chosen picture is fitted to it.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // --cycle: with a folder chosen and more than 0, the folder plays as a
    // slideshow (scene/slideshow.h) and its first picture is the deck's first
    // that can be read. Set before ReadChosenPictureAhead.
    int32_t cycleSeconds = 0;
};
extern PictureRequest ScenePicture;

// Starts reading the picture beside the executable on a second thread, so
// that it is decoded while the GL libraries load; InitScene takes it from
// there. Does nothing when a picture is chosen (choice, or a per-user default
// exists). Silent: a picture the reader ahead cannot take is read again by
// InitScene, with the messages and exceptions in their usual place and order.
void ReadPictureAhead(const std::string& choice);

// Starts choosing, decoding and fitting a chosen picture (choice, or else the
// per-user default) for a screen of that size on a second thread, while the GL
// libraries load and the context is made; InitScene takes it when its request
// is the same. Does nothing when nothing is chosen. Silent: every message keeps
// its place in InitScene.
void ReadChosenPictureAhead(const std::string& choice, int32_t screenWidth, int32_t screenHeight);

// Once, with a current context: GL state, the first ResizeScene, the picture
// and the camera. Ends the process (exit code 1) when GL_ARB_multitexture is
// missing. The picture beside the executable goes through TTexture as it
// always has (a file its decoder rejects leaves as an exception); a chosen
// picture (ScenePicture, or the per-user default) is decoded and fitted to the
// screen, and any failure with it shows an error box naming it (on stderr in a
// host's window) and ends the process with exit code 1. A folder that plays as
// a slideshow skips the files that cannot be read (a line on stderr for each)
// and fails so only when none can; its show starts here.
void InitScene(int32_t width, int32_t height);

// On every resize: viewport and projection, SceneWidth/SceneHeight, the radial
// table and the surface grid (which silences every ring). Without a current
// context only the model is rebuilt.
void ResizeScene(int32_t width, int32_t height);

// The picture beside the executable.
constexpr const char* PictureFileName = "Tolm_Vesk.bmp";
constexpr int32_t PictureTextureName = 1;
