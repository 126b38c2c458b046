// HTTP_read on arbitrary tunnel responses, with and without a client id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zorvik/rtmp/fuzz/socket_feed.h"
#include "zorvik/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 40000) return 0;
  const int fd = FeedSocket(data + 1, size - 1);
  if (fd < 0) return 0;
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  r->m_sb.sb_socket = fd;
  r->Link.protocol = RTMP_PROTOCOL_RTMPT;
  if (data[0] & 1) r->m_clientID = {strdup("/id"), 3};
  while (zorvik::rtmp::HTTP_read(r, 1) == 0) {
    // Consume the body the response announced, as ReadN would.
    const int take = r->m_resplen < r->m_sb.sb_size ? r->m_resplen : r->m_sb.sb_size;
    r->m_sb.sb_start += take;
    r->m_sb.sb_size -= take;
    r->m_resplen = 0;
  }
  RTMP_Close(r);
  RTMP_Free(r);
  return 0;
}
