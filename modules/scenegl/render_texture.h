// The texture base of targets that are drawn into: the backend binds its
// native texture as the render target and reads it back.
#ifndef MODULES_SCENEGL_RENDER_TEXTURE_H_
#define MODULES_SCENEGL_RENDER_TEXTURE_H_

#include "modules/scenegl/texture.h"

class CRenderTexture : public CTexture {
 public:
  // Registers nothing: the base of concrete render textures.
  CRenderTexture(CRender* render, int n) : CTexture(render, n) {}
};

#endif  // MODULES_SCENEGL_RENDER_TEXTURE_H_
