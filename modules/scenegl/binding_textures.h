// What the generated texture entries need beyond the texture headers: the
// classes they bind and the byte type the movie-frame and render-target
// read-back records point at.
#ifndef MODULES_SCENEGL_BINDING_TEXTURES_H_
#define MODULES_SCENEGL_BINDING_TEXTURES_H_

#include "modules/scenegl/texture.h"
#include "modules/scenegl/texture_atlas.h"
#include "modules/scenegl/texture_buffer.h"
#include "modules/scenegl/texture_cell.h"
#include "modules/scenegl/texture_movie.h"
#include "modules/scenegl/texture_shared.h"

typedef unsigned char byte;

#endif  // MODULES_SCENEGL_BINDING_TEXTURES_H_
