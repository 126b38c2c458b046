// Media component library double: the factory is an opaque object the
// transcoder double receives; creation fails when VX_DOUBLE_FACTORY_FAIL is set.
#include <cstdlib>
#include <new>

#include "testing/vxmshell/double_trace.h"
#include "vx_utility/logging.h"

namespace {

struct FactoryDouble {
  int serial;
};

int g_serial = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool SetLogSink(vx_utility::LogSink* sink) {
  vxm_double::Trace("recmux_mc SetLogSink %s", sink ? "logger" : "null");
  return sink != nullptr;
}

__attribute__((visibility("default"))) bool CreateMediaComponentFactory(void** out) {
  if (getenv("VX_DOUBLE_FACTORY_FAIL")) {
    *out = nullptr;
    return false;
  }
  auto* factory = new (std::nothrow) FactoryDouble{++g_serial};
  vxm_double::Trace("CreateMediaComponentFactory %d", factory->serial);
  *out = factory;
  return true;
}

__attribute__((visibility("default"))) bool ReleaseMediaComponentFactory(void* factory) {
  auto* object = static_cast<FactoryDouble*>(factory);
  vxm_double::Trace("ReleaseMediaComponentFactory %d", object ? object->serial : 0);
  delete object;
  return true;
}

}  // extern "C"
