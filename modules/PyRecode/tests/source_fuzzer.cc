// Any bytes as a media file: inspecting it, deriving the transcoding's
// figures from what FFmpeg reports, and grabbing its thumbnail.
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "modules/PyRecode/platform/media_source.h"
#include "modules/PyRecode/platform/video_thumb.h"
#include "modules/PyRecode/recode_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  pyrecode::MediaSource source;
  std::string error;
  if (!source.OpenMemory(data, size, &error)) return 0;
  pyrecode::MediaInfo info{};
  source.FillMediaInfo(&info);
  source.HasProtectedContent();
  int32_t width = 0, height = 0;
  pyrecode::OutputSize(info.width, info.height, 1280, &width, &height);
  pyrecode::MakeEven(&width, &height);
  pyrecode::AverageBitRate(static_cast<int64_t>(size), info.duration);
  pyrecode::ProgressPercent(static_cast<double>(info.duration) / 1e7, info.duration);
  pyrecode::BgraPicture picture;
  pyrecode::GrabThumbnail(source, &picture, &error);
  return 0;
}
