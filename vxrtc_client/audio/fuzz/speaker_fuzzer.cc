// Feeds arbitrary payloads to a speaker as a remote peer can, pulling
// between them as the render-mix thread does; the queue must stay bounded.
// Input: records of one length byte and that many payload bytes; the top
// bit of the length byte asks for a pull before the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vxrtc_client/audio/audio_speaker.h"
#include "vxrtc_client/audio/opus_module.h"

namespace {

using vxrtc_client::AVFoundationAudioSpeaker;

class Payload : public vxrtc::EncodedAudioFrame {
 public:
  Payload(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 2; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(m_bytes.size()); }
  const uint8_t* GetFrameBuffer() override { return m_bytes.data(); }
  uint8_t GetVolume() override { return 0; }
  vxrtc::AudioCodecType GetCodecType() override { return vxrtc::kAudioCodecOpus; }
  int64_t GetTimestampMs() override { return 0; }

 private:
  std::vector<uint8_t> m_bytes;
};

void PullOnce(AVFoundationAudioSpeaker& speaker) {
  uint8_t pcm[AVFoundationAudioSpeaker::kChunkBytes];
  size_t size = sizeof(pcm);
  int32_t stream = 0;
  if (speaker.OnRequestData(pcm, size, stream) && size != sizeof(pcm)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keeps the codec module loaded across inputs: libFuzzer counts coverage
  // in it, and unloading would pull its counters away.
  static vxrtc_client::OpusModule module("speaker_fuzzer");
  AVFoundationAudioSpeaker speaker(nullptr, nullptr, nullptr);
  if (!speaker.has_decoder()) abort();
  size_t offset = 0;
  while (offset < size) {
    const uint8_t head = data[offset++];
    if (head & 0x80) PullOnce(speaker);
    const size_t length = head & 0x7F;
    const size_t take = length < size - offset ? length : size - offset;
    // Keep the producer from waiting out its second: the render thread
    // would have pulled by now.
    while (speaker.queued_chunks() > AVFoundationAudioSpeaker::kMaxChunks) PullOnce(speaker);
    Payload frame(data + offset, take);
    speaker.OnEncodedData(&frame);
    offset += take;
    // A frame adds at most two chunks.
    if (speaker.queued_chunks() > AVFoundationAudioSpeaker::kMaxChunks + 2) abort();
  }
  for (int i = 0; i < 64; ++i) PullOnce(speaker);
  if (speaker.queued_chunks() != 0) abort();
  return 0;
}
