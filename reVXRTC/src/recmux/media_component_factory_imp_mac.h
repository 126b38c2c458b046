/*
 * Lets a caller hold one vxrtc::MediaComponentFactory pointer for recording, though most of the
 * interface answers with a plain refusal. The exported create function runs Initialize on the
 * concrete class and hands out the base pointer only when that succeeds.
 */
#ifndef RECMUX_MEDIA_COMPONENT_FACTORY_IMP_MAC_H_
#define RECMUX_MEDIA_COMPONENT_FACTORY_IMP_MAC_H_

#include "vxrtc/recording/media_component_factory.h"

namespace rtc_media {

// Of the engine's media components only the MP4 sink writer exists here.
class MediaComponentFactoryImpMac : public vxrtc::MediaComponentFactory {
 public:
  bool Initialize();
  bool Finalize();

  // The inline overrides return false and leave the out pointer unwritten, so a caller must test
  // the result before it uses the pointer.
  bool CreateH264Decoder(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateH264Encoder(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateVideoConverter(vxrtc::MediaTransformComponent**) override { return false; }
  bool CreateMp4FileSink(const char*, vxrtc::MediaSinkComponent**) override { return false; }
  // A writer obtained here goes back through ReleaseMp4SinkWriter on the factory.
  bool CreateMp4SinkWriter(vxrtc::Mp4SinkWriter** writer) override;
  bool ReleaseMp4SinkWriter(vxrtc::Mp4SinkWriter* writer) override;
  bool ReleaseH264Decoder(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseH264Encoder(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseVideoConverter(vxrtc::MediaTransformComponent*) override { return false; }
  bool ReleaseMp4FileSink(vxrtc::MediaSinkComponent*) override { return false; }

 private:
  bool initialized_ = false;
};

}  // namespace rtc_media

#endif  // RECMUX_MEDIA_COMPONENT_FACTORY_IMP_MAC_H_
