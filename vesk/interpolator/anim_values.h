// The five arithmetic combinations of two interpolators. Either operand may
// be null: a missing left one counts as the operation's identity, a missing
// right one leaves the left value.
#ifndef VESK_INTERPOLATOR_ANIM_VALUES_H_
#define VESK_INTERPOLATOR_ANIM_VALUES_H_

#include "vesk/interpolator/interpolator_base.h"

class VESK_INTERPOLATOR_API BinaryAnimValue : public InterpolatorBase {
 public:
  // Both operands are evaluated; true when either changed.
  bool CalValue(unsigned long ms, bool animate) override;
  float GetValue() override;
  void OnActived(unsigned long ms) override;
  void Stop() override;
  void Start() override;
  void Pause() override;
  // Every present operand is asked.
  bool IsStable() override;
  void Reset() override;

 protected:
  BinaryAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~BinaryAnimValue() override;
  // The accumulator before the left value, and the two combining steps.
  virtual float Identity() const = 0;
  virtual float CombineLeft(float accumulator, float left) const = 0;
  virtual float CombineRight(float accumulator, float right) const = 0;

  InterpolatorBase* m_pLeft;
  InterpolatorBase* m_pRight;
};

class VESK_INTERPOLATOR_API AddAnimValue : public BinaryAnimValue {
 public:
  AddAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~AddAnimValue() override;

 protected:
  float Identity() const override;
  float CombineLeft(float accumulator, float left) const override;
  float CombineRight(float accumulator, float right) const override;
};

class VESK_INTERPOLATOR_API SubAnimValue : public BinaryAnimValue {
 public:
  SubAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~SubAnimValue() override;

 protected:
  float Identity() const override;
  float CombineLeft(float accumulator, float left) const override;
  float CombineRight(float accumulator, float right) const override;
};

class VESK_INTERPOLATOR_API MulAnimValue : public BinaryAnimValue {
 public:
  MulAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~MulAnimValue() override;

 protected:
  float Identity() const override;
  float CombineLeft(float accumulator, float left) const override;
  float CombineRight(float accumulator, float right) const override;
};

// IEEE division: infinities, and NaN for 0 / 0.
class VESK_INTERPOLATOR_API DivAnimValue : public BinaryAnimValue {
 public:
  DivAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~DivAnimValue() override;

 protected:
  float Identity() const override;
  float CombineLeft(float accumulator, float left) const override;
  float CombineRight(float accumulator, float right) const override;
};

// The remainder takes the sign of the divisor; a remainder by 0 is NaN.
class VESK_INTERPOLATOR_API ModAnimValue : public BinaryAnimValue {
 public:
  ModAnimValue(InterpolatorBase* left, InterpolatorBase* right);
  ~ModAnimValue() override;

 protected:
  float Identity() const override;
  float CombineLeft(float accumulator, float left) const override;
  float CombineRight(float accumulator, float right) const override;
};

#endif  // VESK_INTERPOLATOR_ANIM_VALUES_H_
