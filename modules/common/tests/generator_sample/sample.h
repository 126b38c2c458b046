// Native declarations of the generator's sample.
#ifndef MODULES_COMMON_TESTS_GENERATOR_SAMPLE_SAMPLE_H_
#define MODULES_COMMON_TESTS_GENERATOR_SAMPLE_SAMPLE_H_

#include "modules/common/py_compat.h"

typedef unsigned long DWORD;
enum Speed { kSlow, kFast };

class KClock {
 public:
  KClock() = default;
  virtual ~KClock() = default;
  double Step(double dt = 0.01) { return now += dt; }
  bool Start(Speed s) { return s == kFast; }
  double now = 0.0;
};

class KTimer : public KClock {
 public:
  DWORD Ticks() const { return 3; }
};

namespace vesk {
class IAllocator {
 public:
  virtual int Size() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~IAllocator() = default;
};
}  // namespace vesk

int Run(DWORD timeout);
vesk::IAllocator* DefaultAllocator();
const wchar_t* Title();
void Quad(float (&q)[4]);

#endif  // MODULES_COMMON_TESTS_GENERATOR_SAMPLE_SAMPLE_H_
