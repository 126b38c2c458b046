// Interpolators whose value is computed from other interpolators at every
// GetValue: a function sampled at a time another one gives, a linear map, a
// cubic polynomial and a key table. Each holds a reference on its operands
// and passes evaluation and the time controls on to them.
#ifndef VESK_INTERPOLATOR_TRANSFORMS_H_
#define VESK_INTERPOLATOR_TRANSFORMS_H_

#include "vesk/interpolator/interpolator_base.h"
#include "vesk/interpolator/keyframe_values.h"

// The function sampled at the input's value taken as seconds on the
// function's own time line (negative inputs sample time 0).
class VESK_INTERPOLATOR_API FunctionTransform : public InterpolatorBase {
 public:
  FunctionTransform(IInterpolator& function, IInterpolator& input);
  ~FunctionTransform() override;

  bool CalValue(unsigned long ms, bool animate) override;
  float GetValue() override;
  void OnActived(unsigned long ms) override;
  void Stop() override;
  void Start() override;
  void Pause() override;
  bool IsStable() override;

 private:
  IInterpolator* m_pFunction;
  IInterpolator* m_pInput;
};

// The operations every one-source transform passes to its source.
class VESK_INTERPOLATOR_API SourceTransform : public InterpolatorBase {
 public:
  bool CalValue(unsigned long ms, bool animate) override;
  void OnActived(unsigned long ms) override;
  void Stop() override;
  void Start() override;
  void Pause() override;
  bool IsStable() override;

 protected:
  explicit SourceTransform(IInterpolator& source);
  ~SourceTransform() override;
  float SourceValue() { return m_pSource->GetValue(); }
  // The source's Reset, then this one's Ready.
  void ResetWithSource();

  IInterpolator* m_pSource;
};

// scale * source + offset
class VESK_INTERPOLATOR_API LinearTransform : public SourceTransform {
 public:
  LinearTransform(IInterpolator& source, float scale, float offset);
  ~LinearTransform() override;
  float GetValue() override;
  void Reset() override;

 private:
  float m_fScale;
  float m_fOffset;
};

// c0 + c1 v + c2 v^2 + c3 v^3 of the source value v.
class VESK_INTERPOLATOR_API PolynomialTransform : public SourceTransform {
 public:
  PolynomialTransform(IInterpolator& source, float c0, float c1, float c2, float c3);
  ~PolynomialTransform() override;
  float GetValue() override;
  void Reset() override;

 private:
  float m_fC0, m_fC1, m_fC2, m_fC3;
};

// The source value looked up in a private copy of a key table.
class VESK_INTERPOLATOR_API KeyframeTransform : public SourceTransform {
 public:
  KeyframeTransform(IInterpolator& source, KeyframeValues& keys);
  ~KeyframeTransform() override;
  float GetValue() override;

 private:
  KeyframeValues m_Keys;
};

#endif  // VESK_INTERPOLATOR_TRANSFORMS_H_
