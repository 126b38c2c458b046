#ifndef RECMUX_MP4_SINK_WRITER_IMP_MAC_H_
#define RECMUX_MP4_SINK_WRITER_IMP_MAC_H_

#include <cstdint>

#include "vxrtc/recording/media_component_factory.h"
#include "zorvik/playback/minime.h"

namespace rtc_media {

// Hands the transcoder's access units and ADTS frames to the kernel's live
// transcoder, which re-encodes the video and writes the MP4 file. Called
// from one thread; the observer's OnError arrives on the kernel's thread.
class Mp4SinkWriterImpMac : public vxrtc::Mp4SinkWriter {
 public:
  Mp4SinkWriterImpMac() = default;
  ~Mp4SinkWriterImpMac() override;

  bool StartStreaming(const char* path, const vxrtc::VideoAttributes* video, const vxrtc::AudioAttributes* audio,
                      vxrtc::Mp4SinkWriterObserver* observer) override;
  bool EndStreaming() override;
  bool SetNewInputVideoAttributes(uint32_t width, uint32_t height, vxrtc::VideoRotationAngle rotation) override;
  bool PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override;
  bool PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override;
  bool SetZorviklogPath(const char* path) override;
  bool SetD3dManger(void* first, void* second) override;
  bool SetPreferHW(bool prefer) override;
  bool SetDx9Caps(int caps) override;
  bool GetDx9Caps(int* caps) override;
  bool GetDx9CapsType(int* type) override;

 private:
  // The first five values of the video attributes given to StartStreaming.
  struct OutputVideoAttributes {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_rate = 0;
    uint32_t bitrate_kbps = 0;
  };

  static void OnShadowMeNotify(void* context, zorvik::EShadowMe_Notify_ID id, unsigned value, unsigned, void*);
  void Finalize();

  bool started_ = false;
  vxrtc::Mp4SinkWriterObserver* observer_ = nullptr;
  zorvik::IShadowMe* shadow_me_ = nullptr;
  OutputVideoAttributes output_video_attributes_;
  bool prefer_hw_ = true;
  void* first_manager_ = nullptr;
  void* second_manager_ = nullptr;
};

}  // namespace rtc_media

#endif  // RECMUX_MP4_SINK_WRITER_IMP_MAC_H_
