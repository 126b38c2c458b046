#include "zorvik/playback/audio_output_queue.h"

#include <algorithm>
#include <cstdint>

#include "vx_utility/pcm_splice.h"

namespace zorvik {

namespace {

// What one join asks to take out of a packet: 10 ms at 48 kHz.
constexpr size_t kJoinFrames = 480;

}  // namespace

AudioOutputQueue::AudioOutputQueue(std::unique_ptr<PulsePlayback> output, std::unique_ptr<AacDecoder> decoder)
    : m_output(std::move(output)), m_decoder(std::move(decoder)) {}

std::shared_ptr<AudioOutputQueue> AudioOutputQueue::Create(const AudioStreamBasicDescription& format,
                                                           const char* device, bool muted, std::string* error) {
  PcmFormat pcm;
  pcm.rate = static_cast<uint32_t>(format.mSampleRate);
  pcm.channels = format.mChannelsPerFrame;
  std::unique_ptr<AacDecoder> decoder;
  if (format.mFormatID == kAudioFormatMPEG4AAC) {
    decoder = AacDecoder::Create(format.mFormatFlags, pcm.rate, pcm.channels);
    if (!decoder) {
      *error = "no AAC decoder for this format";
      return nullptr;
    }
    pcm.sample = PcmFormat::kFloat32;
  } else if (format.mFormatID == kAudioFormatLinearPCM && format.mBitsPerChannel == 16) {
    pcm.sample = PcmFormat::kS16;
  } else {
    *error = "unsupported audio format";
    return nullptr;
  }
  std::unique_ptr<PulsePlayback> output = PulsePlayback::Open(pcm, device, muted, error);
  if (!output) return nullptr;
  return std::shared_ptr<AudioOutputQueue>(new AudioOutputQueue(std::move(output), std::move(decoder)));
}

bool AudioOutputQueue::Enqueue(AudioOutputBuffer* buffer, double* startSeconds, size_t* joined) {
  const void* pcm = buffer->data.data();
  size_t bytes = buffer->size;
  bool decoded = true;
  if (joined) *joined = 0;
  if (m_decoder) {
    decoded = m_decoder->Decode(buffer->data.data(), buffer->size, &m_decoded);
    const size_t channels = m_output->format().channels;
    if (decoded && joined && channels > 0) {
      // The packet's start, which follows what played last, fades into the
      // sound up to 10 ms on that fits it best.
      const size_t frames = m_decoded.size() / channels;
      *joined = vx_utility::PcmSplice::Shorten(m_decoded.data(), frames, channels, kJoinFrames);
      m_decoded.resize((frames - *joined) * channels);
    }
    pcm = m_decoded.data();
    bytes = decoded ? m_decoded.size() * sizeof(float) : 0;
  }
  if (!m_bHasData.exchange(true)) m_output->Reset();
  int64_t startUs = 0;
  const bool written = m_output->Write(pcm, bytes, &startUs);
  const PcmFormat& format = m_output->format();
  const int64_t frames = static_cast<int64_t>(bytes / format.BytesPerFrame());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The server's latency lags behind writes made close together: a
    // packet starts no earlier than the one before it ends.
    if (!m_inFlight.empty()) startUs = std::max(startUs, m_inFlight.back().second);
    const int64_t endUs = startUs + frames * 1000000 / static_cast<int64_t>(format.rate);
    m_inFlight.emplace_back(buffer, written ? endUs : startUs);
  }
  *startSeconds = static_cast<double>(startUs) / 1e6;
  return decoded && written;
}

void AudioOutputQueue::Reap(std::vector<AudioOutputBuffer*>* done) {
  // A stream that ran dry has played everything, even where its clock
  // stops short of the estimate a buffer was given.
  const bool ranDry = m_output->TakeUnderflow();
  const int64_t played = ranDry ? INT64_MAX : m_output->PlayedUs();
  std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_inFlight.empty() && m_inFlight.front().second <= played) {
    done->push_back(m_inFlight.front().first);
    m_inFlight.pop_front();
  }
}

double AudioOutputQueue::CurrentTime() { return static_cast<double>(m_output->PlayedUs()) / 1e6; }

void AudioOutputQueue::Start() { m_output->Resume(); }

void AudioOutputQueue::Pause() { m_output->Pause(); }

void AudioOutputQueue::TakeAll(std::vector<AudioOutputBuffer*>* returned) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_inFlight) returned->push_back(entry.first);
  m_inFlight.clear();
}

void AudioOutputQueue::Reset(std::vector<AudioOutputBuffer*>* returned) {
  m_output->Reset();
  m_bHasData = false;
  TakeAll(returned);
}

void AudioOutputQueue::Stop(bool immediate, std::vector<AudioOutputBuffer*>* returned) {
  if (immediate) {
    m_output->Stop();
    m_bHasData = false;
    TakeAll(returned);
  } else {
    m_output->DrainAsync();
  }
}

bool AudioOutputQueue::IsRunning() { return m_output->Running(); }

void AudioOutputQueue::SetVolume(float volume) { m_output->SetVolume(volume); }

}  // namespace zorvik
