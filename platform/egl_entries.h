// SPDX-License-Identifier: MIT
// Every EGL entry point the Wayland path calls, written once. Expanded (X-macro)
// into the table's fields and its loader in platform/egl.*. Include with
//   EGL_ENTRY(ret, name, params)   resolved by name from libEGL.so.1
#ifndef EGL_ENTRY
#define EGL_ENTRY(ret, name, params)
#endif

EGL_ENTRY(EGLDisplay, eglGetPlatformDisplay,
          (EGLenum platform, void* nativeDisplay, const intptr_t* attribs))
EGL_ENTRY(EGLBoolean, eglInitialize, (EGLDisplay display, EGLint* major, EGLint* minor))
EGL_ENTRY(EGLBoolean, eglTerminate, (EGLDisplay display))
EGL_ENTRY(EGLBoolean, eglBindAPI, (EGLenum api))
EGL_ENTRY(EGLBoolean, eglChooseConfig,
          (EGLDisplay display, const EGLint* attribs, EGLConfig* configs, EGLint size,
           EGLint* count))
EGL_ENTRY(EGLBoolean, eglGetConfigAttrib,
          (EGLDisplay display, EGLConfig config, EGLint attribute, EGLint* value))
EGL_ENTRY(EGLContext, eglCreateContext,
          (EGLDisplay display, EGLConfig config, EGLContext share, const EGLint* attribs))
EGL_ENTRY(EGLBoolean, eglDestroyContext, (EGLDisplay display, EGLContext context))
EGL_ENTRY(EGLSurface, eglCreateWindowSurface,
          (EGLDisplay display, EGLConfig config, void* window, const EGLint* attribs))
EGL_ENTRY(EGLBoolean, eglDestroySurface, (EGLDisplay display, EGLSurface surface))
EGL_ENTRY(EGLBoolean, eglMakeCurrent,
          (EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context))
EGL_ENTRY(EGLBoolean, eglSwapBuffers, (EGLDisplay display, EGLSurface surface))
EGL_ENTRY(EGLBoolean, eglSwapInterval, (EGLDisplay display, EGLint interval))
EGL_ENTRY(EGLint, eglGetError, ())
EGL_ENTRY(void*, eglGetProcAddress, (const char* name))
EGL_ENTRY(EGLBoolean, eglReleaseThread, ())

#undef EGL_ENTRY
