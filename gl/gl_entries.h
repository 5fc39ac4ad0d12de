// SPDX-License-Identifier: MIT
// Every GL and GLU entry point vesk calls, written once. Expanded (X-macro) into
// the table's fields, the loader and the reset in gl/binding.*. Include with
//   GL_CORE(ret, name, params)  resolved by name from libGL.so.1
//   GLU_ENTRY(ret, name, params) resolved by name from libGLU.so.1
//   GL_EXT(ret, name, params)   fetched through the context's proc-address call,
//                               usable only once a context is current
#ifndef GL_CORE
#define GL_CORE(ret, name, params)
#endif
#ifndef GLU_ENTRY
#define GLU_ENTRY(ret, name, params)
#endif
#ifndef GL_EXT
#define GL_EXT(ret, name, params)
#endif

// frame loop
GL_CORE(void, glBegin, (GLenum mode))
GL_CORE(void, glEnd, ())
GL_CORE(void, glVertex2f, (GLfloat x, GLfloat y))
GL_CORE(void, glFinish, ())
// scene set-up
GL_CORE(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))
GL_CORE(void, glMatrixMode, (GLenum mode))
GL_CORE(void, glLoadIdentity, ())
GL_CORE(void, glOrtho,
        (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
         GLdouble zFar))
GL_CORE(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha))
GL_CORE(void, glFrontFace, (GLenum mode))
GL_CORE(void, glEnable, (GLenum cap))
GL_CORE(void, glDisable, (GLenum cap))
GL_CORE(void, glBindTexture, (GLenum target, GLuint texture))
GL_CORE(void, glTexEnvi, (GLenum target, GLenum pname, GLint param))
GL_CORE(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))
GL_CORE(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))
GL_CORE(void, glGetIntegerv,
        (GLenum pname, GLint* params)) // the largest texture a chosen picture may take
// a slideshow's next texture, uploaded in bands, cross-faded in, then the old one freed
GL_CORE(void, glTexImage2D,
        (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
         GLint border, GLenum format, GLenum type, const GLvoid* pixels))
GL_CORE(void, glTexSubImage2D,
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
         GLenum format, GLenum type, const GLvoid* pixels))
GL_CORE(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params))
GL_CORE(void, glDeleteTextures, (GLsizei n, const GLuint* textures))
// extension check and diagnostics
GL_CORE(const GLubyte*, glGetString, (GLenum name))
// benchmarks draw a bare textured quad and clear between runs
GL_CORE(void, glTexCoord2f, (GLfloat s, GLfloat t))
GL_CORE(void, glClear, (GLbitfield mask))

GLU_ENTRY(GLint, gluBuild2DMipmaps,
          (GLenum target, GLint components, GLint width, GLint height, GLenum format, GLenum type,
           const void* data))
GLU_ENTRY(void, gluLookAt,
          (GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
           GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ))

GL_EXT(void, glActiveTextureARB, (GLenum texture))
GL_EXT(void, glMultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t))

#undef GL_CORE
#undef GLU_ENTRY
#undef GL_EXT
