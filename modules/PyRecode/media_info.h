// The properties of a source that the transcoder reports.
#ifndef MODULES_PYRECODE_MEDIA_INFO_H_
#define MODULES_PYRECODE_MEDIA_INFO_H_

#include <cstdint>

namespace pyrecode {

struct MediaInfo {
  int32_t width;
  int32_t height;
  int32_t frameRate;
  int32_t videoBitRate;  // kbit/s
  int32_t audioSampleRate;
  uint32_t audioChannels;
  int32_t audioBitRate;  // kbit/s
  uint64_t duration;     // 100-ns units
  char videoFormat[32];
  char audioFormat[32];
};

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_MEDIA_INFO_H_
