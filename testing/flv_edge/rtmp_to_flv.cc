// Plays one RTMP stream with the kernel's RTMP session and writes what it
// reads, an FLV stream, to standard output as it comes: the live stream's
// bytes for an HTTP edge to serve. Ends at the stream's end, on a write
// error (the reader went away) or on SIGTERM.
//   rtmp_to_flv URL
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "zorvik/rtmp/rtmp.h"

namespace {

struct SessionDeleter {
  void operator()(RTMP* r) const {
    RTMP_Close(r);
    RTMP_Free(r);
  }
};

bool WriteAll(int fd, const char* data, int size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<int>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s rtmp://host:port/app/stream\n", argv[0]);
    return 2;
  }
  // A reader that goes away is a write error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  // The session prints what it parsed of the URL on standard output: that
  // goes to standard error, the stream to the standard output it was given.
  const int out = dup(STDOUT_FILENO);
  if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("rtmp_to_flv: standard output");
    return 1;
  }
  std::unique_ptr<RTMP, SessionDeleter> session(RTMP_Alloc());
  if (!session) return 1;
  RTMP_Init(session.get());
  // The session keeps pointers into the URL text.
  std::string url = std::string(argv[1]) + " live=1";
  if (!RTMP_SetupURL(session.get(), &url[0])) {
    std::fprintf(stderr, "rtmp_to_flv: bad URL %s\n", argv[1]);
    return 1;
  }
  if (!RTMP_Connect(session.get(), nullptr) || !RTMP_ConnectStream(session.get(), 0)) {
    std::fprintf(stderr, "rtmp_to_flv: cannot play %s\n", argv[1]);
    return 1;
  }
  char buf[65536];
  int n;
  while ((n = RTMP_Read(session.get(), buf, sizeof buf)) > 0) {
    if (!WriteAll(out, buf, n)) break;
  }
  close(out);
  return n < 0 ? 1 : 0;
}
