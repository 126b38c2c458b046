#include "modules/gfxsupport/render_config.h"

#include <cstdlib>
#include <string>

namespace {

// The variable's text as atoi reads it; false when the variable is absent.
bool ReadVariable(const char* valueName, int* value) {
  std::string name = std::string("vesk") + valueName;
  const char* text = std::getenv(name.c_str());
  if (!text) return false;
  *value = std::atoi(text);
  return true;
}

}  // namespace

KRegistry::KRegistry(const char*) {}

long KRegistry::QueryValue(const char* valueName, int8_t* out) {
  int v;
  if (ReadVariable(valueName, &v)) *out = static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
  return 0;
}

long KRegistry::QueryValue(const char* valueName, int* out) {
  int v;
  if (ReadVariable(valueName, &v)) *out = v;
  return 0;
}

long KRegistry::QueryValue(const char* valueName, uint64_t* out) {
  int v;
  if (ReadVariable(valueName, &v)) *out = static_cast<uint64_t>(static_cast<int64_t>(v));
  return 0;
}

RenderConfig::RenderConfig() {
  KRegistry reg("Software\\Velmora\\Vesk");
  reg.QueryValue("_Vsync", &Vsync);
  reg.QueryValue("_VsyncLatency", &VsyncLatency);
  reg.QueryValue("_VsyncOffset", &VsyncOffset);
  reg.QueryValue("_VsyncCriticalRegion", &VsyncCriticalRegion);
  reg.QueryValue("_Flush", &Flush);
  reg.QueryValue("_ShowDirty", &ShowDirty);
  reg.QueryValue("_DirtyWidth", &DirtyWidth);
  reg.QueryValue("_FrameControl", &FrameControl);
  reg.QueryValue("_FPS", &FPS);
  reg.QueryValue("_ClearType", &ClearType);
  reg.QueryValue("_CPUBound", &CPUBound);
  reg.QueryValue("_AutoRecoverVRAM", &AutoRecoverVRAM);
  reg.QueryValue("_LimitedVRAM", &LimitedVRAM);
  reg.QueryValue("_SpyPyStack", &SpyPyStack);
}

RenderConfig::~RenderConfig() { Final(); }

RenderConfig g_Config;
