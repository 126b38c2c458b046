// A session after the handshake reading server bytes: RTMP_ConnectStream
// (RTMP_ClientPacket, HandleInvoke, HandleMetadata, aggregates), then
// RTMP_Read. Replies go to a peer that never reads them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/fuzz/socket_feed.h"
#include "zorvik/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 100000) return 0;
  // The first byte picks publishing or playing, live and buffer toggling,
  // and the reader's buffer size.
  const uint8_t mode = data[0];
  HalfClosedFeed feed(data + 1, size - 1);
  if (feed.near() < 0) return 0;
  static char url_text[] = "rtmp://127.0.0.1/app/stream";
  // One record for the run: RTMP_Init clears all of it, and a fresh 17 KB
  // record an input (zeroed, then filled through the quarantine) cost more
  // than the session.
  static RTMP* const r = RTMP_Alloc();
  RTMP_Init(r);
  char url[sizeof url_text];
  memcpy(url, url_text, sizeof url);
  RTMP_SetupURL(r, url);
  if (mode & 1) RTMP_EnableWrite(r);
  if (mode & 2) r->Link.lFlags |= RTMP_LF_LIVE;
  if (mode & 4) r->Link.lFlags |= RTMP_LF_BUFX;
  r->m_sb.sb_socket = feed.near();
  zorvik::rtmp::SendConnectPacket(r, nullptr);
  RTMP_SendCreateStream(r);
  RTMP_ConnectStream(r, 0);
  // The large buffer is made once (zeroing 64 KB an input cost more than
  // the run); both have redzones, so writing past either one is caught.
  static char large[65536];
  std::vector<char> small((mode & 8) ? 7 : 0);
  char* buf = (mode & 8) ? small.data() : large;
  const int want = (mode & 8) ? 7 : static_cast<int>(sizeof large);
  for (int i = 0; i < 100000 && RTMP_Read(r, buf, want) > 0; ++i) {
  }
  RTMP_Close(r);
  // Nothing here sets what only RTMP_Free would release.
  if (r->Link.sockshost.av_val || r->Link.extras.o_num) __builtin_trap();
  return 0;
}
