#ifndef VXRTC_RECORDING_MEDIA_COMPONENT_FACTORY_H_
#define VXRTC_RECORDING_MEDIA_COMPONENT_FACTORY_H_

#include <cstdint>

// Component interfaces through which the speaker-record transcoder writes MP4
// files. The factory and writer live in a separate library, so the slot
// order of every class here is fixed.
namespace vxrtc {

// Fields in this order; the writer reads width, height and bit rate.
struct VideoAttributes {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate;
  uint32_t bitrate_kbps;
  uint32_t reserved;
};

// Fields in this order; the writer reads the channel count.
struct AudioAttributes {
  uint32_t format;
  uint32_t bits;
  uint32_t channel_count;
};

static_assert(sizeof(VideoAttributes) == 24, "six 32-bit fields");
static_assert(sizeof(AudioAttributes) == 12, "three 32-bit fields");

// Degrees, a multiple of 90.
typedef int32_t VideoRotationAngle;

enum MediaComponentState : int32_t {
  kMediaComponentStarted = 1,
  kMediaComponentEnded = 2,
};

// Implemented by the writer's user; has no destructor slots, and the writer
// never deletes it.
class Mp4SinkWriterObserver {
 public:
  enum Mp4SinkWriterErrorCode : int32_t {
    kMp4SinkWriterFailed = 1,
  };

  virtual void OnStateChanged(MediaComponentState state) = 0;
  virtual void OnError(Mp4SinkWriterErrorCode error_code) = 0;
  virtual void OnEvent(int32_t event_code, void* first, void* second) = 0;

 protected:
  ~Mp4SinkWriterObserver() = default;
};

// Takes H.264 access units (Annex B) and ADTS AAC frames with microsecond
// timestamps and writes them into one MP4 file.
class Mp4SinkWriter {
 public:
  virtual ~Mp4SinkWriter() {}
  virtual bool StartStreaming(const char* path, const VideoAttributes* video,
                              const AudioAttributes* audio, Mp4SinkWriterObserver* observer) = 0;
  virtual bool EndStreaming() = 0;
  virtual bool SetNewInputVideoAttributes(uint32_t width, uint32_t height,
                                          VideoRotationAngle rotation) = 0;
  virtual bool PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) = 0;
  virtual bool PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) = 0;
  virtual bool SetZorviklogPath(const char* path) = 0;
  virtual bool SetD3dManger(void* first, void* second) = 0;
  virtual bool SetPreferHW(bool prefer) = 0;
  virtual bool SetDx9Caps(int caps) = 0;
  virtual bool GetDx9Caps(int* caps) = 0;
  virtual bool GetDx9CapsType(int* type) = 0;
};

class MediaTransformComponent;
class MediaSinkComponent;

class MediaComponentFactory {
 public:
  virtual bool CreateH264Decoder(MediaTransformComponent** component) = 0;
  virtual bool CreateH264Encoder(MediaTransformComponent** component) = 0;
  virtual bool CreateVideoConverter(MediaTransformComponent** component) = 0;
  virtual bool CreateMp4FileSink(const char* path, MediaSinkComponent** component) = 0;
  virtual bool CreateMp4SinkWriter(Mp4SinkWriter** writer) = 0;
  virtual bool ReleaseMp4SinkWriter(Mp4SinkWriter* writer) = 0;
  virtual bool ReleaseH264Decoder(MediaTransformComponent* component) = 0;
  virtual bool ReleaseH264Encoder(MediaTransformComponent* component) = 0;
  virtual bool ReleaseVideoConverter(MediaTransformComponent* component) = 0;
  virtual bool ReleaseMp4FileSink(MediaSinkComponent* component) = 0;
  virtual ~MediaComponentFactory() {}
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_MEDIA_COMPONENT_FACTORY_H_
