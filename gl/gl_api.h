// SPDX-License-Identifier: MIT
// The OpenGL 1.1, ARB multitexture and GLU types and constants that vesk uses.
// Declared here rather than taken from <GL/gl.h>: the program never links GL,
// it calls every entry point through the table in gl/binding.h.
#pragma once
#include <cstdint>

typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef unsigned int GLbitfield;
typedef unsigned char GLubyte;
typedef unsigned char GLboolean;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef void GLvoid;

constexpr GLenum GL_QUAD_STRIP = 0x0008;
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_CW = 0x0900;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_VENDOR = 0x1F00;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_REPLACE = 0x1E01;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr GLenum GL_CLAMP = 0x2900;
constexpr GLenum GL_REPEAT = 0x2901;
// OpenGL 1.2 (and GL_SGIS_texture_edge_clamp / GL_EXT_texture_edge_clamp, same value).
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
constexpr GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_ONE_MINUS_DST_ALPHA = 0x0305;
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_TEXTURE_ENV_COLOR = 0x2201;
constexpr GLenum GL_TEXTURE = 0x1702;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
// GL_ARB_texture_env_combine (the same values in GL_EXT_texture_env_combine and OpenGL 1.3).
constexpr GLenum GL_COMBINE_ARB = 0x8570;
constexpr GLenum GL_COMBINE_RGB_ARB = 0x8571;
constexpr GLenum GL_INTERPOLATE_ARB = 0x8575;
constexpr GLenum GL_CONSTANT_ARB = 0x8576;
constexpr GLenum GL_PREVIOUS_ARB = 0x8578;
constexpr GLenum GL_SOURCE0_RGB_ARB = 0x8580;
constexpr GLenum GL_SOURCE1_RGB_ARB = 0x8581;
constexpr GLenum GL_SOURCE2_RGB_ARB = 0x8582;
constexpr GLenum GL_OPERAND0_RGB_ARB = 0x8590;
constexpr GLenum GL_OPERAND1_RGB_ARB = 0x8591;
constexpr GLenum GL_OPERAND2_RGB_ARB = 0x8592;
constexpr GLenum GL_TEXTURE0_ARB = 0x84C0;
constexpr GLenum GL_TEXTURE1_ARB = 0x84C1;
