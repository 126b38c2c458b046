// The mesh base as the backend's frame end reaches it: textures applied by
// sampler name, forgotten again at the end of each frame.
#ifndef MODULES_SCENEGL_MESH_H_
#define MODULES_SCENEGL_MESH_H_

#include <map>
#include <string>
#include <utility>

#include "modules/scenegl/hwresource.h"
#include "modules/scenegl/render.h"

class CMesh : public IHWResource {
 public:
  typedef std::map<std::string, std::pair<int, CTexture*>> TextureMap;

  // Registers nothing: the base of concrete meshes, which register.
  CMesh(IRender* render, int n) : IHWResource(render, n) {}

  virtual bool Render(ARGB) { return false; }
  virtual void ApplyTexture(const char* name, int slot, CTexture* texture) {
    m_textures[name ? name : ""] = std::make_pair(slot, texture);
  }
  virtual void ResetTextures() { m_textures.clear(); }
  virtual const TextureMap* GetTextureMap() { return &m_textures; }

 protected:
  TextureMap m_textures;
};

#endif  // MODULES_SCENEGL_MESH_H_
