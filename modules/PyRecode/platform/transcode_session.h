// One transcoding over FFmpeg: the source's first video stream to H.264
// (libx264, fast preset) and its first audio stream to AAC 128 kbit/s,
// 44.1 kHz stereo, muxed into MP4. One demuxer feeds both paths.
#ifndef MODULES_PYRECODE_PLATFORM_TRANSCODE_SESSION_H_
#define MODULES_PYRECODE_PLATFORM_TRANSCODE_SESSION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "modules/PyRecode/platform/ffmpeg_handles.h"
#include "modules/PyRecode/platform/media_source.h"

namespace pyrecode {

struct TranscodeSettings {
  std::string source;
  std::string output;
  int32_t width = 0;
  int32_t height = 0;
  int32_t videoBitRate = 0;  // bit/s
};

struct TranscodeEvents {
  // Each video frame handed to the encoder: the source time it ends at.
  std::function<void(double seconds)> videoTime;
  // A track's input has ended and its encoder is drained.
  std::function<void(bool video)> trackFinished;
};

class TranscodeSession {
 public:
  enum class PumpEnd { kFinished, kCancelled, kReaderFailed };

  TranscodeSession() = default;
  ~TranscodeSession();
  TranscodeSession(const TranscodeSession&) = delete;
  TranscodeSession& operator=(const TranscodeSession&) = delete;

  // Opens the source, the encoders and the output file; false with |error|.
  bool Setup(const TranscodeSettings& settings, std::string* error);
  // Writes the file header.
  bool Start(std::string* error);
  // Moves the source through until its end, a cancel or a read failure.
  PumpEnd Pump(const std::atomic<bool>& cancel, const TranscodeEvents& events);
  // Stops writing; the output keeps what was written.
  void Cancel();
  // Writes the file's index; false when any write failed.
  bool Finish(std::string* error);

 private:
  bool SetupVideo(const TranscodeSettings& settings, std::string* error);
  bool SetupAudio(std::string* error);
  bool OpenOutputStream(AVCodecContext* enc, AVStream** stream, std::string* error);
  void DecodeVideo(const AVPacket* packet, const TranscodeEvents& events);
  void DecodeAudio(const AVPacket* packet);
  void EncodeVideoFrame(const AVFrame* frame, const TranscodeEvents& events);
  bool QueueAudio(const AVFrame* frame);
  void EncodeAudioFromFifo(bool flush);
  void Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame);
  void CloseOutput();

  MediaSource m_source;
  AVFormatContext* m_output = nullptr;
  bool m_headerWritten = false;
  bool m_writeFailed = false;

  AVStream* m_inVideo = nullptr;
  CodecContextPtr m_videoDec;
  CodecContextPtr m_videoEnc;
  AVStream* m_outVideo = nullptr;
  SwsPtr m_sws;
  FramePtr m_scaled;
  int64_t m_lastVideoPts = AV_NOPTS_VALUE;
  int64_t m_frameDuration = 0;  // encoder time base

  AVStream* m_inAudio = nullptr;
  CodecContextPtr m_audioDec;
  CodecContextPtr m_audioEnc;
  AVStream* m_outAudio = nullptr;
  SwrPtr m_swr;
  AudioFifoPtr m_fifo;
  int64_t m_audioPts = 0;

  FramePtr m_decoded;
  PacketPtr m_packet;
};

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_PLATFORM_TRANSCODE_SESSION_H_
