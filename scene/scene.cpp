#include "scene/scene.h"

#include <memory>
#include <string>

#include "gl/binding.h"
#include "gl/context.h"
#include "platform/system.h"
#include "ripple/model.h"
#include "ripple/surface.h"
#include "ripple/tables.h"
#include "scene/texture.h"

void ResizeScene(int32_t width, int32_t height) {
    // Before the context exists (a size reported while the window is being
    // made) only the model follows; InitScene sets the projection later.
    const bool current = GLContextIsCurrent();
    if (current) {
        gl.glViewport(0, 0, width, height);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // One pixel more on the right than the client is wide, as the window is
        // one pixel wider than the screen.
        gl.glOrtho(0.0, static_cast<double>(width) + 1.0, 0.0, static_cast<double>(height), -200.0,
                   200.0);
    }
    SceneWidth = width;
    SceneHeight = height;
    if (current) gl.glMatrixMode(GL_MODELVIEW); // the modelview matrix itself stays as it is
    InitRadialTable();
    InitSurfaceGrid();
}

void InitScene(int32_t width, int32_t height) {
    gl.glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.glFrontFace(GL_CW);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE); // back faces culled: only clockwise quads are drawn
    ResizeScene(width, height);
    if (!GL_ARB_multitexture) platform::Halt(1);

    auto texture = std::make_unique<TTexture>(PictureTextureName,
                                              platform::ExecutableDirectory() + PictureFileName);
    gl.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->TextureID));
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The pan wraps sideways; top and bottom stay at the picture's edges.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    // GLU rescales sides that are not powers of two; its result is not examined.
    gl.gluBuild2DMipmaps(GL_TEXTURE_2D, 4, texture->Width, texture->Height, GL_RGBA,
                         GL_UNSIGNED_BYTE, texture->Pixels ? &texture->Pixels[0] : nullptr);
    gl.glDisable(GL_BLEND);
    texture.reset(); // the pixel buffer lives no longer than the upload
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_DST_ALPHA);
    // Modelview is current and still the identity: it becomes the camera.
    gl.gluLookAt(0.0, 0.0, 200.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}
