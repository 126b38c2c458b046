#include "vesk/interpolator/entry_points.h"

#include "vesk/interpolator/quaternion_interpolators.h"
#include "vesk/interpolator/simple_interpolators.h"

namespace {

quat QuatOrIdentity(const float* q) { return q ? quat(q[0], q[1], q[2], q[3]) : quat(); }

}  // namespace

IInterpolator* CreateNullInterpolator() { return new NullInterpolator; }

IInterpolator* CreateEndlessInterpolator() { return new EndlessInterpolator; }

QuaternionTargetInterpolator* CreateQuaternionTargetInterpolator(const float* from, const float* to,
                                                                 float seconds) {
  return new QuaternionTargetInterpolator(seconds, QuatOrIdentity(from), QuatOrIdentity(to));
}

QuaternionVelocityInterpolator* CreateQuaternionVelocityInterpolator(float x, float y, float z) {
  return new QuaternionVelocityInterpolator(x, y, z);
}

IInterpolator* CreateMovieInterpolator(vesk::IAllocator* sink) { return new MovieInterpolator(sink); }

IInterpolator* CreateCallbackBufferInterpolator(ICallbackBuffer* buffer) {
  return new CallbackBufferInterpolator(buffer);
}

IInterpolatorManager* GetDefaultInterpolatorManager() { return InterpolatorBase::GetDefaultManager(); }

void NullInterpolator_SetValue(NullInterpolator* interpolator, float value) {
  if (interpolator) interpolator->SetValue(value);
}
