#include "vxrtc_client/audio/audio_mixer_recorder.h"

#include <algorithm>
#include <cstring>

#include "vx_utility/Clock.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"
#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

constexpr char kConstructor[] = "AudioMixerRecorderMac::AudioMixerRecorderMac(AudioProcessing *)";
constexpr char kDestructor[] = "virtual AudioMixerRecorderMac::~AudioMixerRecorderMac()";
constexpr char kInitialize[] = "bool AudioMixerRecorderMac::Initialize()";
constexpr char kFinalize[] = "bool AudioMixerRecorderMac::Finalize()";
constexpr char kStart[] =
    "virtual bool AudioMixerRecorderMac::Start(vxrtc::AudioCodecType, vxrtc::AudioMixerRecorderSource, "
    "vxrtc::AudioMixerRecorderSink *)";
constexpr char kStop[] = "virtual bool AudioMixerRecorderMac::Stop()";
constexpr char kGetAudioFormat[] = "virtual bool AudioMixerRecorderMac::GetAudioFormat(uint32_t *, uint32_t *, uint32_t *)";
constexpr char kOnEncodedData[] =
    "virtual bool AudioMixerRecorderMac::OnEncodedData(unsigned char *, size_t &, long long &)";

// Blocks of 10 ms whose capture times are kept: a second, far beyond the
// encoder's delay.
constexpr size_t kKeptBlocks = 100;

}  // namespace

AudioMixerRecorderMac::AudioMixerRecorderMac(AudioProcessing* hub) : m_pHub(hub) {
  dprintInfo("%s\n", kConstructor);
  Initialize();
  if (m_pHub) m_pHub->AddEncodeRequest(this);
}

AudioMixerRecorderMac::~AudioMixerRecorderMac() {
  dprintInfo("%s\n", kDestructor);
  // Off the hub first: a capture thread inside OnEncodeRequest finishes
  // before the encoder goes.
  if (m_pHub) m_pHub->RemoveEncodeRequest(this);
  Finalize();
}

bool AudioMixerRecorderMac::Initialize() {
  dprintInfo("%s\n", kInitialize);
  Finalize();
  m_pEncoder.reset(new AVFoundationAudioEncoder());
  {
    KAutoLock lock(m_csBlocks);
    m_blocks.clear();
    m_samplesFed = 0;
  }
  m_remoteDelays.Clear();
  m_handOvers.Clear();
  m_remoteDelayUs = 0;
  m_pEncoder->AddEncodedSink(this);
  m_bInitialized = true;
  return true;
}

bool AudioMixerRecorderMac::Finalize() {
  dprintInfo("%s\n", kFinalize);
  m_bRunning = false;
  m_pSink = nullptr;
  m_source = 0;
  if (m_pEncoder) {
    m_pEncoder->RemoveEncodedSink(this);
    m_pEncoder.reset();
  }
  return true;
}

void AudioMixerRecorderMac::Flush() {
  if (m_pEncoder) m_pEncoder->Flush();
}

bool AudioMixerRecorderMac::Start(vxrtc::AudioCodecType, vxrtc::AudioMixerRecorderSource source,
                                  vxrtc::AudioMixerRecorderSink* sink) {
  dprintInfo("%s\n", kStart);
  if (!m_bInitialized) {
    dprintError("%s, non-inited\n", kStart);
    return false;
  }
  const uint32_t value = static_cast<uint32_t>(source);
  if (value < 1 || value > 3) {
    dprintError("%s, unexpected source = %u\n", kStart, value);
    return false;
  }
  if (value == m_source) dprintInfo("%s, the new source is identical, source = %u\n", kStart, value);
  // A running recorder keeps delivering to its first sink.
  if (!m_bRunning) m_pSink = sink;
  m_bRunning = true;
  m_source = value;
  if (m_pHub) m_pHub->EnableAudioEncode(true);
  return true;
}

bool AudioMixerRecorderMac::Stop() {
  dprintInfo("%s\n", kStop);
  if (!m_bInitialized) {
    dprintError("%s, non-inited\n", kStop);
    return false;
  }
  if (!m_bRunning) {
    dprintError("%s, non-running\n", kStop);
    return false;
  }
  m_source = 0;
  m_bRunning = false;
  if (m_pHub) m_pHub->EnableAudioEncode(false);
  return true;
}

bool AudioMixerRecorderMac::GetAudioFormat(uint32_t* channels, uint32_t* sampleRate, uint32_t* bitsPerSample) {
  dprintInfo("%s\n", kGetAudioFormat);
  if (!m_bInitialized) {
    dprintError("%s, non-inited\n", kGetAudioFormat);
    return false;
  }
  if (channels) *channels = 1;
  if (sampleRate) *sampleRate = 48000;
  if (bitsPerSample) *bitsPerSample = 16;
  return true;
}

bool AudioMixerRecorderMac::SelectSource(uint32_t source, const uint8_t* capture, const uint8_t* render, size_t size,
                                         std::vector<uint8_t>* out) {
  switch (source) {
    case 1:
      out->assign(capture, capture + size);
      return true;
    case 2:
      out->assign(render, render + size);
      return true;
    case 3:
      out->assign(capture, capture + size);
      MixInto(out->data(), render, size);
      return true;
    default:
      return false;
  }
}

void AudioMixerRecorderMac::OnEncodeRequest(uint8_t* capture, uint8_t* render, size_t& size) {
  std::vector<uint8_t> pcm;
  if (!capture || !render || !m_pEncoder) return;
  const uint32_t source = m_source;
  // The hub hands each block over as it is processed, with when it was
  // captured and when the remote sound in its reference arrived.
  const int64_t capturedUs = m_pHub ? m_pHub->CaptureTimeUs() : vx_utility::MonotonicTimeInMicroseconds();
  const int64_t arrivedUs = m_pHub ? m_pHub->ReferenceArrivalUs() : -1;
  // Handed over as quickly after its capture as the quickest of late: a
  // capture thread that ran late does not move the sound in the file.
  const int64_t handedUs = m_handOvers.Add(vx_utility::MonotonicTimeInMicroseconds(), capturedUs);
  if (arrivedUs >= 0) {
    // From its arrival to its hand-over, and a sender's own capture as long
    // as ours took from the microphone to the hand-over.
    m_remoteDelays.Add(std::max<int64_t>(0, handedUs - arrivedUs));
    m_remoteDelayUs = m_remoteDelays.Median();
  }
  if (!SelectSource(source, capture, render, size, &pcm)) return;
  {
    KAutoLock lock(m_csBlocks);
    m_blocks.emplace_back(m_samplesFed, capturedUs);
    m_samplesFed += static_cast<int64_t>(pcm.size() / BYTES_PERSAMPLE);
    while (m_blocks.size() > kKeptBlocks) m_blocks.pop_front();
  }
  m_pEncoder->Encode(pcm.data(), static_cast<uint32_t>(pcm.size()));
}

int64_t AudioMixerRecorderMac::CaptureTimeMs(int64_t timestamp) {
  // The encoder's time of the frame's first sample counts its input, to the
  // nearest sample; the priming before the first block is timed back from
  // it, sample by sample.
  const int64_t units = timestamp * 48000;
  const int64_t position = (units + (units < 0 ? -5000000 : 5000000)) / 10000000;
  KAutoLock lock(m_csBlocks);
  while (m_blocks.size() > 1 && m_blocks[1].first <= position) m_blocks.pop_front();
  if (m_blocks.empty()) return timestamp / 10000;
  const int64_t us = m_blocks.front().second + (position - m_blocks.front().first) * 1000000 / 48000;
  return (us + 500) / 1000;
}

bool AudioMixerRecorderMac::OnEncodedData(uint8_t* data, size_t& size, int64_t& timestamp) {
  // The frame carries when its first sample was captured, on the monotonic
  // clock, so a recording places it beside the pictures captured with it.
  AudioEncodedFrame frame(data, size, CaptureTimeMs(timestamp));
  vxrtc::AudioMixerRecorderSink* sink = m_pSink.load();
  if (!sink) return false;
  const bool accepted = sink->OnEncodedData(&frame);
  if (!accepted) dprintError("%s, failed in capturer->sink->OnEncodedData\n", kOnEncodedData);
  return accepted;
}

}  // namespace vxrtc_client
