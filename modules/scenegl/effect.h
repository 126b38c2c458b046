// The effect base as the recorders see it: a GPU resource that the display
// list names.
#ifndef MODULES_SCENEGL_EFFECT_H_
#define MODULES_SCENEGL_EFFECT_H_

#include "modules/scenegl/hwresource.h"

class CEffect : public IHWResource {
 public:
  // Registers nothing: the base of concrete effects, which register.
  CEffect(IRender* render, int n) : IHWResource(render, n) {}
};

#endif  // MODULES_SCENEGL_EFFECT_H_
