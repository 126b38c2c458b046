#include "aurivox/platform/vxapm/vxapm_entry.h"

#include <new>

#include "aurivox/platform/vxapm/apm_module.h"

IApmProcessing* CreateAudioProcessing() {
  auto* module = new (std::nothrow) vxapm::ApmModule();
  if (module && !module->ready()) {
    module->Release();
    return nullptr;
  }
  return module;
}
