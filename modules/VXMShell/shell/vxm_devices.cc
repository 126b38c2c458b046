// Device lists from the two device factories, the choice of camera,
// microphone and screen source, and the UIDs of the default devices.
#include <cstring>
#include <string>

#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"

namespace {

// The factories are told 250 bytes; the extra byte keeps a name that fills
// them terminated.
constexpr uint32_t kNameSize = 250;

struct DeviceNames {
  char friendly[kNameSize + 1] = {};
  char unique[kNameSize + 1] = {};
  uint32_t friendly_length = kNameSize;
  uint32_t unique_length = kNameSize;
};

// Interpreter lock held.
void AppendEntry(PyObject* list, const DeviceNames& names) {
  PyObject* entry = Py_BuildValue("[y,y]", names.friendly, names.unique);
  if (!entry) {
    PyErr_Clear();
    return;
  }
  PyList_Append(list, entry);
  Py_DECREF(entry);
}

vxrtc::VideoFactory* Video(void* factory) { return static_cast<vxrtc::VideoFactory*>(factory); }
vxrtc::AudioFactory* Audio(void* factory) { return static_cast<vxrtc::AudioFactory*>(factory); }

}  // namespace

PyObject* VXMShell::GetVideoDeviceList() {
  return VideoDevices(vxrtc::VideoFactory::kCamera, "[VXMShell] GetVideoDeviceList count = %i\n");
}

PyObject* VXMShell::GetDesktopDeviceList() {
  return VideoDevices(vxrtc::VideoFactory::kDesktop, "[VXMShell] GetDesktopDeviceList count %i\n");
}

PyObject* VXMShell::VideoDevices(int type, const char* count_line) {
  PyObject* list = PyList_New(0);
  if (!list || !m_pDovraNetwork || !m_spVideoFactory) return list;
  const auto kind = static_cast<vxrtc::VideoFactory::VideoCapturerType>(type);
  vxrtc::VideoFactory* factory = Video(m_spVideoFactory);
  PyAutoUnlock unlock;
  uint32_t count = 0;
  factory->GetVideoCapturerCount(kind, &count);
  dumpLog2Logger(count_line, static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    DeviceNames names;
    factory->GetVideoCapturerInfo(kind, i, names.friendly, names.unique, &names.friendly_length,
                                  &names.unique_length);
    PyAutoLock lock;
    AppendEntry(list, names);
  }
  return list;
}

PyObject* VXMShell::GetAudioDeviceList() { return AudioDevicesWithDefault(true); }

PyObject* VXMShell::GetAudioSpeakerInfo() { return AudioDevicesWithDefault(false); }

PyObject* VXMShell::AudioDevicesWithDefault(bool microphones) {
  PyObject* list = PyList_New(0);
  if (!list || !m_pDovraNetwork || !m_spAudioFactory) return list;
  vxrtc::AudioFactory* factory = Audio(m_spAudioFactory);
  int default_index = 0;
  {
    // The speaker list keeps the interpreter lock throughout.
    std::unique_ptr<PyAutoUnlock> unlock(microphones ? new PyAutoUnlock : nullptr);
    std::string default_uid;
    const bool has_default =
        microphones ? m_audio->DefaultInputUID(&default_uid) : m_audio->DefaultOutputUID(&default_uid);
    uint32_t count = 0;
    if (microphones) {
      factory->GetAudioCapturerCount(&count);
      dumpLog2Logger("[VXMShell] GetAudioDeviceList count = %i\n", static_cast<int>(count));
    } else {
      factory->GetAudioSpeakerCount(&count);
    }
    for (uint32_t i = 0; i < count; ++i) {
      DeviceNames names;
      if (microphones) {
        factory->GetAudioCapturerInfo(i, names.friendly, names.unique, &names.friendly_length,
                                      &names.unique_length);
      } else {
        factory->GetAudioSpeakerInfo(i, names.friendly, names.unique, &names.friendly_length,
                                     &names.unique_length);
      }
      // Whole names: "micA" must not pick "micA2". The last match wins.
      if (has_default && default_uid == names.unique) default_index = static_cast<int>(i);
      PyAutoLock lock;
      AppendEntry(list, names);
    }
  }
  PyObject* result = Py_BuildValue("(i,O)", default_index, list);
  Py_DECREF(list);
  return result;
}

PyObject* VXMShell::GetAudioPairDeviceInfo() {
  PyObject* result = PyList_New(0);
  if (!result || !m_pDovraNetwork || !m_spAudioFactory) return result;
  vxrtc::AudioFactory* factory = Audio(m_spAudioFactory);
  uint32_t count = 0;
  factory->GetAudioPairDeviceCount(&count);
  dumpLog2Logger("[VXMShell] GetAudioPairDeviceCount count = %i\n", static_cast<int>(count));
  for (uint32_t pair = 0; pair < count; ++pair) {
    char name[kNameSize + 1] = {};
    uint32_t name_length = kNameSize;
    uint32_t children = 0;
    factory->GetAudioPairDeviceInfo(pair, name, &name_length, &children);
    dumpLog2Logger("[VXMShell] get pair_device_name[%d]: %s, child_device_count = %d\n", static_cast<int>(pair),
                   name, static_cast<int>(children));
    PyObject* entry = Py_BuildValue("[y]", name);
    if (!entry) {
      PyErr_Clear();
      continue;
    }
    for (uint32_t child = 0; child < children; ++child) {
      DeviceNames names;
      bool is_mic = false;
      factory->GetAudioPairDeviceChildInfo(pair, child, names.friendly, names.unique, &names.friendly_length,
                                           &names.unique_length, &is_mic);
      dumpLog2Logger("[VXMShell] get child[%d] friendly_name: %s unique_name: %s child_is_mic: %d\n",
                     static_cast<int>(child), names.friendly, names.unique, is_mic ? 1 : 0);
      PyObject* item = Py_BuildValue("[y,y,O]", names.friendly, names.unique, is_mic ? Py_True : Py_False);
      if (!item) {
        PyErr_Clear();
        continue;
      }
      PyList_Append(entry, item);
      Py_DECREF(item);
    }
    PyList_Append(result, entry);
    Py_DECREF(entry);
  }
  return result;
}

bool VXMShell::SetVideoDeviceByName(const char* unique_name) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dumpLog2Logger("[VXMShell] SetVideoDeviceByName Dovra_SetVideoDevice %s\n", unique_name ? unique_name : "");
  return m_pDovraNetwork->SetVideoParam(Dovra_SetVideoDevice, const_cast<char*>(unique_name));
}

bool VXMShell::SetAudioDeviceByName(const char* unique_name) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dumpLog2Logger("[VXMShell] SetAudioDeviceByName Dovra_SetMicrophoneDevice %s\n", unique_name ? unique_name : "");
  return m_pDovraNetwork->SetAudioParam(Dovra_SetMicrophoneDevice, const_cast<char*>(unique_name));
}

bool VXMShell::SetDesktopDeviceByName(const char* unique_name) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dumpLog2Logger("[VXMShell] SetVideoParam Dovra_SetDesktopDevice %s\n", unique_name ? unique_name : "");
  return m_pDovraNetwork->SetVideoParam(Dovra_SetDesktopDevice, const_cast<char*>(unique_name));
}

PyObject* VXMShell::DefaultUID(bool input) {
  std::string uid;
  const bool ok = input ? m_audio->DefaultInputUID(&uid) : m_audio->DefaultOutputUID(&uid);
  if (!ok) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(uid.data(), static_cast<Py_ssize_t>(uid.size()), "replace");
}

PyObject* VXMShell::GetDefaultMicDeviceName() { return DefaultUID(true); }
PyObject* VXMShell::GetDefaultDeviceName() { return DefaultUID(false); }
PyObject* VXMShell::GetDefaultSpeakerUID() { return DefaultUID(false); }

void VXMShell::SetLocalVideoOrientation(unsigned int angle) {
  if (!m_pDovraNetwork) return;
  dprintf("[VXMShell]SetLocalVideoOrientation");
  uint32_t rotation = angle;
  uint32_t source = 0;
  Dovra_ComboStructure record{};
  record.p_arg1 = &rotation;
  record.p_arg2 = &source;
  m_pDovraNetwork->SetVideoParam(Dovra_RotationVideo, &record);
}

bool VXMShell::SetEnableVirtualBK(int enable, const char* image_path) {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] setEnableVirtualBK %s", image_path ? image_path : "");
  int32_t on = enable;
  void* record[2] = {&on, const_cast<char*>(image_path ? image_path : "")};
  return m_pDovraNetwork->SetVideoParam(Dovra_SetUseVirtualBK, record);
}

bool VXMShell::RequestEncType() {
  PyAutoUnlock unlock;
  if (!m_pDovraNetwork) return false;
  dprintf("[VXMShell] RequestEncType");
  return m_pDovraNetwork->GetVideoParam(Dovra_GetEncTypeReq, nullptr);
}

bool VXMShell::IsCreateAudioFactoryFail() { return false; }
