// Output devices by UID: volume in 5 % steps, mute, the meeting's speaker
// and the listener on the mute of the speaker in use.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"
#include "modules/common/platform/system_log.h"
#include "vxrtc/api/audio_device.h"

namespace {

constexpr char kGetDeviceVolume[] = "PyObject *VXMShell::GetDeviceVolume(char *)";
constexpr char kSetDeviceVolume[] = "void VXMShell::SetDeviceVolume(char *, int, bool)";
constexpr char kSetSpeakerDevice[] = "bool VXMShell::SetSpeakerDevice(char *)";
constexpr char kCanDeviceMute[] = "bool VXMShell::canDeviceMute(char *)";
constexpr int kMaxVolumeStep = 20;

void SystemLog(const char* format, unsigned device) {
  char line[128];
  snprintf(line, sizeof(line), format, device);
  PlatformSystemLog(line);
}

}  // namespace

bool VXMShell::FindOutputDevice(const char* uid, const char* signature, uint32_t* device) {
  *device = 0;
  if (!uid) return true;
  if (strcmp(uid, "*") == 0) {
    if (!m_audio->DefaultOutput(device)) {
      dprintf("%s, Get default deviceID fail\n", signature);
      *device = 0;
    }
    return true;
  }
  std::vector<uint32_t> devices;
  if (!m_audio->OutputDevices(&devices)) {
    dprintf("%s, Can't get kAudioHardwarePropertyDevices size\n", signature);
    return false;
  }
  for (uint32_t candidate : devices) {
    std::string name;
    if (!m_audio->DeviceUID(candidate, &name)) continue;
    if (name == uid) {
      *device = candidate;
      break;
    }
  }
  return true;
}

PyObject* VXMShell::GetDeviceVolume(const char* uid) {
  int muted = 0;
  int step = 0;
  {
    PyAutoUnlock unlock;
    uint32_t device = 0;
    if (FindOutputDevice(uid, kGetDeviceVolume, &device) && device != 0) {
      float scalar = 0.0f;
      if (m_audio->GetVolume(device, &scalar)) step = static_cast<int>(static_cast<int>(scalar * 100 + 0.5) / 5);
      uint32_t mute = 0;
      muted = m_audio->GetMute(device, &mute) && mute == 1 ? 1 : 0;
    }
  }
  return Py_BuildValue("(ii)", muted, step);
}

void VXMShell::SetDeviceVolume(const char* uid, int step, bool mute) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell]SetDeviceVolume");
  uint32_t device = 0;
  if (!FindOutputDevice(uid, kSetDeviceVolume, &device) || device == 0) return;
  // Above 100 % the server amplifies.
  if (step < 0) step = 0;
  if (step > kMaxVolumeStep) step = kMaxVolumeStep;
  m_audio->SetVolume(device, static_cast<float>(step * 5) * 0.01f);
  m_audio->SetMute(device, mute ? 1 : 0);
}

bool VXMShell::canDeviceMute(const char* uid) {
  PyAutoUnlock unlock;
  dumpLog2Logger("[VXMShell] %s %s", kCanDeviceMute, uid ? uid : "");
  uint32_t device = 0;
  const bool wants_default = uid && strcmp(uid, "*") == 0;
  if (!FindOutputDevice(uid, kCanDeviceMute, &device)) return false;
  if (device == 0) {
    if (!wants_default) dprintf("%s, No device found\n", kCanDeviceMute);
    return false;
  }
  if (!m_audio->HasMute(device)) {
    dprintf("%s, No mute property\n", kCanDeviceMute);
    return false;
  }
  dumpLog2Logger("[VXMShell] %s %s , YES", kCanDeviceMute, uid);
  return true;
}

bool VXMShell::IsSystemSpeakerMute() {
  PyAutoUnlock unlock;
  uint32_t device = m_muteListenDevice;
  if (device == 0 && (!m_audio->DefaultOutput(&device) || device == 0)) {
    PlatformSystemLog("[VXM] Couldn't get default output device 1");
    return false;
  }
  if (!m_audio->HasMute(device)) {
    PlatformSystemLog("[VXM] No mute property");
    return false;
  }
  uint32_t mute = 0;
  if (!m_audio->GetMute(device, &mute)) {
    PlatformSystemLog("[VXM] get mute property fail");
    return false;
  }
  SystemLog(mute ? "[VXM] Mute, outputDeviceID : %d" : "[VXM] Not Mute, outputDeviceID : %d", device);
  return mute != 0;
}

void VXMShell::MuteSystemSpeaker(bool mute) {
  PyAutoUnlock unlock;
  dprintf("[VXM]MuteSystemSpeaker");
  uint32_t device = 0;
  if (!m_audio->DefaultOutput(&device) || device == 0) {
    PlatformSystemLog("[VXM] Couldn't get default output device 1");
    return;
  }
  if (!m_audio->HasMute(device)) {
    PlatformSystemLog("[VXM] No mute property");
    return;
  }
  if (!m_audio->SetMute(device, mute ? 1 : 0)) SystemLog("[VXM] Unable to set volume for device 0x%0x", device);
}

bool VXMShell::SetDefaultAudioSpeakerState(bool flag) {
  return SetAudioFlag(Dovra_SetDefaultAudioSpeakerState, flag);
}

bool VXMShell::SetSpeakerDevice(const char* uid) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork || !m_spAudioFactory) return false;
  dumpLog2Logger("[VXMShell] SetVideoParam SetSpeakerDevice %s\n", uid ? uid : "");
  const bool accepted = static_cast<vxrtc::AudioFactory*>(m_spAudioFactory)->SetSpeakerDevice(uid);
  if (accepted) {
    uint32_t device = 0;
    if (uid && strcmp(uid, "*") == 0) {
      if (m_audio->DefaultOutput(&device)) {
        dprintf("%s, Get default deviceID : %u\n", kSetSpeakerDevice, device);
      } else {
        dprintf("%s, Get default deviceID fail\n", kSetSpeakerDevice);
        device = 0;
      }
    } else if (!FindOutputDevice(uid, kSetSpeakerDevice, &device)) {
      return false;
    }
    if (device != m_muteListenDevice) {
      removeCurrentMuteListener();
      m_muteListenDevice = device;
      if (device != 0) addCurrentMuteListener();
    }
  }
  // The state of the watched speaker, once this call has returned.
  m_audio->Post([this] {
    const bool muted = IsSystemSpeakerMute();
    CallBack("ii", static_cast<int>(Dovra_IsSystemSpeakerMuted), muted ? 1 : 0);
  });
  return accepted;
}

void VXMShell::addListener() {
  dprintf("VXMShell::addListener >>>>>> \n");
  uint32_t device = 0;
  m_muteListenDevice = 0;
  if (m_audio->DefaultOutput(&device)) {
    m_muteListenDevice = device;
    dprintf("[VXMShell] audio listener add for device %d\n", static_cast<int>(device));
    m_audio->AddListener(vxm::AudioProperty::kMute, device, &VXMShell::audioOutputMuteChange, this);
  }
  dprintf("VXMShell::addListener <<<<<< \n");
}

void VXMShell::removeListener() {
  PyAutoUnlock unlock;
  dprintf("VXMShell::removeListener >>>>>> \n");
  dprintf("[VXMShell] audio listener remove for device %d\n", static_cast<int>(m_muteListenDevice.load()));
  m_audio->RemoveListener(vxm::AudioProperty::kMute, m_muteListenDevice, &VXMShell::audioOutputMuteChange, this);
  dprintf("VXMShell::removeListener <<<<<< \n");
}

void VXMShell::addCurrentMuteListener() {
  dprintf("VXMShell::addCurrentMuteListener >>>>>> \n");
  m_audio->AddListener(vxm::AudioProperty::kMute, m_muteListenDevice, &VXMShell::audioOutputMuteChange, this);
  dprintf("VXMShell::addCurrentMuteListener <<<<<< \n");
}

void VXMShell::removeCurrentMuteListener() {
  PyAutoUnlock unlock;
  dprintf("VXMShell::removeCurrentMuteListener >>>>>> \n");
  m_audio->RemoveListener(vxm::AudioProperty::kMute, m_muteListenDevice, &VXMShell::audioOutputMuteChange, this);
  dprintf("VXMShell::removeCurrentMuteListener <<<<<< \n");
}

OSStatus VXMShell::audioOutputMuteChange(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  if (client) static_cast<VXMShell*>(client)->onSystemMuteChange();
  return 0;
}

void VXMShell::onSystemMuteChange() {
  PyAutoUnlock unlock;
  KAutoLock hold(m_csListener);
  const bool muted = IsSystemSpeakerMute();
  CallBack("ii", static_cast<int>(Dovra_IsSystemSpeakerMuted), muted ? 1 : 0);
}
