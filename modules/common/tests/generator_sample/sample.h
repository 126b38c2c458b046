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

int Run(DWORD timeout);
const wchar_t* Title();

#endif  // MODULES_COMMON_TESTS_GENERATOR_SAMPLE_SAMPLE_H_
