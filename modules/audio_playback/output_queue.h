// An output queue of packet buffers played on the sound server: the client
// fills buffers with packets of an audio file and enqueues them; the queue
// decodes them, plays the samples and hands each buffer back through the
// callback, on the queue's own thread, as soon as it may be filled again.
#ifndef MODULES_AUDIO_PLAYBACK_OUTPUT_QUEUE_H_
#define MODULES_AUDIO_PLAYBACK_OUTPUT_QUEUE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/audio_playback/stream_format.h"

struct AVCodecParameters;
struct pa_stream;

namespace audio_playback {

class PcmDecoder;
class PulseConnection;

struct QueueBuffer {
  std::vector<uint8_t> data;  // capacity bytes
  uint32_t data_byte_size = 0;
  std::vector<PacketDescription> packets;
};

class OutputQueue {
 public:
  using Callback = void (*)(void* context, OutputQueue* queue, QueueBuffer* buffer);

  // Connects to the sound server; null with |error| when there is none.
  static std::unique_ptr<OutputQueue> Create(const AVCodecParameters* parameters, Callback callback,
                                             void* context, std::string* error);
  ~OutputQueue();
  // Stops at once and disposes of the stream, waiting for a running
  // callback to return; no callback comes afterwards.
  void Dispose();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  void SetMagicCookie(const uint8_t* cookie, size_t size);
  // The sink to play on; empty for the server's default. Before Start.
  void SetCurrentDevice(const std::string& sink_name) { sink_name_ = sink_name; }
  void SetVolume(float volume) { volume_ = volume; }

  QueueBuffer* AllocateBuffer(uint32_t capacity);
  bool OwnsBuffer(const void* buffer) const;
  // Queues |buffer| with its first |count| packet descriptions.
  bool Enqueue(QueueBuffer* buffer, uint32_t count, const PacketDescription* descriptions);
  // Decodes what is queued; the frames ready to play, or -1.
  int64_t Prime();
  bool Start(std::string* error);
  bool Pause();

 private:
  OutputQueue() = default;
  bool EnsureDecoder();
  // Decodes the oldest queued buffer and hands it back; false when none.
  bool DecodeNext();
  // Called by the server's stream (not yet in stream_ while connecting).
  void OnWritable(pa_stream* stream, size_t bytes);

  std::unique_ptr<PulseConnection> connection_;
  std::vector<uint8_t> cookie_;
  AVCodecParameters* parameters_ = nullptr;
  std::unique_ptr<PcmDecoder> decoder_;
  Callback callback_ = nullptr;
  void* context_ = nullptr;
  std::string sink_name_;
  float volume_ = 1.0f;
  pa_stream* stream_ = nullptr;

  std::vector<std::unique_ptr<QueueBuffer>> buffers_;
  mutable std::mutex mutex_;  // guards queued_
  std::deque<QueueBuffer*> queued_;
  // Decoded samples not yet written; touched by Prime (before the stream
  // exists) and then only by the loop thread.
  std::vector<uint8_t> pcm_;
  size_t pcm_offset_ = 0;
};

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_OUTPUT_QUEUE_H_
