// A media file opened for reading through FFmpeg: from a path, or from
// bytes in memory. Inspects the first video and audio streams.
#ifndef MODULES_PYRECODE_PLATFORM_MEDIA_SOURCE_H_
#define MODULES_PYRECODE_PLATFORM_MEDIA_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/PyRecode/platform/ffmpeg_handles.h"
#include "modules/PyRecode/media_info.h"

namespace pyrecode {

class MediaSource {
 public:
  MediaSource() = default;
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // Opens and reads the stream information; false with |error| set.
  bool Open(const std::string& path, std::string* error);
  // The bytes must outlive the source.
  bool OpenMemory(const uint8_t* data, size_t size, std::string* error);

  AVFormatContext* Format() const { return m_format; }
  // Index of the first stream of that kind, or -1. Attached pictures (cover
  // art) are not video tracks.
  int VideoIndex() const { return m_video; }
  int AudioIndex() const { return m_audio; }
  // An encrypted stream counts as protected content. Reads the first
  // packets and seeks back to the start.
  bool HasProtectedContent();
  // Container duration in 100-ns units, 0 when unknown.
  uint64_t Duration100ns() const;

  // The record's fields read from the streams (duration included).
  void FillMediaInfo(MediaInfo* info) const;

 private:
  struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
  };
  static int ReadMemory(void* opaque, uint8_t* buf, int size);
  static int64_t SeekMemory(void* opaque, int64_t offset, int whence);
  bool Inspect(std::string* error);

  AVFormatContext* m_format = nullptr;
  AVIOContext* m_io = nullptr;
  MemoryReader m_memory{nullptr, 0, 0};
  int m_video = -1;
  int m_audio = -1;
};

// The four-character code of a stream's format: the container's tag, or the
// MP4 tag of its codec when the container has none; blanks trimmed.
std::string FourCharText(const AVCodecParameters* par);

}  // namespace pyrecode

#endif  // MODULES_PYRECODE_PLATFORM_MEDIA_SOURCE_H_
