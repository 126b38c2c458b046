// What the render-target and file texture entries need beyond the texture
// headers: the byte type their read-back records point at.
#ifndef MODULES_SCENEGL_BINDING_TEXTURES_TWO_H_
#define MODULES_SCENEGL_BINDING_TEXTURES_TWO_H_

typedef unsigned char byte;

#endif  // MODULES_SCENEGL_BINDING_TEXTURES_TWO_H_
