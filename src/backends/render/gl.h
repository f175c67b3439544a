#pragma once
// The OpenGL core API, linked directly from the vendor-neutral library.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
