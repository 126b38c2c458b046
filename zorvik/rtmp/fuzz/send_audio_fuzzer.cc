// SendAudioPacket with any frame on a publisher whose session writes into a
// socketpair that is drained after every input: bad ADTS is refused and
// good frames become bodies of their payload's size.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zorvik/rtmp/tarn_rtmp_impl.h"

namespace {

struct Target {
  Target() : publisher(new zorvik::CTarnRtmp()) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
    int size = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    session = RTMP_Alloc();
    RTMP_Init(session);
    session->m_sb.sb_socket = fds[0];
    reader = fds[1];
    publisher->AttachSessionForTest(session);
  }
  zorvik::CTarnRtmp* publisher;
  RTMP* session;
  int reader;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Target t;
  if (size < 1 || size > 60000) return 0;
  // The first byte picks the format and whether only the header is asked.
  const uint32_t rates[] = {0, 8000, 16000, 22050, 44100, 48000, 96000, 11025};
  t.publisher->SetAudioFormat(rates[data[0] & 7], (data[0] >> 3) & 7, 16, 128);
  t.publisher->SendAudioPacket(size > 1 ? data + 1 : nullptr, static_cast<uint32_t>(size - 1), data[0] * 10000,
                               (data[0] & 0x80) != 0);
  char sink[65536];
  while (recv(t.reader, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  return 0;
}
