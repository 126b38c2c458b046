#include "vxrtc_client/audio/microphone_capturer.h"

#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"
#include "vxrtc_client/platform/pulse/record_stream.h"

namespace vxrtc_client {

void HandleCaptureDeviceLost(AVFoundationAudioCapturer* capturer, uint32_t id);

namespace {

constexpr char kConstructor[] = "AVFoundationAudioCapturer::AVFoundationAudioCapturer(RTCEventSink *, AudioProcessing *)";
constexpr char kDestructor[] = "~AVFoundationAudioCapturer";
constexpr char kConfigure[] = "virtual bool AVFoundationAudioCapturer::Configure(const char *, vxrtc::AudioCodecType)";
constexpr char kSetBitrate[] = "virtual bool AVFoundationAudioCapturer::SetBitrate(uint32_t)";
constexpr char kSetSink[] = "virtual bool AVFoundationAudioCapturer::SetSink(vxrtc::AudioCapturerSink *)";
constexpr char kStart[] = "virtual bool AVFoundationAudioCapturer::Start()";
constexpr char kStop[] = "virtual bool AVFoundationAudioCapturer::Stop()";
constexpr char kSetMute[] = "virtual bool AVFoundationAudioCapturer::SetMicrophoneMute(bool)";
constexpr char kResetDsp[] = "virtual bool AVFoundationAudioCapturer::ResetMicrophoneDsp()";
constexpr char kVoiceDump[] = "virtual bool AVFoundationAudioCapturer::RequestVoiceDump()";
constexpr char kLoopbackMixing[] = "virtual bool AVFoundationAudioCapturer::EnableLoopbackMixing(bool)";
constexpr char kPlayDuetto[] = "virtual bool AVFoundationAudioCapturer::PlayDuetto()";
constexpr char kDetectDuetto[] = "virtual bool AVFoundationAudioCapturer::DetectDuetto()";
constexpr char kDeclick[] = "virtual bool AVFoundationAudioCapturer::EnableDeclick(bool)";
constexpr char kInitCapture[] = "bool AVFoundationAudioCapturer::InitCapture()";
constexpr char kStopCapture[] = "void AVFoundationAudioCapturer::StopCapture(bool)";
constexpr char kDeviceLost[] = "void AVFoundationAudioCapturer::OnHandleDefaultInputDeviceLost(AudioObjectID)";
constexpr char kSpeakerChanged[] = "void AVFoundationAudioCapturer::OnSpeakerDeviceChanged()";
constexpr char kDefaultSource[] = "@DEFAULT_SOURCE@";

// The live capturer and the queue its device notifications are handed to.
KCritSec g_csAudioCaptureListenerQueue;
KCritSec g_csAudioCapturer;
std::unique_ptr<SerialQueue> g_audio_capture_listener_serial_queue;
AVFoundationAudioCapturer* gpValidAudioCapturer = nullptr;

const char* CodecName(vxrtc::AudioCodecType codec) {
  switch (codec) {
    case vxrtc::kAudioCodecAAC:
      return "AAC";
    case vxrtc::kAudioCodecOpus:
      return "Opus";
    case vxrtc::kAudioCodecOthers:
      return "Unknown others";
  }
  return nullptr;
}

// On the server connection's thread: the handling waits for the listener
// queue.
void DefaultInputDeviceLost(AVFoundationAudioCapturer* capturer, uint32_t id) {
  dprintInfo("%s\n", "OSStatus DefaultInputDeviceLost(AudioObjectID, UInt32, const AudioObjectPropertyAddress *, void *)");
  KAutoLock lock(g_csAudioCaptureListenerQueue);
  if (!capturer || !g_audio_capture_listener_serial_queue) return;
  g_audio_capture_listener_serial_queue->Async([capturer, id] { HandleCaptureDeviceLost(capturer, id); });
}

}  // namespace

void HandleCaptureDeviceLost(AVFoundationAudioCapturer* capturer, uint32_t id) {
  KAutoLock lock(g_csAudioCapturer);
  if (capturer != gpValidAudioCapturer) return;
  capturer->OnHandleDefaultInputDeviceLost(id);
}

AVFoundationAudioCapturer::AVFoundationAudioCapturer(RTCEventSink* eventSink, AudioProcessing* hub)
    : m_eventSink(eventSink),
      m_serial_queue("com.velmora.yorn.audiocapture.SerialQueue"),
      m_module(kDestructor),
      m_encoder(m_module.CreateEncoder()),
      m_framer(hub, m_encoder.get()),
      m_pAudioProcessing(hub) {
  dprintInfo("%s\n", kConstructor);
  if (!m_eventSink) dprintError("%s no event sink\n", kConstructor);
  {
    KAutoLock lock(g_csAudioCaptureListenerQueue);
    g_audio_capture_listener_serial_queue.reset(
        new SerialQueue("com.velmora.yorn.audiocapture.ListenerSerialQueue"));
  }
  if (m_module.loaded()) {
    KAutoLock lock(g_csAudioCapturer);
    gpValidAudioCapturer = this;
  }
}

AVFoundationAudioCapturer::~AVFoundationAudioCapturer() {
  dprintInfo("%s\n", "virtual AVFoundationAudioCapturer::~AVFoundationAudioCapturer()");
  {
    // Waits for a loss being handled; later notifications are dropped.
    KAutoLock lock(g_csAudioCapturer);
    if (gpValidAudioCapturer == this) gpValidAudioCapturer = nullptr;
  }
  {
    KAutoLock lock(g_csAudioCaptureListenerQueue);
    g_audio_capture_listener_serial_queue.reset();
  }
  if (running()) {
    Stop();
  } else {
    // A capture closed by a loss, or left from a failed start.
    m_serial_queue.Sync([this] {
      m_stream.reset();
      m_deviceWatch.reset();
    });
  }
  // A loss event still queued reaches the sink before the capturer goes.
  m_serial_queue.Drain();
}

uint32_t AVFoundationAudioCapturer::device_id() {
  KAutoLock lock(m_csDevice);
  return m_deviceId;
}

std::string AVFoundationAudioCapturer::name() {
  KAutoLock lock(m_csDevice);
  return m_name;
}

uint32_t AVFoundationAudioCapturer::LookUpDevice(const std::string& name) {
  if (name.empty() || name == "*") return 0;
  std::string error;
  std::unique_ptr<PulseAudioDevices> devices = PulseAudioDevices::Connect(&error);
  if (!devices) {
    dprintError("%s, no sound server: %s\n", kConfigure, error.c_str());
    return 0;
  }
  uint32_t id = 0;
  if (!devices->FindSource(name, &id)) {
    dprintInfo("%s, no capture device %s\n", kConfigure, name.c_str());
    return 0;
  }
  return id;
}

bool AVFoundationAudioCapturer::Configure(const char* name, vxrtc::AudioCodecType codec) {
  const std::string newName = name ? name : "";
  bool changed;
  {
    KAutoLock lock(m_csDevice);
    dprintInfo("%s, unique_name = %s , m_name = %s\n", kConfigure, newName.c_str(), m_name.c_str());
    changed = newName != m_name;
  }
  if (changed && running()) StopCapture(false);
  const uint32_t id = LookUpDevice(newName);
  uint32_t deviceId;
  {
    KAutoLock lock(m_csDevice);
    if (changed) m_name = newName;
    if (id != 0) {
      m_deviceId = id;
      m_sourceName = newName;
    }
    deviceId = m_deviceId;
  }
  const char* codecName = CodecName(codec);
  if (codecName) dprintInfo("%s name=%s codec=%s\n", kConfigure, newName.c_str(), codecName);
  if (running() && changed) {
    dprintInfo("%s Change capture device\n", kConfigure);
    if (!InitCapture()) dprintError("%s, the capture did not reopen\n", kConfigure);
    if (m_pAudioProcessing) {
      m_pAudioProcessing->removeMicListener();
      m_pAudioProcessing->addMicListener(deviceId);
    }
  }
  return true;
}

bool AVFoundationAudioCapturer::Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx) {
  m_framer.SetDTX(dtx);
  return Configure(name, codec);
}

bool AVFoundationAudioCapturer::Configure(const char* name, vxrtc::AudioCodecType codec, bool dtx, bool cbr) {
  m_framer.SetDTX(dtx);
  m_framer.SetCBR(cbr);
  return Configure(name, codec);
}

bool AVFoundationAudioCapturer::SetBitrate(uint32_t bitsPerSecond) {
  dprintInfo("%s bitrate=%d\n", kSetBitrate, static_cast<int>(bitsPerSecond));
  m_framer.SetBitrate(bitsPerSecond);
  return true;
}

bool AVFoundationAudioCapturer::SetSink(vxrtc::AudioCapturerSink* sink) {
  dprintInfo("%s\n", kSetSink);
  m_sink.store(sink);
  if (m_pAudioProcessing) m_pAudioProcessing->setAudioCapturerSink(sink);
  // A frame in delivery to the old sink finishes before the caller goes on.
  m_framer.WaitForDelivery();
  return true;
}

bool AVFoundationAudioCapturer::Start() {
  dprintInfo("%s\n", kStart);
  if (!InitCapture()) {
    Stop();
    return false;
  }
  m_running.store(true);
  if (m_pAudioProcessing) {
    m_pAudioProcessing->removeMicListener();
    m_pAudioProcessing->addMicListener(device_id());
  }
  return true;
}

bool AVFoundationAudioCapturer::Stop() {
  dprintInfo("%s\n", kStop);
  m_running.store(false);
  StopCapture(false);
  return true;
}

bool AVFoundationAudioCapturer::SetMicrophoneMute(bool mute) {
  dprintInfo("%s\n", kSetMute);
  m_mute.store(mute);
  return true;
}

bool AVFoundationAudioCapturer::IsMicrophoneMute() { return m_mute.load(); }

bool AVFoundationAudioCapturer::ResetMicrophoneDsp() {
  dprintInfo("%s\n", kResetDsp);
  return true;
}

bool AVFoundationAudioCapturer::RequestVoiceDump() {
  dprintInfo("%s\n", kVoiceDump);
  if (!m_pAudioProcessing) return false;
  m_pAudioProcessing->RequestVoiceDump();
  int size = 0;
  void* blob = m_pAudioProcessing->EncodeVoiceDump(size);
  vxrtc::AudioCapturerSink* sink = m_sink.load();
  if (!blob || !sink) return false;
  sink->OnVoiceDump(static_cast<const uint8_t*>(blob), static_cast<uint32_t>(size));
  dprintInfo("%s size=%d\n", kVoiceDump, size);
  return true;
}

bool AVFoundationAudioCapturer::EnableHeadphoneDetection(bool) { return false; }
bool AVFoundationAudioCapturer::EnableLoopbackAEC(bool) { return false; }
bool AVFoundationAudioCapturer::EnableWebinarVoice(bool) { return false; }

bool AVFoundationAudioCapturer::EnableLoopbackMixing(bool enable) {
  dprintInfo("%s, enable : %d\n", kLoopbackMixing, enable ? 1 : 0);
  if (!m_pAudioProcessing) {
    dprintInfo("%s, m_pAudioProcessing is not ready\n", kLoopbackMixing);
    return false;
  }
  m_pAudioProcessing->EnableLoopbackMixing(enable);
  return true;
}

bool AVFoundationAudioCapturer::PlayDuetto() {
  dprintInfo("%s\n", kPlayDuetto);
  if (!m_pAudioProcessing) return false;
  m_pAudioProcessing->playDuetto();
  return true;
}

bool AVFoundationAudioCapturer::DetectDuetto() {
  dprintInfo("%s\n", kDetectDuetto);
  if (!m_pAudioProcessing) return false;
  m_pAudioProcessing->detectDuetto();
  return true;
}

bool AVFoundationAudioCapturer::EnableDTX(bool enable) { return m_framer.SetDTX(enable); }

bool AVFoundationAudioCapturer::EnableCBR(bool enable) { return m_framer.SetCBR(enable); }

bool AVFoundationAudioCapturer::EnableDeclick(bool enable) {
  dprintInfo("%s, enable : %d\n", kDeclick, enable ? 1 : 0);
  if (!m_pAudioProcessing) return false;
  m_pAudioProcessing->EnableDeclick(enable);
  return true;
}

void AVFoundationAudioCapturer::OnSpeakerDeviceChanged() {
  dprintInfo("%s\n", kSpeakerChanged);
  vxrtc::AudioCapturerSink* sink = m_sink.load();
  if (sink) sink->OnEvent(vxrtc::AUDIO_CAPTURE_OUTPUT_DEVICE_CHANGED, nullptr, nullptr);
}

bool AVFoundationAudioCapturer::InitCapture() {
  bool opened = false;
  m_serial_queue.Sync([this, &opened] {
    // A capture still open is closed first, never left running beside the
    // new one.
    m_stream.reset();
    m_deviceWatch.reset();
    std::string source;
    std::string name;
    uint32_t id;
    {
      KAutoLock lock(m_csDevice);
      id = m_deviceId;
      source = id ? m_sourceName : kDefaultSource;
      name = m_name;
    }
    if (id) dprintInfo("%s default audiocapture name : %s, id : %u\n", kInitCapture, source.c_str(), id);
    m_framer.Reset();
    std::string error;
    // The bytes are copied before the server's buffer is given back.
    std::unique_ptr<PulseRecordStream> stream = PulseRecordStream::Open(
        source, kDeviceBufferBytes,
        [this](const uint8_t* data, size_t size, int64_t capturedUs) {
          if (m_running.load()) m_framer.Push(data, size, m_mute.load(), m_sink.load(), capturedUs);
        },
        &error);
    if (!stream) {
      dprintError("Fail to new AudioQueue: %s\n", error.c_str());
      return;
    }
    m_stream = std::move(stream);
    if (m_pAudioProcessing) m_pAudioProcessing->setAudioInputDevice(&name[0]);
    m_deviceWatch = PulseAudioDevices::Connect(&error);
    // The server converts for every source, Bluetooth ones included: only
    // logged.
    std::string sourceName;
    bool bluetooth = false;
    if (m_deviceWatch) m_deviceWatch->SourceInfo(id, &sourceName, &bluetooth);
    dprintInfo(bluetooth ? "%s, bluetooth device\n" : "%s, other device\n", kInitCapture);
    const bool watching =
        m_deviceWatch && m_deviceWatch->SubscribeDevices([this](PulseDeviceEvent event, bool output, uint32_t lost) {
          if (event == PulseDeviceEvent::kRemoved && !output) DefaultInputDeviceLost(this, lost);
        });
    if (!watching) dprintError("%s, the loss of the device is not reported\n", kInitCapture);
    opened = true;
  });
  return opened;
}

void AVFoundationAudioCapturer::StopCapture(bool isLost) {
  dprintInfo("%s, isLost = %d\n", kStopCapture, isLost ? 1 : 0);
  m_serial_queue.Sync([this, isLost] {
    const uint32_t id = device_id();
    if (isLost && id != 0) {
      dprintInfo("%s stopping capture for lost should not has device ID (%d), should be already re-init from UI "
                 "request\n",
                 kStopCapture, static_cast<int>(id));
      return;
    }
    if (m_stream) {
      // Closing waits for a device buffer in delivery.
      m_stream.reset();
      dprintInfo("%s AudioQueueStop done\n", kStopCapture);
      dprintInfo("%s AudioQueueDispose done\n", kStopCapture);
    }
    m_deviceWatch.reset();
    m_framer.Reset();
  });
}

void AVFoundationAudioCapturer::OnHandleDefaultInputDeviceLost(uint32_t id) {
  dprintInfo("%s\n", kDeviceLost);
  {
    KAutoLock lock(m_csDevice);
    if (id != m_deviceId) {
      dprintInfo("%s lost device id is not matched...\n", kDeviceLost);
      return;
    }
    m_name.clear();
    m_sourceName.clear();
    m_deviceId = 0;
  }
  StopCapture(true);
  m_serial_queue.Async([this] {
    vxrtc::AudioCapturerSink* sink = m_sink.load();
    if (sink) sink->OnEvent(vxrtc::AUDIO_CAPTURE_ERR_DEVICELOST, nullptr, nullptr);
  });
}

}  // namespace vxrtc_client
