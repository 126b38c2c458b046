// The resource entries of the renderer module whose Python form differs
// from the native call: constructors on the renderer's backend, the
// quaternion out-parameters and the check of a resource's renderer.
#ifndef MODULES_SCENEGL_BINDING_RESOURCES_H_
#define MODULES_SCENEGL_BINDING_RESOURCES_H_

#include "modules/gfxsupport/vecmath.h"
#include "modules/common/call_gate.h"
#include "modules/scenegl/transforms.h"

class CRender;

namespace scenegl_binding {

// A call on |resource| through its renderer's gate, held until the entry
// returns; empty, with one line naming the entry, when the resource outlived
// the renderer that made it or that renderer is going.
CallGate::Hold LiveCall(const IHWResource* resource, const char* entry);

// From (x0, y0, z0, w0) to (x1, y1, z1, w1) over |seconds|.
CQuaternionTargetTransform* NewTargetTransform(CRender* render, float seconds, float x0, float y0, float z0,
                                               float w0, float x1, float y1, float z1, float w1);
CQuaternionVelocityTransform* NewVelocityTransform(CRender* render, float x, float y, float z);
// The current orientation into |out|, which stays as it is while the
// transform has no interpolator.
void GetTargetValue(CQuaternionTargetTransform* transform, quat& out);
void GetVelocityValue(CQuaternionVelocityTransform* transform, quat& out);

}  // namespace scenegl_binding

#endif  // MODULES_SCENEGL_BINDING_RESOURCES_H_
