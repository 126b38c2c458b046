// What the interpolator module adds to the library: the manager Python
// creates, which hands its interpolators to the default manager when it
// goes, and the interface capsule the renderer module reads.
#ifndef VESK_INTERPOLATOR_PY_INTERPOLATOR_H_
#define VESK_INTERPOLATOR_PY_INTERPOLATOR_H_

#include <Python.h>

#include <set>

#include "modules/gfxsupport/callback_buffer.h"
#include "modules/gfxsupport/frame_sink.h"
#include "modules/gfxsupport/vecmath.h"
#include "vesk/interpolator/anim_values.h"
#include "vesk/interpolator/interpolator_base.h"
#include "vesk/interpolator/interpolator_manager.h"
#include "vesk/interpolator/keyframe_values.h"
#include "vesk/interpolator/linear_interpolator.h"
#include "vesk/interpolator/quaternion_interpolators.h"
#include "vesk/interpolator/simple_interpolators.h"
#include "vesk/interpolator/target_interpolator.h"
#include "vesk/interpolator/transforms.h"

namespace py_interpolator {

// A manager made by Python. It knows the interpolators waiting in it and
// those Python gave it, so that deleting it leaves none of them behind with
// a dangling manager: they move to the default manager first.
class PythonManager : public InterpolatorManager {
 public:
  PythonManager() = default;
  ~PythonManager() override;

  void Active(unsigned long ms) override;
  void AddToActiveList(IInterpolator* interpolator) override;
  bool RemoveFromActiveList(IInterpolator* interpolator) override;
  // Holds one reference until the manager goes.
  void AddUser(IInterpolator* interpolator);

 private:
  std::set<IInterpolator*> m_setWaiting;  // mirrors the base's set
  std::set<IInterpolator*> m_setUsers;    // one reference each
};

// The interpolator's manager call; a manager made by Python remembers it.
IInterpolatorManager* SetManager(IInterpolator* interpolator, IInterpolatorManager* manager);

// An "IInterpolator" capsule without a reference or a destructor.
PyObject* InterfaceCapsule(InterpolatorBase* interpolator);

}  // namespace py_interpolator

#endif  // VESK_INTERPOLATOR_PY_INTERPOLATOR_H_
