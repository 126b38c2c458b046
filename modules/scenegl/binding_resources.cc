/*
 * Carries Python's resource calls to the renderer's backend. LiveCall admits or refuses an entry,
 * the constructors take the backend from CRender, and the value readers turn a transform's four
 * floats back into a quat.
 */
#include "modules/scenegl/binding_resources.h"

#include <cstdio>

#include "modules/scenegl/crender.h"

namespace scenegl_binding {

namespace {

template <typename Transform>
void GetValueInto(Transform* transform, quat& out) {
  // Filled from |out| first, so a transform that writes nothing gives back the same four numbers.
  float value[4] = {out.x, out.y, out.z, out.w};
  transform->GetValue(value);
  out = quat(value[0], value[1], value[2], value[3]);
}

}  // namespace

CallGate::Hold LiveCall(const IHWResource* resource, const char* entry) {
  if (!resource) return CallGate::Hold::Unguarded();
  CallGate::Hold hold = resource->EnterCall();
  // The gate is entered before the orphan check, so the renderer cannot go between the check and
  // the call.
  if (hold && !resource->IsOrphaned()) return hold;
  std::fprintf(stderr, "%s: the renderer of this resource is gone; nothing done\n", entry);
  return CallGate::Hold();
}

CQuaternionTargetTransform* NewTargetTransform(CRender* render, float seconds, float x0, float y0, float z0,
                                               float w0, float x1, float y1, float z1, float w1) {
  const float from[4] = {x0, y0, z0, w0};
  const float to[4] = {x1, y1, z1, w1};
  return new CQuaternionTargetTransform(render->GetRenderer(), seconds, from, to);
}

CQuaternionVelocityTransform* NewVelocityTransform(CRender* render, float x, float y, float z) {
  return new CQuaternionVelocityTransform(render->GetRenderer(), x, y, z);
}

void GetTargetValue(CQuaternionTargetTransform* transform, quat& out) { GetValueInto(transform, out); }

void GetVelocityValue(CQuaternionVelocityTransform* transform, quat& out) { GetValueInto(transform, out); }

}  // namespace scenegl_binding
