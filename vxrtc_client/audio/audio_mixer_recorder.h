#ifndef VXRTC_CLIENT_AUDIO_AUDIO_MIXER_RECORDER_H_
#define VXRTC_CLIENT_AUDIO_AUDIO_MIXER_RECORDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "reVXRTC/src/vxrtc/api/audio_device.h"
#include "vxrtc_client/audio/aac_encoder.h"
#include "vxrtc_client/audio/audio_interfaces.h"
#include "vx_utility/paced_arrival.h"
#include "vx_utility/window_median.h"

namespace vxrtc_client {

class AudioProcessing;

// One ADTS AAC frame of the meeting-audio recording.
class AudioEncodedFrame final : public vxrtc::EncodedAudioFrame {
 public:
  AudioEncodedFrame(const uint8_t* data, size_t size, int64_t timestampMs)
      : m_payload(data, data + size), m_timestampMs(timestampMs) {}

  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 1; }
  uint32_t GetFrameSize() override { return static_cast<uint32_t>(m_payload.size()); }
  const uint8_t* GetFrameBuffer() override { return m_payload.data(); }
  uint8_t GetVolume() override { return m_volume; }
  vxrtc::AudioCodecType GetCodecType() override { return vxrtc::kAudioCodecOthers; }
  int64_t GetTimestampMs() override { return m_timestampMs; }

 private:
  uint8_t m_volume = 100;
  std::vector<uint8_t> m_payload;
  int64_t m_timestampMs;
};

// The meeting-audio recorder: takes each processed microphone frame and the
// remote mix played against it from the hub, picks one or mixes both, and
// delivers AAC frames to the engine's sink.
class AudioMixerRecorderMac : public vxrtc::AudioMixerRecorder, public IAudioEncodeRequest, public IAudioEncodedData {
 public:
  explicit AudioMixerRecorderMac(AudioProcessing* hub);
  ~AudioMixerRecorderMac() override;
  AudioMixerRecorderMac(const AudioMixerRecorderMac&) = delete;
  AudioMixerRecorderMac& operator=(const AudioMixerRecorderMac&) = delete;

  bool Start(vxrtc::AudioCodecType codec, vxrtc::AudioMixerRecorderSource source,
             vxrtc::AudioMixerRecorderSink* sink) override;
  bool Stop() override;
  bool GetAudioFormat(uint32_t* channels, uint32_t* sampleRate, uint32_t* bitsPerSample) override;
  // The median over the last kRemoteDelayBlocks blocks that held remote
  // sound: one odd block does not move the pictures, while a queue that
  // grew or shrank moves them at once, as it moves the sound.
  int64_t GetRemoteSoundDelayUs() override { return m_remoteDelayUs.load(); }
  static constexpr size_t kRemoteDelayBlocks = 5;
  // Blocks over which a block's hand-over is paced: a second.
  static constexpr size_t kPacedBlocks = 100;
  void OnEncodeRequest(uint8_t* capture, uint8_t* render, size_t& size) override;
  bool OnEncodedData(uint8_t* data, size_t& size, int64_t& timestamp) override;

  bool Initialize();
  bool Finalize();
  // Waits until the frames encoded so far reached the sink.
  void Flush();

  // The PCM a source records: 1 the capture frame, 2 the reference, 3 both
  // mixed; false for any other source.
  static bool SelectSource(uint32_t source, const uint8_t* capture, const uint8_t* render, size_t size,
                           std::vector<uint8_t>* out);

 private:
  // The capture time in ms of the frame whose first decoded sample the
  // encoder puts at `timestamp` (100 ns units, before 0 for its priming);
  // the encoder's own time in ms when no block was fed.
  int64_t CaptureTimeMs(int64_t timestamp);

  AudioProcessing* m_pHub;
  std::atomic<bool> m_bInitialized{false};
  std::atomic<bool> m_bRunning{false};
  std::atomic<vxrtc::AudioMixerRecorderSink*> m_pSink{nullptr};
  std::atomic<uint32_t> m_source{0};
  std::unique_ptr<AVFoundationAudioEncoder> m_pEncoder;
  // When each block handed to the encoder was captured: its first sample's
  // position in the encoder's input and the monotonic time in
  // microseconds. Capture thread and encoder queue, under the lock.
  KCritSec m_csBlocks;
  std::deque<std::pair<int64_t, int64_t>> m_blocks;
  int64_t m_samplesFed = 0;
  // Capture thread only: how long the remote sound of the last blocks stood
  // between its arrival and its hand-over.
  vx_utility::WindowMedian m_remoteDelays{kRemoteDelayBlocks};
  vx_utility::PacedArrival m_handOvers{kPacedBlocks};
  std::atomic<int64_t> m_remoteDelayUs{0};
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_AUDIO_AUDIO_MIXER_RECORDER_H_
