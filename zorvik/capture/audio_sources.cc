// Until the device capturer exists the factories find no device, so the hub
// runs video-only.
#include <mutex>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_source_override.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

std::mutex g_overrideLock;
AudioSourceFactory g_overrideFactory = nullptr;
void* g_overrideContext = nullptr;

IAudioCapturer* FromOverride(EAudSource source, const wchar_t* nameOrId, bool byId) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  return g_overrideFactory ? g_overrideFactory(g_overrideContext, source, nameOrId, byId) : nullptr;
}

}  // namespace

void SetAudioSourceOverride(AudioSourceFactory factory, void* context) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  g_overrideFactory = factory;
  g_overrideContext = context;
}

IAudioCapturer* CreateAudioCap(EAudSource source, wchar_t* name) {
  if (IAudioCapturer* cap = FromOverride(source, name, false)) return cap;
  dprintf("[CreateAudioCap] no audio capture device on this build (Source:%d)\n", static_cast<int>(source));
  return nullptr;
}

IAudioCapturer* CreateAudioCapWithID(EAudSource source, wchar_t* uniqueId) {
  if (source == EAudSource_Mixed) source = EAudSource_Any;
  if (IAudioCapturer* cap = FromOverride(source, uniqueId, true)) return cap;
  dprintf("[CreateAudioCapWithID] no audio capture device on this build (Source:%d)\n", static_cast<int>(source));
  return nullptr;
}

}  // namespace zorvik

bool IsYornAudioDeviceReady() { return false; }
