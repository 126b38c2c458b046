#include "modules/audio_playback/output_queue.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "modules/audio_playback/log_line.h"
#include "modules/audio_playback/pcm_decoder.h"
#include "modules/audio_playback/pulse_connection.h"

namespace audio_playback {
std::unique_ptr<OutputQueue> OutputQueue::Create(const AVCodecParameters* parameters,
                                                 Callback callback, void* context,
                                                 std::string* error) {
  std::unique_ptr<OutputQueue> queue(new OutputQueue);
  queue->parameters_ = avcodec_parameters_alloc();
  if (!queue->parameters_ || avcodec_parameters_copy(queue->parameters_, parameters) < 0) {
    *error = "out of memory";
    return nullptr;
  }
  queue->callback_ = callback;
  queue->context_ = context;
  queue->connection_ = PulseConnection::Connect("PyVoicePlayer", error);
  if (!queue->connection_) return nullptr;
  return queue;
}

OutputQueue::~OutputQueue() {
  Dispose();
  avcodec_parameters_free(&parameters_);
}

void OutputQueue::Dispose() {
  if (stream_) {
    LoopLock lock(connection_->loop());
    PulseConnection::DisposeStream(stream_);
    stream_ = nullptr;
  }
  connection_.reset();
}

void OutputQueue::SetMagicCookie(const uint8_t* cookie, size_t size) {
  cookie_.assign(cookie, cookie + size);
}

QueueBuffer* OutputQueue::AllocateBuffer(uint32_t capacity) {
  buffers_.emplace_back(new QueueBuffer);
  buffers_.back()->data.resize(capacity);
  return buffers_.back().get();
}

bool OutputQueue::OwnsBuffer(const void* buffer) const {
  return std::any_of(
      buffers_.begin(), buffers_.end(),
      [buffer](const std::unique_ptr<QueueBuffer>& own) { return own.get() == buffer; });
}

bool OutputQueue::Enqueue(QueueBuffer* buffer, uint32_t count,
                          const PacketDescription* descriptions) {
  if (!OwnsBuffer(buffer) || buffer->data_byte_size > buffer->data.size()) return false;
  buffer->packets.assign(descriptions, descriptions + count);
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(buffer);
  return true;
}

bool OutputQueue::EnsureDecoder() {
  if (decoder_) return true;
  std::string error;
  decoder_ = PcmDecoder::Create(parameters_, cookie_, &error);
  if (!decoder_) LogLine("[OutputQueue] %s\n", error.c_str());
  return decoder_ != nullptr;
}

bool OutputQueue::DecodeNext() {
  QueueBuffer* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_.empty()) return false;
    buffer = queued_.front();
    queued_.pop_front();
  }
  if (pcm_offset_ > 0) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<ptrdiff_t>(pcm_offset_));
    pcm_offset_ = 0;
  }
  decoder_->DecodePackets(buffer->data.data(), buffer->data_byte_size, buffer->packets.data(),
                          static_cast<uint32_t>(buffer->packets.size()), &pcm_);
  // The buffer is free again: the client refills and enqueues it.
  if (callback_) callback_(context_, this, buffer);
  return true;
}

int64_t OutputQueue::Prime() {
  if (!EnsureDecoder()) return -1;
  size_t queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued = queued_.size();
  }
  // Decodes what was queued before priming; refills go to the back.
  for (size_t i = 0; i < queued && DecodeNext(); ++i) {
  }
  return int64_t((pcm_.size() - pcm_offset_) / size_t(decoder_->bytes_per_frame()));
}

void OutputQueue::OnWritable(pa_stream* stream, size_t bytes) {
  const size_t frame = size_t(decoder_->bytes_per_frame());
  while (bytes >= frame) {
    if (pcm_.size() - pcm_offset_ < frame && !DecodeNext()) break;
    size_t avail = pcm_.size() - pcm_offset_;
    if (avail < frame) continue;
    size_t n = std::min(bytes, avail) / frame * frame;
    if (pa_stream_write(stream, pcm_.data() + pcm_offset_, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      break;
    pcm_offset_ += n;
    bytes -= n;
  }
}

bool OutputQueue::Start(std::string* error) {
  if (!connection_) {
    *error = "disposed";
    return false;
  }
  if (!EnsureDecoder()) {
    *error = "no decoder";
    return false;
  }
  LoopLock lock(connection_->loop());
  if (stream_) {
    pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (op) pa_operation_unref(op);
    return op != nullptr;
  }
  stream_ = connection_->ConnectPlayback(
      "playback", decoder_->sample_rate(), decoder_->channels(), sink_name_, volume_, 0,
      [](pa_stream* stream, size_t bytes, void* user) {
        static_cast<OutputQueue*>(user)->OnWritable(stream, bytes);
      },
      this, error);
  if (!stream_) return false;
  size_t writable = pa_stream_writable_size(stream_);
  if (writable != size_t(-1)) OnWritable(stream_, writable);
  pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr);
  if (!op) {
    *error = pa_strerror(pa_context_errno(connection_->context()));
    return false;
  }
  pa_operation_unref(op);
  return true;
}

bool OutputQueue::Pause() {
  if (!connection_) return false;
  LoopLock lock(connection_->loop());
  if (!stream_) return true;
  pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr);
  if (!op) return false;
  pa_operation_unref(op);
  return true;
}

}  // namespace audio_playback
