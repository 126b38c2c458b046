#ifndef TESTING_MP4_SINK_VIDEO_REENCODER_H_
#define TESTING_MP4_SINK_VIDEO_REENCODER_H_

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace vx_testing {

// Decodes H.264 access units of any size, turns each picture into the output
// size (rotated first when asked) and encodes it again with libx264, as the
// MP4 writer's kernel does. Timestamps are microseconds throughout. The
// output has a constant frame rate: each frame time shows the newest
// picture due by then, so pictures closer together than one frame (the
// transcoder places them as little as 10 ms apart) never share a time at
// that rate, which readers would take for timestamps going back.
class VideoReencoder {
 public:
  // Receives each encoded packet (timestamps in the encoder's time base);
  // false stops the current call.
  using PacketSink = std::function<bool(AVPacket* packet)>;

  VideoReencoder() = default;
  ~VideoReencoder();
  VideoReencoder(const VideoReencoder&) = delete;
  VideoReencoder& operator=(const VideoReencoder&) = delete;

  bool Open(uint32_t width, uint32_t height, uint32_t bitrate_kbps);
  void Close();
  // The encoder's context, for the MP4 track's parameters; null when closed.
  const AVCodecContext* encoder() const { return encoder_; }
  void SetRotation(int32_t degrees) { rotation_ = degrees; }

  // False only when the encoder or the sink fails; an access unit the
  // decoder refuses is dropped with a log line.
  bool Push(int64_t timestamp_us, const uint8_t* data, uint32_t size, const PacketSink& sink);
  // Drains the decoder and the encoder.
  bool Flush(const PacketSink& sink);

 private:
  bool DrainDecoder(const PacketSink& sink);
  bool TakePicture(const AVFrame* picture, const PacketSink& sink);
  bool EncodeHeldPicture(const PacketSink& sink);
  bool DrainEncoder(const PacketSink& sink);
  // Rotates the decoded picture into rotated_ by rotation_; returns the
  // picture to scale.
  const AVFrame* Rotated(const AVFrame* picture);

  AVCodecContext* decoder_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVFrame* decoded_ = nullptr;
  AVFrame* rotated_ = nullptr;
  AVFrame* scaled_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int32_t rotation_ = 0;
  // The frame time (in frames) of the newest picture taken; scaled_ holds
  // it until a later frame time comes, when held_ is set.
  int64_t last_frame_ = INT64_MIN;
  bool held_ = false;
};

}  // namespace vx_testing

#endif  // TESTING_MP4_SINK_VIDEO_REENCODER_H_
