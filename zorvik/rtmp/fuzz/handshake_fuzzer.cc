// The client handshake (plain, digest-verified, encrypted) against server
// bytes, and the HTTP proxy's replies.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/fuzz/socket_feed.h"
#include "zorvik/rtmp/rtmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 20000) return 0;
  const uint8_t mode = data[0];
  HalfClosedFeed feed(data + 1, size - 1);
  if (feed.near() < 0) return 0;
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  static char host[] = "127.0.0.1";
  r->Link.hostname = {host, 9};
  r->Link.port = 1935;
  r->m_sb.sb_socket = feed.near();
  if (mode & 4) {
    // The proxy's reply; an authenticated retry goes to a closed port.
    r->Link.proxyHost = {host, 9};
    r->Link.proxyPort = 1;
    r->m_proxyUser = "user";
    r->m_proxyPassword = "password";
    zorvik::rtmp::HttpProxyTunnel(r);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    char out[40];
    zorvik::rtmp::ExtractTarnRTMPHTTPHeaderValue(text.c_str(), (mode & 8) ? "nonce" : nullptr, out);
  } else {
    if (mode & 1) r->Link.protocol |= RTMP_FEATURE_ENC;
    if (mode & 2) r->Link.SWFSize = 1000;
    zorvik::rtmp::HandShake(r);
  }
  RTMP_Close(r);
  RTMP_Free(r);
  return 0;
}
