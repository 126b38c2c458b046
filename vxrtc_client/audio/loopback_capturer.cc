#include "vxrtc_client/audio/loopback_capturer.h"

#include <cstring>

#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"
#include "vxrtc_client/platform/pulse/record_stream.h"

namespace vxrtc_client {
namespace {

// 25 ms device buffers.
constexpr size_t kDeviceBufferBytes = 4800;

constexpr char kConstructor[] = "AVFoundationAudioLoopBackCapturer::AVFoundationAudioLoopBackCapturer()";
constexpr char kDestructor[] = "AVFoundationAudioLoopBackCapturer::~AVFoundationAudioLoopBackCapturer()";
constexpr char kConfigure[] = "bool AVFoundationAudioLoopBackCapturer::Configure(const char *)";
constexpr char kStart[] = "bool AVFoundationAudioLoopBackCapturer::Start()";
constexpr char kStop[] = "bool AVFoundationAudioLoopBackCapturer::Stop()";
constexpr char kInitCapture[] = "bool AVFoundationAudioLoopBackCapturer::InitCapture()";
constexpr char kStopCapture[] = "void AVFoundationAudioLoopBackCapturer::StopCapture()";
constexpr char kGetData[] = "bool AVFoundationAudioLoopBackCapturer::getLoopbackAudioData(uint8_t *, size_t)";

}  // namespace

void LoopbackPcmBuffer::Append(const uint8_t* data, size_t size) {
  if (size == 0) return;
  m_bytes.insert(m_bytes.end(), data, data + size);
  if (m_bytes.size() <= kLimitBytes) return;
  // One frame per device buffer, then as many as keep the bound.
  size_t drop = kFrameBytes;
  while (m_bytes.size() - drop > kLimitBytes) drop += kFrameBytes;
  if (drop > m_bytes.size()) drop = m_bytes.size();
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool LoopbackPcmBuffer::Take(uint8_t* dst, size_t len) {
  if (m_bytes.size() < len) return false;
  if (!dst) return true;
  memcpy(dst, m_bytes.data(), len);
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(len));
  return true;
}

AVFoundationAudioLoopBackCapturer::AVFoundationAudioLoopBackCapturer()
    : m_serial_queue("com.velmora.yorn.audiocapture.SerialQueue") {
  dprintInfo("%s\n", kConstructor);
}

AVFoundationAudioLoopBackCapturer::~AVFoundationAudioLoopBackCapturer() {
  dprintInfo("%s\n", kDestructor);
  if (running()) Stop();
  // A stream left from a failed start goes too.
  m_serial_queue.Sync([this] { StopCapture(); });
  dprintInfo("%s out\n", kDestructor);
}

bool AVFoundationAudioLoopBackCapturer::running() {
  KAutoLock lock(m_lock);
  return m_running;
}

size_t AVFoundationAudioLoopBackCapturer::buffered() {
  KAutoLock lock(m_lock);
  return m_pcmBuffer.size();
}

uint32_t AVFoundationAudioLoopBackCapturer::device_id() {
  KAutoLock lock(m_lock);
  return m_deviceId;
}

bool AVFoundationAudioLoopBackCapturer::Configure(const char* uid) {
  dprintInfo("%s\n", kConfigure);
  const std::string name = uid ? uid : "";
  dprintInfo("unique_name : %s\n", name.c_str());
  const bool changed = name != m_name;
  if (changed) {
    m_name = name;
    if (running()) m_serial_queue.Sync([this] { StopCapture(); });
  }
  LookUpDevice();
  if (changed && running()) {
    dprintInfo("%s Change capture device\n", kConfigure);
    bool opened = false;
    m_serial_queue.Sync([this, &opened] { opened = InitCapture(); });
    if (!opened) {
      KAutoLock lock(m_lock);
      m_running = false;
    }
  }
  return true;
}

void AVFoundationAudioLoopBackCapturer::LookUpDevice() {
  std::string error;
  std::unique_ptr<PulseAudioDevices> devices = PulseAudioDevices::Connect(&error);
  if (!devices) {
    dprintError("%s, no sound server: %s\n", kConfigure, error.c_str());
    return;
  }
  std::string source = m_name;
  if (m_name == kLoopbackDeviceUid && !devices->DefaultSinkMonitor(&source)) {
    dprintError("%s, no default output device to record from\n", kConfigure);
    return;
  }
  uint32_t id = 0;
  if (!devices->FindSource(source, &id)) {
    dprintError("%s, no capture device %s\n", kConfigure, m_name.c_str());
    return;
  }
  KAutoLock lock(m_lock);
  m_deviceId = id;
  m_sourceName = source;
}

bool AVFoundationAudioLoopBackCapturer::Start() {
  dprintInfo("%s\n", kStart);
  bool opened = false;
  m_serial_queue.Sync([this, &opened] { opened = InitCapture(); });
  if (!opened) {
    Stop();
    return false;
  }
  KAutoLock lock(m_lock);
  m_running = true;
  return true;
}

bool AVFoundationAudioLoopBackCapturer::Stop() {
  dprintInfo("%s\n", kStop);
  {
    KAutoLock lock(m_lock);
    m_running = false;
  }
  m_serial_queue.Sync([this] { StopCapture(); });
  dprintInfo("%s out\n", kStop);
  return true;
}

bool AVFoundationAudioLoopBackCapturer::InitCapture() {
  std::string source;
  uint32_t id;
  {
    KAutoLock lock(m_lock);
    source = m_sourceName;
    id = m_deviceId;
  }
  if (id == 0) {
    dprintError("%s, no loopback device for %s\n", kInitCapture, m_name.c_str());
    return false;
  }
  dprintInfo("%s audiocapture name : %s, id : %u\n", kInitCapture, source.c_str(), id);
  std::string error;
  std::unique_ptr<PulseRecordStream> stream = PulseRecordStream::Open(
      source, kDeviceBufferBytes, [this](const uint8_t* data, size_t size) { OnInput(data, size); }, &error);
  if (!stream) {
    dprintError("%s, Fail to new AudioQueue: %s\n", kInitCapture, error.c_str());
    return false;
  }
  std::unique_ptr<PulseRecordStream> old;
  {
    KAutoLock lock(m_lock);
    old.swap(m_stream);
    m_stream = std::move(stream);
  }
  return true;
}

void AVFoundationAudioLoopBackCapturer::StopCapture() {
  dprintInfo("%s StopCapture m_serial_queue in\n", kStopCapture);
  std::unique_ptr<PulseRecordStream> stream;
  {
    KAutoLock lock(m_lock);
    stream.swap(m_stream);
  }
  // Closed outside the lock: the stream's callback takes it on the stream's
  // own thread, which the close waits for.
  stream.reset();
  dprintInfo("%s StopCapture m_serial_queue out\n", kStopCapture);
}

void AVFoundationAudioLoopBackCapturer::OnInput(const uint8_t* data, size_t size) {
  KAutoLock lock(m_lock);
  if (!m_running) return;
  m_pcmBuffer.Append(data, size);
}

bool AVFoundationAudioLoopBackCapturer::getLoopbackAudioData(uint8_t* dst, size_t len) {
  KAutoLock lock(m_lock);
  if (!m_running) {
    dprintError("%s, Not running\n", kGetData);
    return false;
  }
  if (!m_pcmBuffer.Take(dst, len)) {
    dprintError("%s, Buffer not enough, m_pcmBuffer.size() = %d\n", kGetData, static_cast<int>(m_pcmBuffer.size()));
    return false;
  }
  return true;
}

}  // namespace vxrtc_client
