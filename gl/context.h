// SPDX-License-Identifier: MIT
// Rendering contexts on the main window's drawable, and what is known about the
// current one: the multitexture extension flag and its two entry points.
#pragma once
#include "platform/gl_surface.h"

// True once a current context's extension string names GL_ARB_multitexture.
extern thread_local bool GL_ARB_multitexture;

// True once the current context can clamp texture coordinates to the edge
// texels (GL_CLAMP_TO_EDGE): OpenGL 1.2 or later, or one of the extensions
// that brought it earlier. Without it GL_CLAMP blends in the border colour.
extern thread_local bool GL_TextureEdgeClamp;

// True once the current context can interpolate between two texture units by a
// constant (GL_COMBINE_ARB / GL_INTERPOLATE_ARB): OpenGL 1.3 or later, or
// GL_ARB_texture_env_combine or GL_EXT_texture_env_combine. A slideshow's
// cross-fade needs it; without it the next picture replaces the last at once.
extern thread_local bool GL_TextureEnvCombine;

// Whether a context with this GL_VERSION and GL_EXTENSIONS text (either may
// be null) has GL_CLAMP_TO_EDGE.
bool EdgeClampSupported(const char* version, const char* extensions);
// The same for the texture-environment combiner.
bool EnvCombineSupported(const char* version, const char* extensions);

// The context made current by ActivateGLContext, until it is deleted.
extern thread_local platform::GLContextHandle GLCurrentContext;

// True while a context made by CreateGLContext is current on this thread.
bool GLContextIsCurrent();

// Chooses the window's pixel format and creates a context on it. Throws
// std::runtime_error carrying the system's error text on any failure.
platform::GLContextHandle CreateGLContext(platform::DeviceContext dc);

// Makes the context current. When the drawable's pixel format differs from the
// last one activated (always so after CreateGLContext), re-reads the extension flag
// and fetches glActiveTextureARB and glMultiTexCoord2fARB.
void ActivateGLContext(platform::DeviceContext dc, platform::GLContextHandle rc);

// Deletes the context unless it is null, without first making it non-current.
void DeleteGLContext(platform::GLContextHandle rc);
