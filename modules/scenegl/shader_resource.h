// Built-in shader sources: the read-only table looked up by identifier, and
// the texts of the backend's root effect and of the lighting effect. All are
// legacy desktop GLSL without a version line, so that a stage macro can be
// put in front of them.
#ifndef MODULES_SCENEGL_SHADER_RESOURCE_H_
#define MODULES_SCENEGL_SHADER_RESOURCE_H_

#include "modules/scenegl/render.h"

class CShaderResource {
 public:
  struct Entry {
    const char* id;
    const char* file;
    const char* text;
  };

  // A new zero-terminated copy of the text (the caller frees it with
  // delete[]) and its length + 1; E_FAIL for an unknown identifier, which
  // is compared without regard to case.
  HRESULT GetResource(const char* id, void** data, unsigned int* size) const;
  HRESULT GetResource(const wchar_t* id, void** data, unsigned int* size) const;

  static const Entry* Entries(int* count);
};

extern const CShaderResource g_ShaderResource;

namespace scenegl_shaders {

extern const char kRootVertex[];
extern const char kRootFragment[];
extern const char kLightPNUVertex[];
extern const char kLightPNUFragment[];
extern const char kLightPNCUVertex[];
extern const char kLightPNCUFragment[];

}  // namespace scenegl_shaders

#endif  // MODULES_SCENEGL_SHADER_RESOURCE_H_
