#ifndef TESTING_MP4_SINK_FFMPEG_MP4_SINK_WRITER_H_
#define TESTING_MP4_SINK_FFMPEG_MP4_SINK_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "testing/mp4_sink/adts_frame.h"
#include "testing/mp4_sink/video_reencoder.h"
#include "vxrtc/recording/media_component_factory.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace vx_testing {

// MP4 writer over libavformat standing in for the recording transcoder
// library's kernel-backed writer: the video is decoded and encoded again at
// the output size and bit rate, the AAC frames are copied. Used by one thread
// at a time; observer calls come on the calling thread.
class FfmpegMp4SinkWriter : public vxrtc::Mp4SinkWriter {
 public:
  FfmpegMp4SinkWriter() = default;
  ~FfmpegMp4SinkWriter() override;

  bool StartStreaming(const char* path, const vxrtc::VideoAttributes* video,
                      const vxrtc::AudioAttributes* audio,
                      vxrtc::Mp4SinkWriterObserver* observer) override;
  bool EndStreaming() override;
  bool SetNewInputVideoAttributes(uint32_t width, uint32_t height,
                                  vxrtc::VideoRotationAngle rotation) override;
  bool PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override;
  bool PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override;
  bool SetZorviklogPath(const char* path) override;
  bool SetD3dManger(void* first, void* second) override;
  bool SetPreferHW(bool prefer) override;
  bool SetDx9Caps(int caps) override;
  bool GetDx9Caps(int* caps) override;
  bool GetDx9CapsType(int* type) override;

 private:
  // Closes an open file without telling the observer.
  void Finalize();
  bool AddAudioStream(const AdtsFrame& frame);
  bool WriteHeader();
  // Queues video packets until the header is written.
  bool WriteVideoPacket(AVPacket* packet);
  bool WritePacket(AVPacket* packet);
  void ReportError();

  bool started_ = false;
  bool header_written_ = false;
  bool error_reported_ = false;
  vxrtc::Mp4SinkWriterObserver* observer_ = nullptr;
  uint32_t audio_channel_count_ = 0;
  AVFormatContext* output_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  VideoReencoder video_;
  std::vector<AVPacket*> pending_video_;
  int64_t next_audio_pts_ = 0;  // in samples
  std::string log_path_;
  bool prefer_hw_ = true;
  void* managers_[2] = {nullptr, nullptr};
};

}  // namespace vx_testing

#endif  // TESTING_MP4_SINK_FFMPEG_MP4_SINK_WRITER_H_
