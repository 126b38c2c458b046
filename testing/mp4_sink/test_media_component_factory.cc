#include "testing/mp4_sink/test_media_component_factory.h"

#include <new>

#include "testing/mp4_sink/ffmpeg_mp4_sink_writer.h"

namespace vx_testing {

bool TestMediaComponentFactory::CreateMp4SinkWriter(vxrtc::Mp4SinkWriter** writer) {
  if (writer == nullptr) return false;
  *writer = new (std::nothrow) FfmpegMp4SinkWriter();
  return *writer != nullptr;
}

bool TestMediaComponentFactory::ReleaseMp4SinkWriter(vxrtc::Mp4SinkWriter* writer) {
  delete writer;
  return true;
}

}  // namespace vx_testing
