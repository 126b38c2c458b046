// AMF numbers the client keeps as integers. Converting a double outside the
// target's range (or not a number) is undefined, and a server may send any
// number, so each one is checked first.
#ifndef ZORVIK_RTMP_AMF_INT_H_
#define ZORVIK_RTMP_AMF_INT_H_

#include <climits>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik::rtmp {

// False, with a log line naming `what`, when `value` has no int of its own.
inline bool AmfNumberToInt(double value, const char* what, int* out) {
  // Written so that NaN fails too; both bounds are exact doubles.
  if (!(value >= static_cast<double>(INT_MIN) && value <= static_cast<double>(INT_MAX))) {
    dprintf("[RTMP] %s %g out of range, refused\n", what, value);
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_AMF_INT_H_
