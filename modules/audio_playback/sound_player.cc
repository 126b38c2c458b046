#include "modules/audio_playback/sound_player.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "modules/audio_playback/audio_file.h"
#include "modules/audio_playback/pcm_decoder.h"
#include "modules/audio_playback/pulse_connection.h"

namespace audio_playback {
namespace {

constexpr uint32_t kReadBudget = 65536;
// Samples kept in memory at most (about 25 minutes of 48 kHz stereo).
constexpr size_t kMaxPcmBytes = size_t(256) << 20;
// A start further ahead than this on the device clock is refused.
constexpr double kMaxDelaySeconds = 3600;

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::Load(const std::string& location, std::string* error) {
  std::unique_ptr<AudioFile> file = AudioFile::OpenLocation(location, error);
  if (!file) return nullptr;
  return Decode(std::move(file), error);
}

std::unique_ptr<SoundPlayer> SoundPlayer::LoadMemory(const uint8_t* data, size_t size,
                                                     std::string* error) {
  std::unique_ptr<AudioFile> file = AudioFile::OpenMemory(data, size, error);
  if (!file) return nullptr;
  return Decode(std::move(file), error);
}

std::unique_ptr<SoundPlayer> SoundPlayer::Decode(std::unique_ptr<AudioFile> file,
                                                 std::string* error) {
  std::unique_ptr<PcmDecoder> decoder =
      PcmDecoder::Create(file->codec_parameters(), file->magic_cookie(), error);
  if (!decoder) return nullptr;
  std::unique_ptr<SoundPlayer> player(new SoundPlayer);
  const uint32_t budget =
      std::max(kReadBudget, std::min<uint32_t>(file->packet_size_upper_bound(), 1u << 24));
  const uint32_t max_packets = std::max<uint32_t>(1, budget / file->packet_size_upper_bound());
  std::vector<uint8_t> chunk(budget);
  std::vector<PacketDescription> packets(max_packets);
  for (int64_t next = 0;;) {
    uint32_t bytes = 0;
    uint32_t count = 0;
    if (!file->ReadPackets(next, budget, max_packets, chunk.data(), packets.data(), &bytes,
                           &count) ||
        count == 0) {
      break;
    }
    next += count;
    decoder->DecodePackets(chunk.data(), bytes, packets.data(), count, &player->pcm_);
    if (player->pcm_.size() > kMaxPcmBytes) {
      *error = "the sound is too long";
      return nullptr;
    }
  }
  player->channels_ = decoder->channels();
  player->sample_rate_ = decoder->sample_rate();
  player->frames_ = player->pcm_.size() / size_t(decoder->bytes_per_frame());
  return player;
}

SoundPlayer::~SoundPlayer() { CloseStream(); }

void SoundPlayer::CloseStream() {
  if (stream_) {
    LoopLock lock(connection_->loop());
    PulseConnection::DisposeStream(stream_);
    stream_ = nullptr;
  }
  connection_.reset();
  stream_open_ = false;
}

double SoundPlayer::duration() const { return sample_rate_ ? double(frames_) / sample_rate_ : 0; }

double SoundPlayer::device_current_time() const {
  if (!stream_open_) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_at_).count();
}

bool SoundPlayer::OpenStream() {
  if (stream_open_) return true;
  std::string error;
  connection_ = PulseConnection::Connect("PySoundPlayer", &error);
  if (!connection_ || !ConnectStream()) {
    CloseStream();
    return false;
  }
  opened_at_ = std::chrono::steady_clock::now();
  stream_open_ = true;
  return true;
}

bool SoundPlayer::ConnectStream() {
  std::string error;
  LoopLock lock(connection_->loop());
  stream_ = connection_->ConnectPlayback(
      "sound", sample_rate_, channels_, std::string(), 1.0f,
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE,
      [](pa_stream* stream, size_t bytes, void* user) {
        static_cast<SoundPlayer*>(user)->OnWritable(stream, bytes);
      },
      this, &error);
  return stream_ != nullptr;
}

void SoundPlayer::OnWritable(pa_stream* stream, size_t bytes) {
  if (!playing_) return;
  const size_t frame = size_t(channels_) * 2;
  size_t frames = bytes / frame;
  uint64_t silence = std::min<uint64_t>(silence_left_, frames);
  if (silence > 0) {
    void* zeros = nullptr;
    size_t size = size_t(silence) * frame;
    if (pa_stream_begin_write(stream, &zeros, &size) < 0 || !zeros) return;
    size = std::min(size, size_t(silence) * frame) / frame * frame;
    std::fill_n(static_cast<uint8_t*>(zeros), size, 0);
    if (pa_stream_write(stream, zeros, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    silence_left_ -= size / frame;
    silence_written_ += size / frame;
    run_bytes_ += size;
    frames -= size / frame;
  }
  uint64_t audio = std::min<uint64_t>(frames, frames_ - std::min(next_frame_, frames_));
  if (audio == 0) return;
  size_t size = size_t(audio) * frame;
  if (pa_stream_write(stream, pcm_.data() + next_frame_ * frame, size, nullptr, 0,
                     PA_SEEK_RELATIVE) < 0)
    return;
  next_frame_ += audio;
  run_bytes_ += size;
}

uint64_t SoundPlayer::PlayedFrameLocked() {
  if (!playing_) return paused_frame_;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative) latency = 0;
  const uint64_t frame = uint64_t(channels_) * 2;
  uint64_t queued = pa_usec_to_bytes(latency, pa_stream_get_sample_spec(stream_)) / frame;
  uint64_t written = run_bytes_ / frame;
  uint64_t played = written > queued ? written - queued : 0;
  uint64_t audio = played > silence_written_ ? played - silence_written_ : 0;
  return std::min(frames_, start_frame_ + audio);
}

bool SoundPlayer::StartLocked(uint64_t silence_frames) {
  if (paused_frame_ >= frames_) paused_frame_ = 0;
  start_frame_ = next_frame_ = paused_frame_;
  silence_left_ = silence_frames;
  silence_written_ = 0;
  run_bytes_ = 0;
  playing_ = true;
  // Samples go in before the stream runs, so none are skipped.
  size_t writable = pa_stream_writable_size(stream_);
  if (writable != size_t(-1)) OnWritable(stream_, writable);
  pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr);
  if (!op) {
    playing_ = false;
    return false;
  }
  pa_operation_unref(op);
  return true;
}

void SoundPlayer::HaltLocked() {
  paused_frame_ = PlayedFrameLocked();
  playing_ = false;
  pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  op = pa_stream_flush(stream_, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

bool SoundPlayer::Play() {
  if (!OpenStream()) return false;
  LoopLock lock(connection_->loop());
  if (playing_) return true;
  return StartLocked(0);
}

bool SoundPlayer::PlayAtTime(double device_time) {
  if (!OpenStream()) return false;
  double delay = device_time - device_current_time();
  if (!(delay <= kMaxDelaySeconds)) return false;
  LoopLock lock(connection_->loop());
  if (playing_) HaltLocked();
  uint64_t silence = delay > 0 ? uint64_t(delay * sample_rate_) : 0;
  return StartLocked(silence);
}

void SoundPlayer::Pause() {
  if (!stream_open_) return;
  LoopLock lock(connection_->loop());
  if (playing_) HaltLocked();
}

void SoundPlayer::Stop() { Pause(); }

double SoundPlayer::current_time() {
  if (!stream_open_ || !sample_rate_) return 0;
  LoopLock lock(connection_->loop());
  return double(PlayedFrameLocked()) / sample_rate_;
}

}  // namespace audio_playback
