// Interpolators without a curve of their own: the sine of a running phase,
// random values, a value set from outside, an endless counter, and the
// followers of a frame sink and of a callback buffer.
#ifndef VESK_INTERPOLATOR_SIMPLE_INTERPOLATORS_H_
#define VESK_INTERPOLATOR_SIMPLE_INTERPOLATORS_H_

#include "modules/gfxsupport/callback_buffer.h"
#include "modules/gfxsupport/frame_sink.h"
#include "vesk/interpolator/interpolator_base.h"

// sin(2 pi phase), the phase (in turns) running linearly over the duration.
class VESK_INTERPOLATOR_API SinInterpolator : public InterpolatorBase {
 public:
  SinInterpolator(float seconds, float phaseFrom, float phaseTo, bool loop);
  ~SinInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;

 private:
  bool m_bLoop;
  float m_fPhaseFrom;
  float m_fPhaseTo;
};

// A new value in [0, 1) at every evaluation.
class VESK_INTERPOLATOR_API RandomInterpolator : public InterpolatorBase {
 public:
  RandomInterpolator();
  ~RandomInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;
  void Stop() override;
  void Start() override;
  void Pause() override;
};

// A value that changes only when set; always stable.
class VESK_INTERPOLATOR_API NullInterpolator : public InterpolatorBase {
 public:
  NullInterpolator();
  ~NullInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;
  bool IsStable() override;
  void Stop() override;
  void Start() override;
  void Pause() override;
  // Stores the value and wakes the renderers.
  virtual void SetValue(float value);
};

// Grows by 1 at every evaluation and is never stable.
class VESK_INTERPOLATOR_API EndlessInterpolator : public InterpolatorBase {
 public:
  EndlessInterpolator();
  ~EndlessInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;
  bool IsStable() override;
};

// Follows the frame number of a frame sink, holding a reference on it.
class VESK_INTERPOLATOR_API MovieInterpolator : public InterpolatorBase {
 public:
  explicit MovieInterpolator(vesk::IAllocator* sink);
  ~MovieInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;
  // Unstable once after each new frame, and while the sink's status is 2.
  bool IsStable() override;
  void Stop() override;
  void Start() override;
  void Pause() override;

  vesk::IAllocator* m_pAllocator;
  int m_nFrameNumber = 0;
};

// Counts the new-content answers of a callback buffer, holding a reference.
class VESK_INTERPOLATOR_API CallbackBufferInterpolator : public InterpolatorBase {
 public:
  explicit CallbackBufferInterpolator(ICallbackBuffer* buffer);
  ~CallbackBufferInterpolator() override;
  bool CalValue(unsigned long ms, bool animate) override;
  void Stop() override;
  void Start() override;
  void Pause() override;

 private:
  ICallbackBuffer* m_pBuffer;
};

#endif  // VESK_INTERPOLATOR_SIMPLE_INTERPOLATORS_H_
