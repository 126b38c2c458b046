// The factories of the kernel's audio sources. A mixed source is the
// microphone and system-audio mixer; when that cannot be made (no
// microphone or no virtual device) a plain capturer serves.
#include <mutex>
#include <new>

#include "zorvik/capture/aud_mic_mixer.h"
#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_devices.h"
#include "zorvik/capture/audio_source_override.h"
#include "zorvik/capture/device_audio_capturer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"

namespace zorvik {
namespace {

std::mutex g_overrideLock;
AudioSourceFactory g_overrideFactory = nullptr;
void* g_overrideContext = nullptr;

IAudioCapturer* FromOverride(EAudSource source, const wchar_t* nameOrId, bool byId) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  return g_overrideFactory ? g_overrideFactory(g_overrideContext, source, nameOrId, byId) : nullptr;
}

// A capturer, or null (closed) when its construction failed.
IAudioCapturer* BuildCapturer(const char* caller, EAudSource source, const wchar_t* name, const wchar_t* uniqueId,
                              uint64_t startMs) {
  bool ok = false;
  CAudioCapturer* cap = new (std::nothrow) CAudioCapturer(&ok, source, name, uniqueId);
  const unsigned elapsed = static_cast<unsigned>(MonotonicMs() - startMs);
  if (!cap || !ok) {
    if (cap) cap->Close();
    dprintf("[%s] << (return NULL) (%u ms)\n", caller, elapsed);
    return nullptr;
  }
  dprintf("[%s] << (0x%p, 0x%p) (CAudioCapturer) (%u ms)\n", caller, static_cast<void*>(cap),
          static_cast<void*>(static_cast<IAudioCapturer*>(cap)), elapsed);
  return cap;
}

}  // namespace

void SetAudioSourceOverride(AudioSourceFactory factory, void* context) {
  std::lock_guard<std::mutex> lock(g_overrideLock);
  g_overrideFactory = factory;
  g_overrideContext = context;
}

IAudioCapturer* CreateAudioCap(EAudSource source, wchar_t* name) {
  const uint64_t startMs = MonotonicMs();
  dprintf("[CreateAudioCap] >> (Source:%d, Name:\"%s\")\n", static_cast<int>(source),
          name ? Utf8FromWide(name).c_str() : "(null)");
  if (IAudioCapturer* cap = FromOverride(source, name, false)) return cap;
  if (source == EAudSource_Mixed) {
    bool ok = false;
    CAudMicMixer* mixer = new (std::nothrow) CAudMicMixer(&ok, source, name, nullptr);
    if (mixer && ok) {
      dprintf("[CreateAudioCap] << (0x%p) (CAudMicMixer) (%u ms)\n", static_cast<void*>(mixer),
              static_cast<unsigned>(MonotonicMs() - startMs));
      return mixer;
    }
    if (mixer) mixer->Close();
    dprintf("[CreateAudioCap] no microphone and system-audio mixer; a plain capturer serves\n");
    source = EAudSource_Any;
  }
  return BuildCapturer("CreateAudioCap", source, name, nullptr, startMs);
}

IAudioCapturer* CreateAudioCapWithID(EAudSource source, wchar_t* uniqueId) {
  const uint64_t startMs = MonotonicMs();
  dprintf(L"[CreateAudioCapWithID] >> (Source:%d, ID:\"%ls\")\n", static_cast<int>(source),
          uniqueId ? uniqueId : L"(null)");
  if (source == EAudSource_Mixed) source = EAudSource_Any;
  if (IAudioCapturer* cap = FromOverride(source, uniqueId, true)) return cap;
  return BuildCapturer("CreateAudioCapWithID", source, nullptr, uniqueId, startMs);
}

}  // namespace zorvik
