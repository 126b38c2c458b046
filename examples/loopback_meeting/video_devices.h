// The video side of one participant's device layer: a camera showing the
// test pattern, libx264 behind a scaler (the engine may ask for a smaller
// picture than the camera gives), the FFmpeg decoder, and remote renderers
// that append what each sender's track shows to a Y4M file per sender.
#ifndef EXAMPLES_LOOPBACK_MEETING_VIDEO_DEVICES_H_
#define EXAMPLES_LOOPBACK_MEETING_VIDEO_DEVICES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "examples/loopback_meeting/output_errors.h"
#include "examples/loopback_meeting/thread_usage.h"
#include "examples/loopback_meeting/y4m_file.h"
#include "testing/media_devices/test_device_factories.h"
#include "testing/media_devices/x264_encoder.h"

namespace loopback_meeting {

// Files of the video one participant received, one per sender and size.
// A file that cannot be written is reported to `errors` and written no
// further.
class ReceivedVideo {
 public:
  struct File {
    std::string path;
    uint32_t user_id;
    int width;
    int height;
    int frames;
    std::string error;  // why the file is incomplete
  };

  ReceivedVideo(const std::string& folder, const std::string& prefix, OutputErrors* errors)
      : folder_(folder), prefix_(prefix), errors_(errors) {}
  void Add(const vxrtc::VideoFrame* frame);
  // Completes every file; pictures that come later are dropped.
  void Close();
  std::vector<File> files();
  int frames_from(uint32_t user_id);

 private:
  const std::string folder_;
  const std::string prefix_;
  OutputErrors* errors_;
  bool closed_ = false;
  std::mutex mutex_;
  std::map<std::tuple<uint32_t, int, int>, std::unique_ptr<Y4mWriter>> writers_;
  std::map<std::tuple<uint32_t, int, int>, std::string> paths_;
};

// Gives the wrapped libx264 encoder pictures of the size it was set up for.
// The thread that encodes is named the participant's encoder thread.
class ScalingEncoder : public vxrtc::VideoEncoder {
 public:
  ScalingEncoder(ThreadOwners* owners, int participant) : owners_(owners), participant_(participant) {}
  int32_t InitEncode(const vxrtc::VideoCodec* settings, int32_t cores, size_t max_payload_size) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override {
    return inner_.RegisterEncodeCompleteCallback(callback);
  }
  int32_t Release() override { return inner_.Release(); }
  int32_t Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                 const vxrtc::FrameType* frame_types, int32_t frame_type_count) override;
  int32_t SetChannelParameters(uint32_t loss, int64_t rtt) override { return inner_.SetChannelParameters(loss, rtt); }
  int32_t ConfigEncode(const vxrtc::VideoCodec* settings) override;
  vxrtc::ScalingSettings GetScalingSettings() const override { return inner_.GetScalingSettings(); }
  int32_t SetPeriodicKeyFrames(bool enable) override { return inner_.SetPeriodicKeyFrames(enable); }
  bool SupportsNativeHandle() const override { return false; }
  const char* ImplementationName() const override { return "libx264 with scaler"; }
  int ImplementationId() const override { return 0; }
  void SetPreferHWEnc(bool prefer) override { inner_.SetPreferHWEnc(prefer); }
  void GetEncType(int* type) override { inner_.GetEncType(type); }

 private:
  ThreadOwners* owners_;
  const int participant_;
  vx_testing::X264Encoder inner_;
  std::mutex mutex_;
  int width_ = 0;
  int height_ = 0;
};

class VideoDevices : public vx_testing::TestVideoFactory {
 public:
  VideoDevices(ReceivedVideo* received, int camera_width, int camera_height, ThreadOwners* owners, int participant)
      : received_(received),
        camera_width_(camera_width),
        camera_height_(camera_height),
        owners_(owners),
        participant_(participant) {}

  bool CreateVideoRenderer(vxrtc::VideoRenderer** out, const char* name, VideoRendererType type) override;
  bool ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) override;
  bool GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) override;
  bool GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name, char* unique_name,
                            uint32_t* friendly_name_length, uint32_t* unique_name_length) override;
  bool CreateVideoCapture(vxrtc::VideoCapture** out, const char* stream_id, VideoCapturerType type,
                          const char* unique_name, void* window, uint32_t width, uint32_t height) override;
  bool ReleaseVideoCapture(vxrtc::VideoCapture* capture) override;
  bool CreateVideoEncoder(vxrtc::VideoEncoder** out, const char* name, VideoEncoderType type) override;
  bool ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) override;
  bool CreateVideoDecoder(vxrtc::VideoDecoder** out, const char* name, VideoDecoderType type) override;
  bool ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) override;

 private:
  ReceivedVideo* received_;
  const int camera_width_;
  const int camera_height_;
  ThreadOwners* owners_;
  const int participant_;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_VIDEO_DEVICES_H_
