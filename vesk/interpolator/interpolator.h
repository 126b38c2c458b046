// The animated-value interface and the manager interface, called by slot
// from the renderer and the Python binding.
#ifndef VESK_INTERPOLATOR_INTERPOLATOR_H_
#define VESK_INTERPOLATOR_INTERPOLATOR_H_

class IInterpolatorManager;

// Reference counted; destroyed by the Release that brings the count to 0.
// Times are milliseconds on the renderer's clock.
class IInterpolator {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // True when the value may have changed; with animate false the time-driven
  // kinds jump to their final state.
  virtual bool CalValue(unsigned long ms, bool animate) = 0;
  virtual float GetValue() = 0;
  virtual void OnActived(unsigned long ms) = 0;
  // Asks the manager for activation at the next commit.
  virtual void Ready() = 0;
  virtual void Reset() = 0;
  virtual void Stop() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual bool IsStable() = 0;
  // Null selects the default manager; returns the previous one.
  virtual IInterpolatorManager* SetManager(IInterpolatorManager* manager) = 0;
  virtual IInterpolatorManager* GetManager() = 0;

 protected:
  ~IInterpolator() = default;
};

class IInterpolatorManager {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Starts every waiting interpolator with this time and empties the set.
  virtual void Active(unsigned long ms) = 0;
  virtual void AddToActiveList(IInterpolator* interpolator) = 0;
  virtual bool RemoveFromActiveList(IInterpolator* interpolator) = 0;
  // Events are KEvent objects passed untyped; not owned.
  virtual void AddRenderEvent(void* event) = 0;
  virtual void RemoveRenderEvent(void* event) = 0;
  // Sets every registered event, waking the render threads.
  virtual void UnlockRenderEvent() = 0;

 protected:
  ~IInterpolatorManager() = default;
};

#endif  // VESK_INTERPOLATOR_INTERPOLATOR_H_
