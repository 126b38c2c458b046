// Byte transport: the socket buffer, ReadN and WriteN with acknowledgements
// and RC4, and the RTMPT tunnel carrying the stream in HTTP POSTs.
#include <errno.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/rc4.h"
#include "zorvik/rtmp/rtmp.h"

namespace {

constexpr char kTunnelStatus[] = "HTTP/1.1 200 ";
constexpr int kTunnelStatusLen = sizeof kTunnelStatus - 1;

bool IsTunnel(const RTMP* r) { return r->Link.protocol & RTMP_FEATURE_HTTP; }

// Acknowledgement carrying the bytes received so far.
int SendBytesReceived(RTMP* r) {
  char pbuf[RTMP_MAX_HEADER_SIZE + 4];
  RTMPPacket packet = {};
  packet.m_nChannel = 0x02;
  packet.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
  packet.m_packetType = RTMP_PACKET_TYPE_BYTES_READ_REPORT;
  packet.m_body = pbuf + RTMP_MAX_HEADER_SIZE;
  packet.m_nBodySize = 4;
  AMF_EncodeInt32(packet.m_body, pbuf + sizeof pbuf, static_cast<int>(r->m_nBytesIn));
  r->m_nBytesInSent = r->m_nBytesIn;
  return RTMP_SendPacket(r, &packet, 0);
}

int SendAll(RTMPSockBuf* sb, const char* buf, int len) {
  while (len > 0) {
    int n = RTMPSockBuf_Send(sb, buf, len);
    if (n < 0 && errno == EINTR && !RTMP_ctrlC) continue;
    if (n <= 0) return -1;
    buf += n;
    len -= n;
  }
  return 0;
}

// Waits until the current tunnel response has body bytes: 1, or 0 after
// closing the session (a time-out leaves it open).
int WaitForTunnelBytes(RTMP* r) {
  bool need_more = false;
  while (!r->m_resplen) {
    if (r->m_sb.sb_size < kTunnelStatusLen || need_more) {
      if (!r->m_unackd && zorvik::rtmp::HTTP_Post(r, "idle", "", 1) < 0) {
        RTMP_Close(r);
        return 0;
      }
      if (RTMPSockBuf_Fill(&r->m_sb) < 1) {
        if (!r->m_sb.sb_timedout) RTMP_Close(r);
        return 0;
      }
    }
    int ret = zorvik::rtmp::HTTP_read(r, 0);
    if (ret == -1) {
      zorvik::dprintf("[RTMP] tunnel response refused, closing\n");
      RTMP_Close(r);
      return 0;
    }
    need_more = ret == -2;
  }
  return 1;
}

}  // namespace

int RTMPSockBuf_Fill(RTMPSockBuf* sb) {
  if (!sb->sb_size) sb->sb_start = sb->sb_buf;
  for (;;) {
    const int room = static_cast<int>(sizeof(sb->sb_buf) - 1 - sb->sb_size -
                                      (sb->sb_start - sb->sb_buf));
    if (room <= 0) return -1;
    char* at = sb->sb_start + sb->sb_size;
    int n;
    if (sb->sb_ssl) {
      n = SSL_read(sb->sb_ssl, at, room);
      if (n <= 0) {
        int err = SSL_get_error(sb->sb_ssl, n);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        if (err == SSL_ERROR_WANT_READ) errno = EAGAIN;
        n = -1;
      }
    } else {
      n = static_cast<int>(recv(sb->sb_socket, at, room, 0));
    }
    if (n > 0) {
      sb->sb_size += n;
      return n;
    }
    if (n == 0) return 0;
    if (errno == EINTR && !RTMP_ctrlC) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      sb->sb_timedout = 1;
      return 0;
    }
    return -1;
  }
}

int RTMPSockBuf_Send(RTMPSockBuf* sb, const char* buf, int len) {
  const int64_t start = GetHighResClock();
  int rc;
  if (sb->sb_ssl) {
    rc = SSL_write(sb->sb_ssl, buf, len);
    if (rc <= 0) {
      // A write that timed out reads as one, as with a plain socket.
      if (SSL_get_error(sb->sb_ssl, rc) == SSL_ERROR_WANT_WRITE) errno = EAGAIN;
      rc = -1;
    }
  } else {
    rc = static_cast<int>(send(sb->sb_socket, buf, len, MSG_NOSIGNAL));
  }
  const int64_t end = GetHighResClock();
  if (rc > 0) {
    sb->sb_windowBytes += static_cast<uint32_t>(rc);
    sb->sb_windowTime += end - start;
  }
  return rc;
}

int RTMPSockBuf_Close(RTMPSockBuf* sb) {
  if (sb->sb_ssl) {
    SSL_shutdown(sb->sb_ssl);
    SSL_free(sb->sb_ssl);
    sb->sb_ssl = nullptr;
  }
  int rc = 0;
  if (sb->sb_socket != -1) {
    rc = close(sb->sb_socket);
    sb->sb_socket = -1;
  }
  return rc;
}

namespace zorvik::rtmp {

void DropSocket(RTMPSockBuf* sb) {
  SSL_free(sb->sb_ssl);
  sb->sb_ssl = nullptr;
  if (sb->sb_socket != -1) close(sb->sb_socket);
  sb->sb_socket = -1;
}

void CloseWithoutReset(RTMPSockBuf* sb, int limit_ms) {
  if (sb->sb_socket != -1) {
    if (sb->sb_ssl) {
      SSL_shutdown(sb->sb_ssl);
      SSL_free(sb->sb_ssl);
      sb->sb_ssl = nullptr;
    }
    if (shutdown(sb->sb_socket, SHUT_WR) == 0) {
      using Clock = std::chrono::steady_clock;
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
      char scratch[4096];
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
          zorvik::dprintf("[RTMP] peer did not close within %d ms, closing anyway\n", limit_ms);
          break;
        }
        pollfd p = {sb->sb_socket, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = recv(sb->sb_socket, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
      }
    }
  }
  RTMPSockBuf_Close(sb);
}

int ReadN(RTMP* r, char* buffer, int n) {
  const int wanted = n;
  char* ptr = buffer;
  r->m_sb.sb_timedout = 0;
  while (n > 0) {
    int avail;
    if (IsTunnel(r)) {
      if (!WaitForTunnelBytes(r)) return 0;
      if (!r->m_sb.sb_size && RTMPSockBuf_Fill(&r->m_sb) < 1) {
        if (!r->m_sb.sb_timedout) RTMP_Close(r);
        return 0;
      }
      avail = std::min(r->m_sb.sb_size, r->m_resplen);
    } else {
      if (!r->m_sb.sb_size && RTMPSockBuf_Fill(&r->m_sb) < 1) {
        if (!r->m_sb.sb_timedout) RTMP_Close(r);
        return 0;
      }
      avail = r->m_sb.sb_size;
    }
    const int take = std::min(n, avail);
    if (take <= 0) {
      RTMP_Close(r);
      return wanted - n;
    }
    memcpy(ptr, r->m_sb.sb_start, take);
    r->m_sb.sb_start += take;
    r->m_sb.sb_size -= take;
    r->m_nBytesIn += static_cast<uint32_t>(take);
    if (r->m_bSendCounter &&
        r->m_nBytesIn - r->m_nBytesInSent > static_cast<uint32_t>(r->m_nClientBW / 10)) {
      if (!SendBytesReceived(r)) return 0;
    }
    if (IsTunnel(r)) r->m_resplen -= take;
    if (r->Link.rc4keyIn) {
      Rc4Crypt(r->Link.rc4keyIn, take, reinterpret_cast<uint8_t*>(ptr),
               reinterpret_cast<uint8_t*>(ptr));
    }
    ptr += take;
    n -= take;
  }
  return wanted;
}

int WriteN(RTMP* r, const char* buffer, int n) {
  const char* ptr = buffer;
  char local[RTMP_BUFFER_CACHE_SIZE];
  char* encrypted = nullptr;
  if (r->Link.rc4keyOut) {
    encrypted = n > static_cast<int>(sizeof local) ? static_cast<char*>(malloc(n)) : local;
    if (!encrypted) return 0;
    Rc4Crypt(r->Link.rc4keyOut, n, reinterpret_cast<const uint8_t*>(buffer),
             reinterpret_cast<uint8_t*>(encrypted));
    ptr = encrypted;
  }
  while (n > 0) {
    const int64_t began = GetHighResClock();
    int sent = IsTunnel(r) ? HTTP_Post(r, "send", ptr, n) : RTMPSockBuf_Send(&r->m_sb, ptr, n);
    // A send that waited out the time-out and took only part: the link took
    // (next to) nothing for that long, as good as a send that timed out.
    if (sent > 0 && sent < n && GetHighResClock() - began >= kSendTimeoutSeconds * 10000000LL) {
      errno = EAGAIN;
      sent = -1;
    }
    if (sent < 0) {
      const int err = errno;
      if (!r->m_lastError) r->m_lastError = static_cast<uint32_t>(err);
      if (err == EINTR && !RTMP_ctrlC) continue;
      // The send timed out: a peer that takes nothing takes no closing
      // commands either, and each would wait out the time-out again.
      if (err == EAGAIN || err == EWOULDBLOCK) DropSocket(&r->m_sb);
      RTMP_Close(r);
      break;
    }
    if (sent == 0) break;
    ptr += sent;
    n -= sent;
  }
  if (encrypted && encrypted != local) free(encrypted);
  return n == 0;
}

int HTTP_Post(RTMP* r, const char* cmd, const char* buf, int len) {
  char head[512];
  const int n = snprintf(
      head, sizeof head,
      "POST /%s%s/%d HTTP/1.1\r\nHost: %.*s:%d\r\nAccept: */*\r\nUser-Agent: Shockwave Flash\r\n"
      "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-type: application/x-fcs\r\n"
      "Content-length: %d\r\n\r\n",
      cmd, r->m_clientID.av_val ? r->m_clientID.av_val : "", r->m_msgCounter,
      r->Link.hostname.av_len, r->Link.hostname.av_val ? r->Link.hostname.av_val : "",
      r->Link.port, len);
  // A head that does not fit is never sent cut.
  if (n < 0 || n >= static_cast<int>(sizeof head)) {
    errno = EMSGSIZE;
    return -1;
  }
  if (SendAll(&r->m_sb, head, n) < 0 || SendAll(&r->m_sb, buf, len) < 0) return -1;
  r->m_msgCounter++;
  r->m_unackd++;
  return len;
}

int HTTP_read(RTMP* r, int fill) {
  RTMPSockBuf* sb = &r->m_sb;
  if (fill && RTMPSockBuf_Fill(sb) < 1) return -1;
  for (;;) {
    if (sb->sb_size >= kTunnelStatusLen) {
      if (strncmp(sb->sb_start, kTunnelStatus, kTunnelStatusLen)) return -1;
      const char* end = static_cast<const char*>(memmem(sb->sb_start, sb->sb_size, "\r\n\r\n", 4));
      if (end) {
        const int head_len = static_cast<int>(end + 4 - sb->sb_start);
        long length = -1;
        for (const char* p = sb->sb_start; p < end;) {
          const char* c = static_cast<const char*>(memmem(p, end - p, "Content-", 8));
          if (!c) break;
          if (end - c >= 15 && !strncasecmp(c + 8, "length:", 7)) {
            const char* v = c + 15;
            while (v < end && *v == ' ') ++v;
            length = 0;
            while (v < end && *v >= '0' && *v <= '9' && length < 0x7fffffff)
              length = length * 10 + (*v++ - '0');
            break;
          }
          p = c + 8;
        }
        // A body is needed: at least the polling byte or the client id.
        if (length <= 0 || length >= 0x7fffffff) return -1;
        const bool have_id = r->m_clientID.av_val != nullptr;
        const long need = have_id ? head_len + 1 : head_len + length;
        if (sb->sb_size >= need) {
          sb->sb_start += head_len;
          sb->sb_size -= head_len;
          r->m_unackd--;
          if (!have_id) {
            // The id goes into request paths: printable bytes only.
            for (long i = 0; i + 1 < length; ++i) {
              const unsigned char c = static_cast<unsigned char>(sb->sb_start[i]);
              if (c <= 0x20 || c >= 0x7f) return -1;
            }
            char* id = static_cast<char*>(malloc(length + 1));
            if (!id) return -1;
            id[0] = '/';
            memcpy(id + 1, sb->sb_start, length - 1);
            id[length] = '\0';
            r->m_clientID = {id, static_cast<int>(length)};
            sb->sb_size = 0;
            sb->sb_start = sb->sb_buf;
          } else {
            r->m_polling = static_cast<unsigned char>(*sb->sb_start++);
            r->m_resplen = static_cast<int>(length - 1);
            sb->sb_size--;
          }
          return 0;
        }
      }
    }
    if (!fill) return -2;
    if (RTMPSockBuf_Fill(sb) < 1) return -1;
  }
}

int OpenTunnel(RTMP* r) {
  r->m_msgCounter = 1;
  free(r->m_clientID.av_val);
  r->m_clientID = {nullptr, 0};
  if (HTTP_Post(r, "open", "", 1) < 0 || HTTP_read(r, 1) != 0) {
    zorvik::dprintf("[RTMP] tunnel open failed, closing\n");
    RTMP_Close(r);
    return 0;
  }
  r->m_msgCounter = 0;
  return 1;
}

}  // namespace zorvik::rtmp
