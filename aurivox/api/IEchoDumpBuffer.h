#ifndef AURIVOX_API_IECHODUMPBUFFER_H_
#define AURIVOX_API_IECHODUMPBUFFER_H_

// Dump buffers that a processing instance asks its owner for when it copies
// its echo-dump rings out. Called by slot across the library boundary: the
// order of the four operations is the contract, and there is no destructor
// slot (the instance never owns the object).
class IEchoDumpBuffer {
 public:
  // Each returns a writable buffer of at least `size` bytes, or null when
  // none can be provided; the instance then skips that stream.
  virtual void* GetFarEnd(int size) = 0;
  virtual void* GetNearEnd(int size) = 0;
  virtual void* GetResult(int size) = 0;
  virtual void* GetDelay(int size) = 0;

 protected:
  ~IEchoDumpBuffer() = default;
};

#endif  // AURIVOX_API_IECHODUMPBUFFER_H_
