// The renderer's process-wide tuning settings, read once from the
// environment ("vesk" followed by the value name, e.g. vesk_Vsync).
#ifndef MODULES_GFXSUPPORT_RENDER_CONFIG_H_
#define MODULES_GFXSUPPORT_RENDER_CONFIG_H_

#include <cstdint>

// Registry-style reader over the environment: the key path is not used.
class KRegistry {
 public:
  explicit KRegistry(const char* keyPath);

  // Each returns 0; an absent variable leaves the target as it is. The text
  // goes through atoi, then is truncated (8-bit), kept (int) or
  // sign-extended (unsigned 64-bit).
  long QueryValue(const char* valueName, int8_t* out);
  long QueryValue(const char* valueName, int* out);
  long QueryValue(const char* valueName, uint64_t* out);
};

class RenderConfig {
 public:
  // Defaults, then every variable in field order.
  RenderConfig();
  ~RenderConfig();

  void Init() {}
  void Final() {}
  void Trace() {}
  bool SupportMultiMonitor() const { return true; }
  bool UseDriverVsync() const { return false; }

  bool PassiveClear = false;
  int8_t Vsync = 2;
  int VsyncLatency = 2500;
  int VsyncOffset = 0;
  int VsyncCriticalRegion = 10;
  int Flush = 1;
  int8_t ShowDirty = 0;
  uint64_t DirtyWidth = 2;
  uint64_t FrameControl = 2;
  uint64_t FPS = 0;
  uint64_t ClearType = 2;
  int8_t CPUBound = 0;
  int8_t AutoRecoverVRAM = 1;
  uint64_t LimitedVRAM = 0;
  uint64_t VendorId = 0;
  uint64_t DeviceId = 0;
  int8_t SpyPyStack = 0;
};

// Constructed by static initialisation in the deliverable that links it.
extern RenderConfig g_Config;

#endif  // MODULES_GFXSUPPORT_RENDER_CONFIG_H_
