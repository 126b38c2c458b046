#ifndef VXRTC_CLIENT_TESTS_STD_STREAM_CAPTURE_H_
#define VXRTC_CLIENT_TESTS_STD_STREAM_CAPTURE_H_

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vxrtc_client {
namespace testing {

// Sends standard output or standard error (by descriptor) to a temporary
// file while alive; Text() flushes and returns what arrived so far.
class StdStreamCapture {
 public:
  explicit StdStreamCapture(int fd)
      : m_fd(fd), m_stream(fd == STDOUT_FILENO ? stdout : stderr),
        m_file(tmpfile()) {
    fflush(m_stream);
    m_saved = dup(m_fd);
    if (m_file) dup2(fileno(m_file), m_fd);
  }
  ~StdStreamCapture() {
    fflush(m_stream);
    if (m_saved >= 0) {
      dup2(m_saved, m_fd);
      close(m_saved);
    }
    if (m_file) fclose(m_file);
  }
  StdStreamCapture(const StdStreamCapture&) = delete;
  StdStreamCapture& operator=(const StdStreamCapture&) = delete;

  std::string Text() {
    fflush(m_stream);
    std::string text;
    if (!m_file) return text;
    rewind(m_file);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, m_file)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  int m_fd;
  FILE* m_stream;
  FILE* m_file;
  int m_saved = -1;
};

// What `body` writes to the descriptor. Assertions belong after the call:
// their own output would be captured too.
template <typename Body>
std::string Captured(int fd, Body body) {
  StdStreamCapture capture(fd);
  body();
  return capture.Text();
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_STD_STREAM_CAPTURE_H_
