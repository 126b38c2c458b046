// RTMP_ReadPacket on bytes fed through a socketpair: reassembly never
// writes outside a body and everything is released on close.
#include <cstddef>
#include <cstdint>

#include "zorvik/rtmp/fuzz/socket_feed.h"
#include "zorvik/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 60000) return 0;
  // The first byte picks the in chunk size.
  const int chunk_sizes[] = {1, 7, 128, 4096};
  const int fd = FeedSocket(data + 1, size - 1);
  if (fd < 0) return 0;
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  r->m_sb.sb_socket = fd;
  r->m_inChunkSize = chunk_sizes[data[0] & 3];
  RTMPPacket packet = {};
  while (RTMP_ReadPacket(r, &packet)) {
    if (packet.m_body) RTMPPacket_Free(&packet);
    packet = RTMPPacket{};
  }
  RTMPPacket_Free(&packet);
  RTMP_Close(r);
  RTMP_Free(r);
  return 0;
}
