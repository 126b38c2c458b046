// The library's plain entry points, exported under unadorned names.
#ifndef VESK_INTERPOLATOR_ENTRY_POINTS_H_
#define VESK_INTERPOLATOR_ENTRY_POINTS_H_

#include "modules/gfxsupport/callback_buffer.h"
#include "modules/gfxsupport/frame_sink.h"
#include "vesk/interpolator/export.h"
#include "vesk/interpolator/interpolator.h"

class NullInterpolator;
class QuaternionTargetInterpolator;
class QuaternionVelocityInterpolator;

// Each factory returns a new object with one reference, owned by the caller.
extern "C" {
VESK_INTERPOLATOR_API IInterpolator* CreateNullInterpolator();
VESK_INTERPOLATOR_API IInterpolator* CreateEndlessInterpolator();
// from and to are four floats x, y, z, w each; null means the identity.
VESK_INTERPOLATOR_API QuaternionTargetInterpolator* CreateQuaternionTargetInterpolator(const float* from,
                                                                                        const float* to,
                                                                                        float seconds);
VESK_INTERPOLATOR_API QuaternionVelocityInterpolator* CreateQuaternionVelocityInterpolator(float x, float y,
                                                                                            float z);
// The sink and the buffer may be null; each takes its own reference.
VESK_INTERPOLATOR_API IInterpolator* CreateMovieInterpolator(vesk::IAllocator* sink);
VESK_INTERPOLATOR_API IInterpolator* CreateCallbackBufferInterpolator(ICallbackBuffer* buffer);
// Borrowed: never released by the caller.
VESK_INTERPOLATOR_API IInterpolatorManager* GetDefaultInterpolatorManager();
// Does nothing for null.
VESK_INTERPOLATOR_API void NullInterpolator_SetValue(NullInterpolator* interpolator, float value);
}

#endif  // VESK_INTERPOLATOR_ENTRY_POINTS_H_
