/* Forced into every translation unit of the web build (-include).
   Emscripten's legacy GL emulation has no GL_POLYGON in immediate mode (it
   throws "unsupported immediate mode 9" at the first frame). An OpenGL
   polygon is convex by definition, so a triangle fan over the same vertices
   covers the same pixels. The desktop builds never see this header. */
#ifndef VEMRA_POLYGON_AS_FAN_H
#define VEMRA_POLYGON_AS_FAN_H
#include <GL/gl.h>
#undef GL_POLYGON
#define GL_POLYGON GL_TRIANGLE_FAN
#endif
