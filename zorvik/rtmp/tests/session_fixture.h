// A session made and released by RAII for tests.
#ifndef ZORVIK_RTMP_TESTS_SESSION_FIXTURE_H_
#define ZORVIK_RTMP_TESTS_SESSION_FIXTURE_H_

#include <memory>

#include "zorvik/rtmp/rtmp.h"

namespace zorvik_rtmp_test {

struct SessionDeleter {
  void operator()(RTMP* r) const {
    RTMP_Close(r);
    RTMP_Free(r);
  }
};
using Session = std::unique_ptr<RTMP, SessionDeleter>;

inline Session NewSession() {
  Session s(RTMP_Alloc());
  RTMP_Init(s.get());
  return s;
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_SESSION_FIXTURE_H_
