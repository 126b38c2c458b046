/*
 * Stores pictures as one text header followed, for each frame, by a FRAME line and the bare Y, U
 * and V planes, and reads them back. Both classes open their file in the constructor and keep
 * failures as text, so ok() tells whether construction worked. Neither locks, so calls on a shared
 * object must be serialized, as ReceivedVideo does.
 */
#include "examples/loopback_meeting/y4m_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "examples/loopback_meeting/output_errors.h"

namespace loopback_meeting {

namespace {

// Bounds what Next allocates from a header's numbers: at most 67108864 bytes of luma and half as
// much chroma.
constexpr int kMaxSide = 8192;

bool WritePlane(FILE* file, const uint8_t* data, int stride, int width, int height) {
  for (int r = 0; r < height; ++r) {
    // Steps by stride but writes only `width` bytes, which leaves row padding out of the file.
    if (std::fwrite(data + static_cast<size_t>(r) * stride, 1, width, file) != static_cast<size_t>(width))
      return false;
  }
  return true;
}

}  // namespace

Y4mWriter::Y4mWriter(const std::string& path, int width, int height, int fps) : width_(width), height_(height) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = ErrnoText(errno);
    return;
  }
  Check(std::fprintf(file_, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", width, height, fps) > 0);
}

// The result is dropped here; a caller that wants to know about lost data calls Close itself
// first.
Y4mWriter::~Y4mWriter() { Close(); }

bool Y4mWriter::Check(bool written) {
  // The first error is kept, since later ones usually follow from it. EIO stands in when errno is
  // 0, so a failure always leaves a text.
  if (!written && error_.empty()) error_ = ErrnoText(errno != 0 ? errno : EIO);
  return written;
}

bool Y4mWriter::Write(const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v,
                      int stride_v) {
  if (!ok()) return false;
  const int cw = (width_ + 1) / 2;
  const int ch = (height_ + 1) / 2;
  // Successful calls do not reset errno, so an old value could otherwise be reported as the cause.
  errno = 0;
  const bool written = Check(std::fputs("FRAME\n", file_) >= 0 && WritePlane(file_, y, stride_y, width_, height_) &&
                             WritePlane(file_, u, stride_u, cw, ch) && WritePlane(file_, v, stride_v, cw, ch));
  if (written) ++frames_;
  return written;
}

bool Y4mWriter::Close() {
  if (file_ == nullptr) return error_.empty();
  errno = 0;
  // Buffered frames meet a full disk only here.
  const bool flushed = Check(std::fflush(file_) == 0);
  // fclose is the left operand so that it runs even after a failed flush and the FILE is released.
  Check(std::fclose(file_) == 0 && flushed);
  file_ = nullptr;
  return error_.empty();
}

bool Y4mWriter::Write(const I420Picture& p) {
  if (p.width != width_ || p.height != height_) return false;
  const int cw = (p.width + 1) / 2;
  return Write(p.y.data(), p.width, p.u.data(), cw, p.v.data(), cw);
}

Y4mReader::Y4mReader(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = "cannot open " + path;
    return;
  }
  char header[256] = {};
  if (std::fgets(header, sizeof header, file_) == nullptr || std::strncmp(header, "YUV4MPEG2 ", 10) != 0) {
    error_ = path + " is not a YUV4MPEG2 file";
    return;
  }
  for (char* word = std::strtok(header + 10, " \n"); word != nullptr; word = std::strtok(nullptr, " \n")) {
    // Words are told apart by their first letter, so W640 sets the width to 640. Rate, interlacing
    // and aspect are ignored, and a header without C is taken as 4:2:0.
    if (word[0] == 'W') width_ = std::atoi(word + 1);
    if (word[0] == 'H') height_ = std::atoi(word + 1);
    if (word[0] == 'C' && std::strncmp(word, "C420", 4) != 0) error_ = path + ": only 4:2:0 pictures are read";
  }
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide)
    error_ = path + ": picture size out of range";
}

Y4mReader::~Y4mReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Y4mReader::Next(I420Picture* picture) {
  if (!ok()) return false;
  char line[64] = {};
  // A normal end of file leaves error() empty, unlike the failures below.
  if (std::fgets(line, sizeof line, file_) == nullptr) return false;
  if (std::strncmp(line, "FRAME", 5) != 0) {
    error_ = "frame header missing";
    return false;
  }
  const int cw = (width_ + 1) / 2;
  const int ch = (height_ + 1) / 2;
  picture->width = width_;
  picture->height = height_;
  picture->y.resize(static_cast<size_t>(width_) * height_);
  picture->u.resize(static_cast<size_t>(cw) * ch);
  picture->v.resize(static_cast<size_t>(cw) * ch);
  for (std::vector<uint8_t>* plane : {&picture->y, &picture->u, &picture->v}) {
    // A 5x3 picture needs 15 + 6 + 6 bytes; fewer means a truncated file, and `picture` is then
    // only partly filled.
    if (std::fread(plane->data(), 1, plane->size(), file_) != plane->size()) {
      error_ = "frame cut short";
      return false;
    }
  }
  return true;
}

}  // namespace loopback_meeting
