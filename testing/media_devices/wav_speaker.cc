#include "testing/media_devices/wav_speaker.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"

namespace vx_testing {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint32_t kWavHeaderSize = 44;

}  // namespace

WavSpeaker::WavSpeaker(const Options& options) : options_(options) {
  if (!options_.path.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = fopen(options_.path.c_str(), "wb");
    CheckWrite(file_ != nullptr);
    if (file_) WriteHeader(0);
  }
}

void WavSpeaker::CheckWrite(bool written) {
  if (written || write_failed_) return;
  write_failed_ = true;
  const int error = errno != 0 ? errno : EIO;
  VX_LOG(LS_ERROR) << "cannot write " << options_.path << ": " << std::strerror(error);
  if (options_.on_write_error) options_.on_write_error(std::strerror(error));
}

WavSpeaker::~WavSpeaker() { Close(); }

void WavSpeaker::WriteHeader(uint32_t data_bytes) {
  vx_utility::ByteBufferWriter header(vx_utility::ByteBuffer::HOST_ORDER);
  const uint32_t rate = OpusPacketDecoder::kSampleRate;
  const uint16_t channels = OpusPacketDecoder::kChannels;
  header.WriteString("RIFF");
  header.WriteUInt32(kWavHeaderSize - 8 + data_bytes);
  header.WriteString("WAVEfmt ");
  header.WriteUInt32(16);
  header.WriteUInt16(1);  // PCM
  header.WriteUInt16(channels);
  header.WriteUInt32(rate);
  header.WriteUInt32(rate * channels * 2);
  header.WriteUInt16(channels * 2);
  header.WriteUInt16(16);
  header.WriteString("data");
  header.WriteUInt32(data_bytes);
  errno = 0;
  CheckWrite(fseek(file_, 0, SEEK_SET) == 0 && fwrite(header.Data(), 1, header.Length(), file_) == header.Length() &&
             fseek(file_, 0, SEEK_END) == 0);
}

bool WavSpeaker::Configure(const char* /*name*/, uint32_t stream_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  stream_id_ = stream_id;
  if (!configured_) {
    configured_ = true;
    mixer_ = std::thread(&WavSpeaker::MixLoop, this);
  }
  return true;
}

bool WavSpeaker::OnEncodedData(vxrtc::EncodedAudioFrame* frame) {
  if (frame == nullptr) return false;
  if (frame->GetCodecType() != vxrtc::kAudioCodecOpus) {
    VX_LOG(LS_WARNING) << "not an opus frame, codec type = " << frame->GetCodecType();
    return false;
  }
  std::vector<int16_t> pcm;
  if (!decoder_.Decode(frame->GetFrameBuffer(), frame->GetFrameSize(), &pcm)) {
    VX_LOG(LS_WARNING) << "opus decode failed, size = " << frame->GetFrameSize();
    return false;
  }
  const size_t capacity = static_cast<size_t>(options_.buffer_ms) * OpusPacketDecoder::kSampleRate / 1000 *
                          OpusPacketDecoder::kChannels;
  std::unique_lock<std::mutex> lock(mutex_);
  const bool room = space_.wait_for(lock, std::chrono::milliseconds(options_.max_block_ms),
                                    [&] { return stop_ || pcm_.size() + pcm.size() <= capacity; });
  if (!room || stop_) {
    ++refused_;
    return false;
  }
  pcm_.insert(pcm_.end(), pcm.begin(), pcm.end());
  ++accepted_;
  if (options_.keep_arrivals) arrivals_.push_back(NowMs());
  arrived_.notify_all();
  return true;
}

void WavSpeaker::WriteSamplesLocked(size_t sample_count) {
  std::vector<int16_t> chunk(pcm_.begin(), pcm_.begin() + sample_count);
  pcm_.erase(pcm_.begin(), pcm_.begin() + sample_count);
  if (mute_) std::fill(chunk.begin(), chunk.end(), 0);
  if (file_ && !write_failed_) {
    vx_utility::ByteBufferWriter bytes(vx_utility::ByteBuffer::HOST_ORDER);
    for (int16_t sample : chunk) bytes.WriteUInt16(static_cast<uint16_t>(sample));
    errno = 0;
    CheckWrite(fwrite(bytes.Data(), 1, bytes.Length(), file_) == bytes.Length());
  }
  written_samples_ += static_cast<int64_t>(sample_count / OpusPacketDecoder::kChannels);
  space_.notify_all();
}

void WavSpeaker::MixLoop() {
  // Named so that a program can tell the speaker's CPU from the engine's.
  pthread_setname_np(pthread_self(), "vx-speaker");
  const size_t tick = static_cast<size_t>(kSamplesPerTick) * OpusPacketDecoder::kChannels;
  auto next = std::chrono::steady_clock::now();
  // As many ticks as the buffer holds: no stall the buffer can take leaves
  // a delay behind, and a longer silence does not become a longer burst.
  const int max_missed = std::max(1, options_.buffer_ms / kTickMs);
  int missed = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    next += std::chrono::milliseconds(kTickMs);
    // Only an underrun is silent: it writes nothing, so the file holds
    // exactly the frames that were played. The ticks it missed are played
    // as soon as their samples come; otherwise every stall of the sender
    // would stay in the buffer, its delay and its memory, to the end.
    int due = 1 + missed;
    while (due > 0 && pcm_.size() >= tick) {
      WriteSamplesLocked(tick);
      --due;
    }
    missed = std::min(due, max_missed);
    space_.wait_until(lock, next, [this] { return stop_; });
  }
}

bool WavSpeaker::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return !write_failed_;
    stop_ = true;
    space_.notify_all();
  }
  if (mixer_.joinable()) mixer_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  WriteSamplesLocked(pcm_.size());
  if (file_) {
    if (!write_failed_) WriteHeader(static_cast<uint32_t>(written_samples_ * OpusPacketDecoder::kChannels * 2));
    errno = 0;
    const bool flushed = fflush(file_) == 0;
    CheckWrite(fclose(file_) == 0 && flushed);
    file_ = nullptr;
  }
  return !write_failed_;
}

bool WavSpeaker::SetSpeakerMute(bool mute) {
  std::lock_guard<std::mutex> lock(mutex_);
  mute_ = mute;
  return true;
}

bool WavSpeaker::IsSpeakerMute() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mute_;
}

bool WavSpeaker::WaitForFrames(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return accepted_ >= count; });
}

size_t WavSpeaker::accepted_frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

std::vector<int64_t> WavSpeaker::arrivals() {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

int WavSpeaker::refused_frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

int64_t WavSpeaker::written_samples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_samples_;
}

uint32_t WavSpeaker::stream_id() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stream_id_;
}

}  // namespace vx_testing
