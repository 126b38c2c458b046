#include "vesk/interpolator/py_interpolator.h"

namespace py_interpolator {

PythonManager::~PythonManager() {
  IPAutoLock lock;
  IInterpolatorManager* fallback = InterpolatorBase::GetDefaultManager();
  std::set<IInterpolator*> users;
  users.swap(m_setUsers);
  // Changing the manager also moves a waiting interpolator along.
  for (IInterpolator* p : users) {
    if (p->GetManager() == this) p->SetManager(fallback);
    p->Release();
  }
  // Waiting interpolators of other managers: added there before they are
  // taken out here, so no count reaches zero on the way.
  std::set<IInterpolator*> waiting(m_setWaiting);
  for (IInterpolator* p : waiting) {
    fallback->AddToActiveList(p);
    RemoveFromActiveList(p);
  }
}

void PythonManager::Active(unsigned long ms) {
  IPAutoLock lock;
  m_setWaiting.clear();
  InterpolatorManager::Active(ms);
}

void PythonManager::AddToActiveList(IInterpolator* interpolator) {
  IPAutoLock lock;
  InterpolatorManager::AddToActiveList(interpolator);
  if (interpolator) m_setWaiting.insert(interpolator);
}

bool PythonManager::RemoveFromActiveList(IInterpolator* interpolator) {
  IPAutoLock lock;
  m_setWaiting.erase(interpolator);
  return InterpolatorManager::RemoveFromActiveList(interpolator);
}

void PythonManager::AddUser(IInterpolator* interpolator) {
  IPAutoLock lock;
  if (interpolator && m_setUsers.insert(interpolator).second) interpolator->AddRef();
}

IInterpolatorManager* SetManager(IInterpolator* interpolator, IInterpolatorManager* manager) {
  IInterpolatorManager* previous = interpolator->SetManager(manager);
  if (auto* own = dynamic_cast<PythonManager*>(manager)) own->AddUser(interpolator);
  return previous;
}

PyObject* InterfaceCapsule(InterpolatorBase* interpolator) {
  IInterpolator* face = interpolator->GetInterface();
  return PyCapsule_New(face, "IInterpolator", nullptr);
}

}  // namespace py_interpolator
