/*
 * Connects two orientation transforms to the quaternion interpolators that compute their values.
 * The methods cast the shared m_pInterpolator to the kind they need and do nothing when it is null
 * or of another kind, so a transform without a fitting interpolator can still be called. The query
 * methods wrap the result as a Python tuple.
 */
#include "modules/scenegl/transforms.h"

#include "modules/common/py_compat.h"
#include "modules/scenegl/render.h"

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

namespace {

// Variadic arguments travel as doubles, which is what the f format reads. The tuple is a new
// reference owned by the caller.
PyObject* Quaternion(const float (&q)[4]) {
  return Py_BuildValue("(ffff)", static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[2]),
                       static_cast<double>(q[3]));
}

}  // namespace

void CQuaternionTargetTransform::ResetTarget(float seconds, float x, float y, float z, float w) {
  // The two-argument constructor leaves the interpolator null and a subclass may set another kind,
  // hence the checked cast. The clock is read at the call, so the animation is timed from this
  // moment.
  if (auto* q = dynamic_cast<QuaternionTargetInterpolator*>(m_pInterpolator))
    q->ResetTarget(static_cast<float>(IRender::GetTime()), seconds, x, y, z, w);
}

void CQuaternionTargetTransform::AssignTarget(float seconds, float x, float y, float z, float w) {
  if (auto* q = dynamic_cast<QuaternionTargetInterpolator*>(m_pInterpolator))
    q->AssignTarget(static_cast<float>(IRender::GetTime()), seconds, x, y, z, w);
}

PyObject* CQuaternionTargetTransform::QueryValue() {
  // Starts as the identity rotation because GetValue may leave the array untouched; the caller
  // then gets (0, 0, 0, 1) and not stray memory.
  float q[4] = {0, 0, 0, 1};
  GetValue(q);
  return Quaternion(q);
}

PyObject* CQuaternionTargetTransform::FinalValue() {
  // The identity is again the answer when the cast fails.
  float q[4] = {0, 0, 0, 1};
  if (auto* t = dynamic_cast<QuaternionTargetInterpolator*>(m_pInterpolator)) t->GetFinalValue(q);
  return Quaternion(q);
}

void CQuaternionVelocityTransform::Reset(float x, float y, float z) {
  if (auto* q = dynamic_cast<QuaternionVelocityInterpolator*>(m_pInterpolator)) q->Reset(x, y, z);
}

void CQuaternionVelocityTransform::Identity() {
  if (auto* q = dynamic_cast<QuaternionVelocityInterpolator*>(m_pInterpolator)) q->Identity();
}

PyObject* CQuaternionVelocityTransform::QueryValue() {
  float q[4] = {0, 0, 0, 1};
  GetValue(q);
  return Quaternion(q);
}
