#include "vxrtc_client/audio/microphone_framer.h"

#include <cstring>

#include "vxrtc_client/audio/audio_interfaces.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/base/clock.h"
#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

constexpr char kBufferReady[] = "void AVFoundationAudioCapturer::onBufferReady(const uint8_t *, size_t)";
// The hub's PCM: 48000 Hz, stereo, 16-bit.
constexpr int64_t kBytesPerSecond = 48000 * 4;

}  // namespace

MicrophoneFramer::MicrophoneFramer(AudioProcessing* hub, IOpusEncoder* encoder) : m_hub(hub), m_encoder(encoder) {}

void MicrophoneFramer::Reset() {
  KAutoLock lock(m_csPcm);
  m_pendingPcm.clear();
  m_bufferCount.store(0);
}

void MicrophoneFramer::WaitForDelivery() { KAutoLock lock(m_csPcm); }

void MicrophoneFramer::SetBitrate(uint32_t bitsPerSecond) {
  KAutoLock lock(m_csEncoder);
  m_bitrate = bitsPerSecond;
  if (m_encoder) m_encoder->SetBitrate(static_cast<int32_t>(bitsPerSecond));
}

bool MicrophoneFramer::SetDTX(bool enable) {
  KAutoLock lock(m_csEncoder);
  if (!m_encoder) return false;
  m_dtx = enable;
  m_encoder->SetDTX(enable);
  return true;
}

bool MicrophoneFramer::SetCBR(bool enable) {
  KAutoLock lock(m_csEncoder);
  if (!m_encoder) return false;
  m_cbr = enable;
  m_encoder->SetVBR(!enable);
  return true;
}

void MicrophoneFramer::Push(const uint8_t* data, size_t size, bool mute, vxrtc::AudioCapturerSink* sink,
                            int64_t capturedUs) {
  if (!usable()) return;
  KAutoLock pcm(m_csPcm);
  if (m_bufferCount.load() == 0) {
    dprintInfo("FramesPerPacket=%d BytesPerPacket=%d sampling rate=%f ChannelsPerFrame=%d\n", 1,
               static_cast<int>(BYTES_PERSAMPLE), 48000.0, 2);
    KAutoLock lock(m_csEncoder);
    const int samples = m_encoder->Init(48000, 2, m_cbr, false);
    if (samples > 0) m_nOpusFrameSamples = static_cast<uint32_t>(samples);
    m_encoder->SetBitrate(static_cast<int32_t>(m_bitrate));
    m_encoder->SetDTX(m_dtx);
  }
  m_bufferCount.fetch_add(1);
  if (size == 0 || !data) {
    dprintError("Buffer size invalid, pcmBufferSize = %d\n", static_cast<int>(size));
    return;
  }
  // Reads of any size are cut into frames.
  const int64_t pendingUs =
      capturedUs < 0 ? -1 : capturedUs - static_cast<int64_t>(m_pendingPcm.size()) * 1000000 / kBytesPerSecond;
  m_pendingPcm.insert(m_pendingPcm.end(), data, data + size);
  const size_t frameBytes = m_nOpusFrameSamples * 2 * 2;
  if (frameBytes != kFrameBytes) {
    dprintError("%s, frames of %d bytes are not the hub's\n", kBufferReady, static_cast<int>(frameBytes));
    m_pendingPcm.clear();
    return;
  }
  size_t offset = 0;
  std::vector<uint8_t> processed(kFrameBytes);
  uint8_t payload[kMaxPayloadBytes];
  while (offset + frameBytes < m_pendingPcm.size()) {
    const int64_t frameUs = pendingUs < 0 ? -1 : pendingUs + static_cast<int64_t>(offset) * 1000000 / kBytesPerSecond;
    m_hub->processCaptureFrame(m_pendingPcm.data() + offset, frameBytes, 0, frameUs);
    while (m_hub->getProcessedCapturedFrame(processed.data(), kFrameBytes)) {
      if (!m_loggedProcessing.exchange(true)) dprintInfo("AudioProcessing start working\n");
      if (mute) continue;
      memset(payload, 0, sizeof(payload));
      uint8_t level = 0;
      int bytes;
      {
        KAutoLock lock(m_csEncoder);
        bytes = m_encoder->Encode(reinterpret_cast<const int16_t*>(processed.data()), payload,
                                  static_cast<int>(kMaxPayloadBytes), &level);
      }
      if (bytes < 0) {
        dprintError("%s, the encoder refused a frame\n", kBufferReady);
        continue;
      }
      AVFoundationEncodedAudioFrame frame;
      frame.setData(48000, 2, level, vxrtc::kAudioCodecOpus, MillisecondTimestamp());
      frame.addBuffer(payload, static_cast<size_t>(bytes));
      if (sink) {
        sink->OnEncodedData(&frame);
        if (!m_loggedSending.exchange(true)) dprintInfo("Start sending encoded data\n");
      }
    }
    offset += frameBytes;
  }
  m_pendingPcm.erase(m_pendingPcm.begin(), m_pendingPcm.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace vxrtc_client
