// The library's entry points.
#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/api/IAudioAutoVolumeAdjuster.h"

extern "C" __attribute__((visibility("default"))) IAudioAutoVolumeAdjuster* fnGetAurivoxInstance() {
  auto* instance = new aurivox::AudioAdjusterLinux();
  instance->ClearCaptureDevice();
  return instance;
}

extern "C" __attribute__((visibility("default"))) void fnDeleteAurivoxInstance(IAudioAutoVolumeAdjuster* instance) {
  if (!instance) return;
  if (auto* own = dynamic_cast<aurivox::AudioAdjusterLinux*>(instance)) delete own;
}
