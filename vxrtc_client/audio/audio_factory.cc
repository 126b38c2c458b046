#include "vxrtc_client/audio/audio_factory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "vxrtc_client/audio/audio_mixer_recorder.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/audio/audio_speaker.h"
#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/audio/microphone_capturer.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/name_buffer.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"

namespace vxrtc_client {
namespace {

constexpr char kConstructor[] = "AVFoundationAudioFactory::AVFoundationAudioFactory(RTCEventSink *)";
constexpr char kDestructor[] = "virtual AVFoundationAudioFactory::~AVFoundationAudioFactory()";
constexpr char kDefaultSpeaker[] = "*";

// Hexadecimal id text of the sound server; 0 when absent or malformed.
int ParseId(const std::string& text) {
  if (text.empty() || text.size() > 8) return 0;
  char* end = nullptr;
  const unsigned long value = strtoul(text.c_str(), &end, 16);
  return *end == '\0' ? static_cast<int>(value) : 0;
}

AudioDeviceRecord ToRecord(const PulseDevice& device) {
  AudioDeviceRecord record;
  record.friendly_name = device.description;
  record.unique_name = device.name;
  (device.output ? record.output_channels : record.input_channels) = device.channels;
  if (device.bus == "usb") {
    record.vendor_id = ParseId(device.vendor_id);
    record.product_id = ParseId(device.product_id);
    record.usb_ids_found = record.vendor_id != 0 || record.product_id != 0;
  }
  record.bluetooth = device.bus == "bluetooth";
  record.card = device.card;
  record.bus_path = device.bus_path;
  return record;
}

const char* Text(const char* buffer) { return buffer ? buffer : "(null)"; }

}  // namespace

bool ReadAudioDevices(PulseAudioDevices* server, std::vector<AudioDeviceRecord>* devices,
                      std::string* default_sink_name) {
  devices->clear();
  default_sink_name->clear();
  std::vector<PulseDevice> listed;
  if (!server || !server->ListDevices(&listed)) return false;
  for (const PulseDevice& device : listed) devices->push_back(ToRecord(device));
  uint32_t id = 0;
  if (!server->DefaultSink(&id, default_sink_name)) default_sink_name->clear();
  return true;
}

AVFoundationAudioFactory::AVFoundationAudioFactory(RTCEventSink* eventSink) : m_eventSink(eventSink) {
  dprintInfo("%s\n", kConstructor);
  if (!m_eventSink) dprintError("%s no event sink\n", kConstructor);
  m_echoDump = new (std::nothrow) EchoDump();
  m_hub = new (std::nothrow) AudioProcessing(m_echoDump);
  m_renderer = new (std::nothrow) AVFoundationAudioRenderer(m_hub);
  if (m_renderer) m_renderer->SetStatusListener(this);
}

PulseAudioDevices* AVFoundationAudioFactory::Server() {
  if (!m_server || !m_server->Connected()) {
    std::string error;
    m_server = PulseAudioDevices::Connect(&error);
  }
  return m_server.get();
}

AVFoundationAudioFactory::~AVFoundationAudioFactory() {
  dprintInfo("%s\n", kDestructor);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_renderer) {
    m_renderer->SetStatusListener(nullptr);
    delete m_renderer;
    m_renderer = nullptr;
  }
  for (AVFoundationAudioCapturer* capturer : m_capturers) delete capturer;
  m_capturers.clear();
  delete m_hub;
  m_hub = nullptr;
  delete m_echoDump;
  m_echoDump = nullptr;
}

bool AVFoundationAudioFactory::CountDevices(bool output, uint32_t* count, const char* signature) {
  if (!count) return false;
  *count = 0;
  std::vector<DeviceEntry>& list = output ? m_speakerList : m_capturerList;
  list.clear();
  std::vector<AudioDeviceRecord> devices;
  std::string default_sink;
  if (!ReadAudioDevices(Server(), &devices, &default_sink)) return false;
  list = BuildDeviceList(devices, output);
  if (output && !list.empty()) {
    if (default_sink.empty()) {
      dprintError("%s, Get default deviceID fail\n", signature);
    } else {
      dprintInfo("%s, Get default deviceID : %s\n", signature, default_sink.c_str());
      std::string name;
      for (const AudioDeviceRecord& device : devices)
        if (device.output_channels && device.unique_name == default_sink) name = device.friendly_name;
      list.insert(list.begin(), {StoredName(name), kDefaultSpeaker});
    }
  }
  *count = static_cast<uint32_t>(list.size());
  dprintInfo("%s count = %d\n", signature, static_cast<int>(*count));
  return true;
}

bool AVFoundationAudioFactory::GetAudioCapturerCount(uint32_t* count) {
  return CountDevices(false, count, "virtual bool AVFoundationAudioFactory::GetAudioCapturerCount(uint32_t *)");
}

bool AVFoundationAudioFactory::GetAudioSpeakerCount(uint32_t* count) {
  return CountDevices(true, count, "virtual bool AVFoundationAudioFactory::GetAudioSpeakerCount(uint32_t *)");
}

bool AVFoundationAudioFactory::GetAudioCapturerInfo(uint32_t index, char* friendly_name, char* unique_name,
                                                    uint32_t* friendly_name_len, uint32_t* unique_name_len) {
  static const char kSignature[] =
      "virtual bool AVFoundationAudioFactory::GetAudioCapturerInfo(uint32_t, char *, char *, uint32_t *, uint32_t *)";
  if (index >= m_capturerList.size()) {
    dprintError("%s, index invalid, index = %d, mic size = %d\n", kSignature, static_cast<int>(index),
                static_cast<int>(m_capturerList.size()));
    return false;
  }
  DeliverName(m_capturerList[index].first, friendly_name, friendly_name_len);
  DeliverName(m_capturerList[index].second, unique_name, unique_name_len);
  dprintInfo("%s, friendly_name = %s, unique_name = %s\n", kSignature, Text(friendly_name), Text(unique_name));
  return true;
}

bool AVFoundationAudioFactory::GetAudioSpeakerInfo(uint32_t index, char* friendly_name, char* unique_name,
                                                   uint32_t* friendly_name_len, uint32_t* unique_name_len) {
  static const char kSignature[] =
      "virtual bool AVFoundationAudioFactory::GetAudioSpeakerInfo(uint32_t, char *, char *, uint32_t *, uint32_t *)";
  printf("%s\n", kSignature);
  if (index >= m_speakerList.size()) {
    dprintError("%s, index invalid, index = %d, speaker size = %d\n", kSignature, static_cast<int>(index),
                static_cast<int>(m_speakerList.size()));
    return false;
  }
  DeliverName(m_speakerList[index].first, friendly_name, friendly_name_len);
  DeliverName(m_speakerList[index].second, unique_name, unique_name_len);
  dprintInfo("%s, friendly_name = %s, unique_name = %s\n", kSignature, Text(friendly_name), Text(unique_name));
  return true;
}

bool AVFoundationAudioFactory::CreateAudioCapturer(vxrtc::AudioCapturer** capturer) {
  dprintInfo("%s\n", "virtual bool AVFoundationAudioFactory::CreateAudioCapturer(vxrtc::AudioCapturer **)");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto* created = new (std::nothrow) AVFoundationAudioCapturer(m_eventSink, m_hub);
  if (created) m_capturers.insert(created);
  *capturer = created;
  return created != nullptr;
}

bool AVFoundationAudioFactory::ReleaseAudioCapturer(vxrtc::AudioCapturer* capturer) {
  static const char kSignature[] = "virtual bool AVFoundationAudioFactory::ReleaseAudioCapturer(vxrtc::AudioCapturer *)";
  dprintInfo("%s\n", kSignature);
  if (!capturer) {
    dprintError("%s, capturer is invalid\n", kSignature);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Only a capturer of ours that is still alive may be destroyed: the
  // pointer is compared, never followed, before it is found here.
  for (auto it = m_capturers.begin(); it != m_capturers.end(); ++it) {
    if (static_cast<vxrtc::AudioCapturer*>(*it) != capturer) continue;
    delete *it;
    m_capturers.erase(it);
    return true;
  }
  dprintError("%s, capturer is invalid\n", kSignature);
  return false;
}

bool AVFoundationAudioFactory::CreateAudioSpeaker(vxrtc::AudioSpeaker** speaker) {
  dprintInfo("%s\n", "virtual bool AVFoundationAudioFactory::CreateAudioSpeaker(vxrtc::AudioSpeaker **)");
  *speaker = new (std::nothrow) AVFoundationAudioSpeaker(m_eventSink, m_hub, m_speakerLogSink);
  return *speaker != nullptr;
}

bool AVFoundationAudioFactory::ReleaseAudioSpeaker(vxrtc::AudioSpeaker* speaker) {
  dprintInfo("%s\n", "virtual bool AVFoundationAudioFactory::ReleaseAudioSpeaker(vxrtc::AudioSpeaker *)");
  delete speaker;
  return true;
}

bool AVFoundationAudioFactory::CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder** recorder) {
  dprintInfo("%s\n", "virtual bool AVFoundationAudioFactory::CreateAudioMixerRecorder(vxrtc::AudioMixerRecorder **)");
  *recorder = new (std::nothrow) AudioMixerRecorderMac(m_hub);
  return *recorder != nullptr;
}

bool AVFoundationAudioFactory::ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder* recorder) {
  dprintInfo("%s\n", "virtual bool AVFoundationAudioFactory::ReleaseAudioMixerRecorder(vxrtc::AudioMixerRecorder *)");
  delete recorder;
  return true;
}

bool AVFoundationAudioFactory::SetBackgroundAudio(vxrtc::AudioBackground kind, int32_t max_db, int32_t min_db) {
  if (m_renderer) m_renderer->SetBackgroundAudio(kind, max_db, min_db);
  return true;
}

bool AVFoundationAudioFactory::MuteAllSpeaker(bool is_mute) {
  dprintInfo("%s is_mute=%d\n", "virtual bool AVFoundationAudioFactory::MuteAllSpeaker(bool)", is_mute);
  if (!m_renderer) return false;
  m_renderer->Mute(is_mute);
  return true;
}

bool AVFoundationAudioFactory::UpdateSystemVolume(int32_t percent) {
  dprintWatch("%s percent=%d\n", "virtual bool AVFoundationAudioFactory::UpdateSystemVolume(int32_t)", percent);
  return false;
}

bool AVFoundationAudioFactory::GetAudioPairDeviceCount(uint32_t* count) {
  static const char kSignature[] = "virtual bool AVFoundationAudioFactory::GetAudioPairDeviceCount(uint32_t *)";
  dprintInfo("%s\n", kSignature);
  m_pairList.clear();
  std::vector<AudioDeviceRecord> devices;
  std::string default_sink;
  if (!count || !ReadAudioDevices(Server(), &devices, &default_sink)) return false;
  m_pairList = BuildPairList(devices, kSignature);
  *count = static_cast<uint32_t>(m_pairList.size());
  return true;
}

bool AVFoundationAudioFactory::GetAudioPairDeviceInfo(uint32_t index, char* pair_device_name, uint32_t* name_len,
                                                      uint32_t* child_device_count) {
  static const char kSignature[] =
      "virtual bool AVFoundationAudioFactory::GetAudioPairDeviceInfo(uint32_t, char *, uint32_t *, uint32_t *)";
  if (index >= m_pairList.size()) {
    dprintError("%s, index invalid, index = %d, pair device size = %d\n", kSignature, static_cast<int>(index),
                static_cast<int>(m_pairList.size()));
    return false;
  }
  if (!child_device_count) return false;
  const PairEntry& pair = m_pairList[index];
  DeliverName(pair.root_name, pair_device_name, name_len);
  *child_device_count = static_cast<uint32_t>(pair.children.size());
  dprintInfo("%s, index = %d, pair_device_name = %s, child_device_count = %d\n", kSignature, static_cast<int>(index),
             pair.root_name.c_str(), static_cast<int>(*child_device_count));
  return true;
}

bool AVFoundationAudioFactory::GetAudioPairDeviceChildInfo(uint32_t index, uint32_t child_index,
                                                           char* child_friendly_name, char* child_unique_name,
                                                           uint32_t* friendly_name_len, uint32_t* unique_name_len,
                                                           bool* is_mic) {
  static const char kSignature[] =
      "virtual bool AVFoundationAudioFactory::GetAudioPairDeviceChildInfo(uint32_t, uint32_t, char *, char *, "
      "uint32_t *, uint32_t *, bool *)";
  if (index >= m_pairList.size()) {
    dprintError("%s, index invalid, index = %d, pair device size = %d\n", kSignature, static_cast<int>(index),
                static_cast<int>(m_pairList.size()));
    return false;
  }
  const PairEntry& pair = m_pairList[index];
  if (child_index >= pair.children.size()) {
    dprintError("%s, child_index invalid, child_index = %d, pair device child size = %d\n", kSignature,
                static_cast<int>(child_index), static_cast<int>(pair.children.size()));
    return false;
  }
  if (!is_mic) return false;
  const DeviceEntry& child = pair.children[child_index];
  DeliverName(child.first, child_friendly_name, friendly_name_len);
  DeliverName(child.second, child_unique_name, unique_name_len);
  std::vector<AudioDeviceRecord> devices;
  std::string default_sink;
  if (ReadAudioDevices(Server(), &devices, &default_sink)) PairChildIsMic(devices, child.second, child_index, is_mic);
  dprintInfo("%s, index = %d, child_index = %d, child_friendly_name = %s, child_unique_name = %s, is_mic = %d\n",
             kSignature, static_cast<int>(index), static_cast<int>(child_index), child.first.c_str(),
             child.second.c_str(), *is_mic);
  return true;
}

bool AVFoundationAudioFactory::SetSpeakerDevice(const char* unique_name) {
  static const char kSignature[] = "virtual bool AVFoundationAudioFactory::SetSpeakerDevice(const char *)";
  dprintWatch("%s, unique_name = %s\n", kSignature, Text(unique_name));
  if (!unique_name) return false;
  uint32_t chosen = 0;
  PulseAudioDevices* server = Server();
  if (strcmp(unique_name, kDefaultSpeaker) == 0) {
    std::string name;
    if (!server || !server->DefaultSink(&chosen, &name)) {
      chosen = 0;
      dprintError("%s, Get default deviceID fail\n", kSignature);
    } else {
      dprintWatch("%s, Get default deviceID : %u\n", kSignature, chosen);
      if (m_renderer) m_renderer->addDefaultSpeakerChangeListener();
    }
  } else {
    std::vector<PulseDevice> devices;
    if (!server || !server->ListDevices(&devices)) {
      dprintError("%s, Can't get kAudioHardwarePropertyDevices\n", kSignature);
      return false;
    }
    for (const PulseDevice& device : devices) {
      if (!device.output || device.name != unique_name) continue;
      chosen = device.id;
      if (m_renderer) m_renderer->removeDefaultSpeakerChangeListener();
      break;
    }
  }
  if (chosen == 0) {
    dprintWatch("%s, Can't find speaker's AudioDeviceID\n", kSignature);
    return false;
  }
  if (m_renderer) m_renderer->Configure(chosen);
  return true;
}

void AVFoundationAudioFactory::StatusChanged(RenderStatus status) {
  if (status != kRenderStatusDefaultSpeakerChanged && status != kRenderStatusSpeakerLost) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (AVFoundationAudioCapturer* capturer : m_capturers) capturer->OnSpeakerDeviceChanged();
}

void AVFoundationAudioFactory::SetLogSink(void* sink) { m_speakerLogSink = static_cast<vx_utility::LogSink*>(sink); }

}  // namespace vxrtc_client
