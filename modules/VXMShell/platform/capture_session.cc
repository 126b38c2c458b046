/*
 * Turns recorded PCM into level reports: the record stream's thread copies each buffer, and a job
 * on the output's serial queue measures the copy and calls the delegate. One mutex guards the
 * output and the running flag. Buffers are dropped until AddOutput and StartRunning have both been
 * called. Stopping also closes the input, so a restart needs AddInput again.
 */
#include "modules/VXMShell/platform/capture_session.h"

#include <cstring>
#include <vector>

#include "modules/VXMShell/platform/audio_system.h"
#include "vxrtc_client/platform/pulse/audio_devices.h"
#include "vxrtc_client/platform/pulse/record_stream.h"

namespace vxm {
namespace {

constexpr size_t kFrameBytes = 4;

}  // namespace

bool CaptureSession::HasDevice(const std::string& uid) {
  std::string error;
  std::unique_ptr<vxrtc_client::PulseAudioDevices> devices = vxrtc_client::PulseAudioDevices::Connect(&error);
  uint32_t id = 0;
  return devices && devices->FindSource(uid, &id);
}

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession() { StopRunning(); }

bool CaptureSession::AddInput(const std::string& uid, std::string* error) {
  m_input = vxrtc_client::PulseRecordStream::Open(
      uid, kBufferBytes, [this](const uint8_t* data, size_t size) { Deliver(data, size); }, error);
  return m_input != nullptr;
}

void CaptureSession::AddOutput(SampleBufferDelegate* delegate, dispatch_queue_t queue) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_delegate = delegate;
  m_queue = queue;
}

void CaptureSession::StartRunning() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_running = true;
}

void CaptureSession::StopRunning() {
  {
    // The lock is released before the input is destroyed: Deliver takes it too, so waiting for the
    // callback while holding it would deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
  }
  // Returns once the stream's callback no longer runs.
  m_input.reset();
}

void CaptureSession::Deliver(const uint8_t* data, size_t size) {
  // 4800 bytes make 1200 frames, or 2400 samples; a trailing partial frame is ignored.
  const size_t frames = size / kFrameBytes;
  if (!data || frames == 0) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_running || !m_delegate || !m_queue) return;
  // The job runs after this callback returns, so it shares ownership of a copy.
  auto samples = std::make_shared<std::vector<int16_t>>(frames * 2);
  memcpy(samples->data(), data, frames * kFrameBytes);
  SampleBufferDelegate* delegate = m_delegate;
  m_queue->queue.Async([delegate, samples, frames] {
    const float level = AudioSystem::ChannelZeroPowerDb(samples->data(), frames);
    AVCaptureConnection connection;
    connection.audioChannels.assign(1, AVCaptureAudioChannel{level, level});
    // Lives only for this call, so the delegate must not keep the pointer.
    OpaqueCMSampleBuffer buffer{reinterpret_cast<const uint8_t*>(samples->data()), frames * kFrameBytes};
    delegate->CaptureOutput(&buffer, &connection);
  });
}

}  // namespace vxm
