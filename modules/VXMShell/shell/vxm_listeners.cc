// Device-change notifications and the microphone level meter. Both reach
// Python from the audio system's notifier thread, never from the sound
// server's own thread; m_csListener is taken before the interpreter lock.
#include <string>

#include "modules/VXMShell/shell/vxm_ids.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"

namespace {

// Level reports at most once per this much monotonic time.
constexpr unsigned kLevelIntervalMs = 20;

}  // namespace

void VXMShell::OnAudioProperty(vxm::AudioProperty property, uint32_t /*device*/) {
  switch (property) {
    case vxm::AudioProperty::kDefaultOutput:
      onDefaultSpeakerChange();
      break;
    case vxm::AudioProperty::kDefaultInput:
      onDefaultMicChange();
      break;
    case vxm::AudioProperty::kDevices:
      CallBack("i", static_cast<int>(VXM_AudioEndPointChange));
      break;
    case vxm::AudioProperty::kMute:
      onSystemMuteChange();
      break;
    case vxm::AudioProperty::kAlive:
      break;
  }
}

void VXMShell::addDefaultSpeakerChangeListener() {
  m_audio->AddListener(vxm::AudioProperty::kDefaultOutput, 0);
}

void VXMShell::removeDefaultSpeakerChangeListener() {
  dprintf("VXMShell::removeDefaultSpeakerChangeListener >>>>>> \n");
  m_audio->RemoveListener(vxm::AudioProperty::kDefaultOutput, 0);
  dprintf("VXMShell::removeDefaultSpeakerChangeListener <<<<<< \n");
}

void VXMShell::addDefaultMicChangeListener() { m_audio->AddListener(vxm::AudioProperty::kDefaultInput, 0); }

void VXMShell::removeDefaultMicChangeListener() {
  dprintf("VXMShell::removeDefaultMicChangeListener >>>>>> \n");
  m_audio->RemoveListener(vxm::AudioProperty::kDefaultInput, 0);
  dprintf("VXMShell::removeDefaultMicChangeListener <<<<<< \n");
}

void VXMShell::SetDefaultDeviceCangeCallback() {
  dumpLog2Logger("[VXMShell]SetDefaultDeviceCangeCallback");
  m_audio->AddListener(vxm::AudioProperty::kDevices, 0);
}

void VXMShell::ReleaseDefaultDeviceCangeCallback() {
  dumpLog2Logger("[VXMShell]ReleaseDefaultDeviceCangeCallback");
  m_audio->RemoveListener(vxm::AudioProperty::kDevices, 0);
}

void VXMShell::onDefaultSpeakerChange() {
  PyAutoUnlock unlock;
  std::lock_guard<std::recursive_mutex> hold(m_csListener);
  CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged));
}

void VXMShell::onDefaultMicChange() {
  PyAutoUnlock unlock;
  std::lock_guard<std::recursive_mutex> hold(m_csListener);
  CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged));
}

void VXMShell::DoDefaultDeviceChangeCallback() { CallBack("i", static_cast<int>(VXM_DefaultDeviceChanged)); }

void VXMShell::DoDeviceStateChangeCallback() { CallBack("i", static_cast<int>(VXM_AudioEndPointChange)); }

bool VXMShell::startVolumeObserver(const char* uid) {
  PyAutoUnlock unlock;
  dprintf("startVolumeObserver >>>");
  const std::string source = uid ? uid : "*";
  auto report = [this](float level) {
    CallBack("if", static_cast<int>(VXM_MicrophoneInputLevel), static_cast<double>(level));
  };
  std::string error;
  if (!m_audio->StartMeter(source, kLevelIntervalMs, report, &error)) {
    if (source == "*") {
      dprintf("startVolumeObserver mAudioQueue == nil or status error = %d", -1);
      return false;
    }
    // A device that cannot be chosen leaves the meter on the default input.
    dprintf("Fail to set the current input device to AudioQueue");
    if (!m_audio->StartMeter("*", kLevelIntervalMs, report, &error)) {
      dprintf("startVolumeObserver mAudioQueue == nil or status error = %d", -1);
      return false;
    }
  }
  dprintf("startVolumeObserver <<<");
  return true;
}

void VXMShell::stopVolumeObserver() {
  PyAutoUnlock unlock;
  m_audio->StopMeter();
}

double VXMShell::QueryMicVolumeLevel() { return 0.0; }

void VXMShell::StopAudioSystem() {
  PyAutoUnlock unlock;
  m_audio->Shutdown();
}
