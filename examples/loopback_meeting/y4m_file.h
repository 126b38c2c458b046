// YUV4MPEG2 files of 4:2:0 pictures, the form FFmpeg reads without being
// told the size.
#ifndef EXAMPLES_LOOPBACK_MEETING_Y4M_FILE_H_
#define EXAMPLES_LOOPBACK_MEETING_Y4M_FILE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "examples/loopback_meeting/test_pattern.h"

namespace loopback_meeting {

class Y4mWriter {
 public:
  Y4mWriter(const std::string& path, int width, int height, int fps);
  ~Y4mWriter();
  Y4mWriter(const Y4mWriter&) = delete;
  Y4mWriter& operator=(const Y4mWriter&) = delete;

  bool ok() const { return file_ != nullptr && error_.empty(); }
  // After the first failure nothing more is written; frames() counts the
  // frames written whole before it.
  bool Write(const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v, int stride_v);
  bool Write(const I420Picture& p);
  // Flushes and closes the file; false when anything written was lost.
  bool Close();
  int frames() const { return frames_; }
  // Why the file is incomplete (the system's error text), empty while whole.
  const std::string& error() const { return error_; }

 private:
  bool Check(bool written);

  FILE* file_ = nullptr;
  int width_;
  int height_;
  int frames_ = 0;
  std::string error_;
};

class Y4mReader {
 public:
  explicit Y4mReader(const std::string& path);
  ~Y4mReader();
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;

  // False with a message in error() when the header is not one this
  // program writes.
  bool ok() const { return file_ != nullptr && error_.empty(); }
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // False at the end of the file or on a damaged frame (see error()).
  bool Next(I420Picture* picture);

 private:
  FILE* file_ = nullptr;
  std::string error_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_Y4M_FILE_H_
