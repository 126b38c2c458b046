#include "modules/scenegl/transforms.h"

#include "vesk/interpolator/entry_points.h"
#include "vesk/interpolator/quaternion_interpolators.h"

// The interpolator a transform holds is the kind its constructor made, or
// one a subclass set; only the quaternion kinds answer GetValue.
CQuaternionTargetTransform::CQuaternionTargetTransform(IRender* render, float seconds, const float (&from)[4],
                                                       const float (&to)[4])
    : IHWResource(render, 0) {
  m_pInterpolator = CreateQuaternionTargetInterpolator(from, to, seconds);
}

void CQuaternionTargetTransform::GetValue(float (&out)[4]) {
  if (auto* q = dynamic_cast<QuaternionTargetInterpolator*>(m_pInterpolator)) q->GetValue(out);
}

CQuaternionVelocityTransform::CQuaternionVelocityTransform(IRender* render, float x, float y, float z)
    : IHWResource(render, 0) {
  m_pInterpolator = CreateQuaternionVelocityInterpolator(x, y, z);
}

void CQuaternionVelocityTransform::GetValue(float (&out)[4]) {
  if (auto* q = dynamic_cast<QuaternionVelocityInterpolator*>(m_pInterpolator)) q->GetValue(out);
}
