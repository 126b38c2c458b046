// What the meeting shell's test doubles record: one line per call, appended
// to the file named by VX_DOUBLE_TRACE, so the order across libraries holds.
#ifndef TESTING_VXMSHELL_DOUBLE_TRACE_H_
#define TESTING_VXMSHELL_DOUBLE_TRACE_H_

#include <cstdlib>
#include <string>

#include "vxrtc/api/video_device.h"

namespace vxm_double {

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether the calling thread holds the interpreter lock (the interpreter is
// looked up at run time; false without one).
bool HoldsInterpreterLock();
inline int EnvInt(const char* name, int fallback) {
  const char* text = getenv(name);
  return text && *text ? atoi(text) : fallback;
}

// The device double's video factory, as the session double drives it; the
// shell sees it as the device layer's video factory.
class DoubleVideoFactory : public vxrtc::VideoFactory {
 public:
  // Renders one frame of |stream| on a new thread and waits for it.
  virtual void RenderOnThreadAndWait(const char* stream) = 0;
};

}  // namespace vxm_double

#endif  // TESTING_VXMSHELL_DOUBLE_TRACE_H_
