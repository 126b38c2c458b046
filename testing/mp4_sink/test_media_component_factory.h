#ifndef TESTING_MP4_SINK_TEST_MEDIA_COMPONENT_FACTORY_H_
#define TESTING_MP4_SINK_TEST_MEDIA_COMPONENT_FACTORY_H_

#include "vxrtc/recording/media_component_factory.h"

namespace vx_testing {

// Hands out FfmpegMp4SinkWriter; every other component is refused, as in the
// recording transcoder library.
class TestMediaComponentFactory : public vxrtc::MediaComponentFactory {
 public:
  bool CreateH264Decoder(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateH264Encoder(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateVideoConverter(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateMp4FileSink(const char*, vxrtc::MediaSinkComponent**) override { return false; }
  bool CreateMp4SinkWriter(vxrtc::Mp4SinkWriter** writer) override;
  bool ReleaseMp4SinkWriter(vxrtc::Mp4SinkWriter* writer) override;
  bool ReleaseH264Decoder(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseH264Encoder(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseVideoConverter(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseMp4FileSink(vxrtc::MediaSinkComponent*) override { return false; }
};

}  // namespace vx_testing

#endif  // TESTING_MP4_SINK_TEST_MEDIA_COMPONENT_FACTORY_H_
