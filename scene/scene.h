// The one fixed GL state every frame is drawn in: face, depth and colour state,
// viewport and projection fitted to the client area, the picture as a mipmapped
// texture on unit 0, and the camera.
#pragma once
#include <cstdint>

// Once, with a current context: GL state, the first ResizeScene, the picture
// and the camera. Ends the process (exit code 1) when GL_ARB_multitexture is
// missing; a picture the decoder rejects leaves as an exception.
void InitScene(int32_t width, int32_t height);

// On every resize: viewport and projection, SceneWidth/SceneHeight, the radial
// table and the surface grid (which silences every ring). Without a current
// context only the model is rebuilt.
void ResizeScene(int32_t width, int32_t height);

// The picture beside the executable.
constexpr const char* PictureFileName = "Tolm_Vesk.bmp";
constexpr int32_t PictureTextureName = 1;
