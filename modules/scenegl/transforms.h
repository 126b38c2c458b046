// Orientation transforms as the recorders see them: resources that are never
// registered, each exposing the interpolator that drives it.
#ifndef MODULES_SCENEGL_TRANSFORMS_H_
#define MODULES_SCENEGL_TRANSFORMS_H_

#include "modules/scenegl/hwresource.h"

class IInterpolator;

// Second base of the transforms; holds one reference on its interpolator.
class IInterpolatorTransform {
 public:
  IInterpolator* GetInterpolator() const { return m_pInterpolator; }

 protected:
  IInterpolatorTransform() = default;
  ~IInterpolatorTransform();

  IInterpolator* m_pInterpolator = nullptr;
};

class CQuaternionTargetTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CQuaternionTargetTransform(IRender* render, int n) : IHWResource(render, n) {}
  // Turns from |from| to |to| (x, y, z, w each) over |seconds|.
  CQuaternionTargetTransform(IRender* render, float seconds, const float (&from)[4], const float (&to)[4]);
  bool HasResource() override { return false; }
  // The current orientation (x, y, z, w); untouched without an interpolator.
  void GetValue(float (&out)[4]);
};

class CQuaternionVelocityTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CQuaternionVelocityTransform(IRender* render, int n) : IHWResource(render, n) {}
  // Turns at (x, y, z) radians per second.
  CQuaternionVelocityTransform(IRender* render, float x, float y, float z);
  bool HasResource() override { return false; }
  void GetValue(float (&out)[4]);
};

class CVRTransform : public IHWResource, public IInterpolatorTransform {
 public:
  CVRTransform(IRender* render, int n) : IHWResource(render, n) {}
  bool HasResource() override { return false; }
};

#endif  // MODULES_SCENEGL_TRANSFORMS_H_
