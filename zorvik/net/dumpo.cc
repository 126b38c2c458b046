#include "zorvik/net/dumpo.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "zorvik/net/clocks.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

// A TLS send without a limit of its own gives up after this long and ends
// the link: half a record cannot be taken back.
constexpr unsigned kTlsSendBoundMs = 5000;

}  // namespace

#ifndef ZORVIK_NET_MEETING
void StatisticTool::AddRecord(uint32_t sample) {
  if (!enabled) return;
  if (sample < minimum) minimum = sample;
  if (sample > maximum) maximum = sample;
  if (sum + static_cast<uint64_t>(sample) > 0xFFFFFFFFull) {
    enabled = false;
    return;
  }
  sum += sample;
  ++count;
  if (sample >= smallest[9]) return;
  int at = 9;
  while (at > 0 && smallest[at - 1] > sample) {
    smallest[at] = smallest[at - 1];
    --at;
  }
  smallest[at] = sample;
}
#endif

CDumpo::CDumpo(CSockDumpo* owner, int socket, SSL* ssl, uint32_t peerAddr, uint32_t peerPort, bool collectRtt)
    : m_pOwner(owner), m_nSocket(socket), m_pSSL(ssl), m_uPeerAddr(peerAddr), m_uPeerPort(peerPort) {
#ifndef ZORVIK_NET_MEETING
  m_bCollectRtt = collectRtt;
  m_Statistic.enabled = collectRtt;
#else
  (void)collectRtt;
#endif
}

CDumpo::~CDumpo() {
  NetLog("[CDumpo::~CDumpo] (%p) %d, %p, %p, %p, %d, %u\n", static_cast<void*>(this), m_nSocket,
         static_cast<void*>(m_pOwner), m_pTracker, static_cast<void*>(m_pSender), m_bDisconnectFromLocal.load(),
         m_uBytesSent.load());
}

bool CDumpo::GetPeerInfo(unsigned* addr, unsigned* port) {
  if (addr) *addr = m_uPeerAddr;
  if (port) *port = m_uPeerPort;
  return true;
}

#ifndef ZORVIK_NET_MEETING
bool CDumpo::GetPeerInfo(unsigned* addr, unsigned* port, bool* logged) {
  if (logged) *logged = true;
  return GetPeerInfo(addr, port);
}
#endif

bool CDumpo::GetLocalInfo(unsigned* addr, unsigned* port) {
  return m_pOwner ? m_pOwner->GetLocalInfo(addr, port) : false;
}

int CDumpo::ExposeSocket() {
  m_bExposed = true;
  return m_nSocket;
}

bool CDumpo::GiveSender(INetSend* sender) {
  if (!sender) {
    NetLog("[CDumpo::GiveSender] (%p) Warning - called with invalid param\n", static_cast<void*>(this));
    return false;
  }
  if (m_pSender) {
    NetLog("[CDumpo::GiveSender] (%p) Warning - called with previous sender %p\n", static_cast<void*>(this),
           static_cast<void*>(m_pSender));
    return false;
  }
  m_pSender = sender;
  return true;
}

int CDumpo::SendDataTime(const unsigned char* data, int size, unsigned ms) {
  if (size <= 0) return 0;
  int sent = 0;
  for (int pass = 1;; ++pass) {
    const int ready = WaitSocket(m_nSocket, POLLOUT, static_cast<int>(ms));
    if (ready < 0) {
#ifdef ZORVIK_NET_MEETING
      NetLog("[CSockDumpo] select write errno %d (socket: %d)\n", errno, m_nSocket);
#endif
      return -1;
    }
    if (ready > 0) {
      const ssize_t n = send(m_nSocket, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (n > 0) sent += static_cast<int>(n);
    }
    if (sent == size) return size;
    if (pass >= 1 && sent == 0) return 0;
    if (pass >= 10) {
      NetLog("[CSockDumpo] Warning! fail to send out complete data (%d vs %d) %d\n", sent, size, pass);
      return sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int CDumpo::SendTls(const unsigned char* data, unsigned size) {
  const unsigned bound = m_uSendTimeLimit ? m_uSendTimeLimit.load() : kTlsSendBoundMs;
  const int64_t deadline = MonotonicMs() + bound;
  unsigned done = 0;
  while (done < size) {
    int result;
    int error;
    {
      std::lock_guard<std::mutex> lock(m_TlsMutex);
      ERR_clear_error();
      result = SSL_write(m_pSSL, data + done, static_cast<int>(size - done));
      error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(m_pSSL, result);
    }
    if (result > 0) {
      done += static_cast<unsigned>(result);
      continue;
    }
    if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return done ? static_cast<int>(done) : -1;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    // The receive thread takes the bytes a renegotiation or key update
    // waits for; this side only waits for room.
    WaitSocket(m_nSocket, error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, static_cast<int>(left < 10 ? left : 10));
  }
  if (done < size) {
    NetLog("[CDumpo] (%p) TLS send incomplete (%u of %u) within %u ms, ending the link\n", static_cast<void*>(this),
           done, size, bound);
    shutdown(m_nSocket, SHUT_RDWR);
    return -1;
  }
  return static_cast<int>(done);
}

int CDumpo::SendData(unsigned char* data, unsigned size) {
  if (!data && size) return -1;
  std::lock_guard<std::mutex> lock(m_SendMutex);
#ifndef ZORVIK_NET_MEETING
  if (m_bCollectRtt) GetCurRtt();
#endif
  int result;
  if (m_pSSL) {
    result = SendTls(data, size);
  } else if (m_uSendTimeLimit) {
    const int64_t start = MonotonicMs();
    unsigned done = 0;
    result = 0;
    while (done < size) {
      const int n = SendDataTime(data + done, static_cast<int>(size - done), 100);
      if (n < 0) {
        result = -1;
        break;
      }
      done += static_cast<unsigned>(n);
      result = static_cast<int>(done);
      if (MonotonicMs() - start >= m_uSendTimeLimit) break;
    }
  } else {
    result = SendDataTime(data, static_cast<int>(size), 0);
  }
  if (result > 0) m_uBytesSent += static_cast<uint32_t>(result);
  return result;
}

int CDumpo::Receive(unsigned char* buffer, unsigned size) {
  if (!m_pSSL) {
    const ssize_t n = recv(m_nSocket, buffer, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -2;
    return n < 0 ? -1 : static_cast<int>(n);
  }
  std::lock_guard<std::mutex> lock(m_TlsMutex);
  ERR_clear_error();
  const int n = SSL_read(m_pSSL, buffer, static_cast<int>(size));
  if (n > 0) return n;
  const int error = SSL_get_error(m_pSSL, n);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return -2;
  if (error == SSL_ERROR_ZERO_RETURN) return 0;
  // A peer that drops TCP without close_notify also ends here.
  if (error == SSL_ERROR_SYSCALL && errno == 0) return 0;
  return -1;
}

bool CDumpo::HasPending() {
  if (!m_pSSL) return false;
  std::lock_guard<std::mutex> lock(m_TlsMutex);
  return SSL_pending(m_pSSL) > 0;
}

bool CDumpo::SetSenderOption(SenderOptions id, unsigned value, unsigned char* data, void* ptr) {
  switch (static_cast<int>(id)) {
    case SENDEROPT_SEND_TIME_LIMIT:
      m_uSendTimeLimit = value;
      return true;
    case SENDEROPT_SEND_BUFFER:
    case SENDEROPT_RECV_BUFFER: {
      const int size = static_cast<int>(value);
      const bool send = id == SENDEROPT_SEND_BUFFER;
      if (setsockopt(m_nSocket, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &size, sizeof(size)) != 0) {
        NetLog(send ? "Warning! CDumpo fail to set socket %d send buf size to %d\n"
                    : "Warning! CDumpo fail to set socket %d recv buf size to %d\n",
               m_nSocket, size);
        return false;
      }
      return true;
    }
    case SENDEROPT_TICK_INTERVAL:
      m_uTickInterval = value;
      return true;
    case SENDEROPT_SENT_BYTES:
      if (!data) return false;
      *reinterpret_cast<uint32_t*>(data) = m_uBytesSent.exchange(0);
#ifdef ZORVIK_NET_MEETING
      return false;
#else
      return true;
#endif
    case SENDEROPT_SET_TRACKER:
#ifndef ZORVIK_NET_MEETING
      NetLog("[CDumpo] (%p) SetNewTracker: %p\n", static_cast<void*>(this), ptr);
#endif
      m_pTracker = ptr;
      return true;
    case SENDEROPT_GET_PROXY_CACHE:
      if (!data) {
        NetLog("[CDumpo] invalid proxy cache get\n");
      } else if (m_pOwner) {
        m_pOwner->GetProxyCache(data);
      }
      return true;
#ifndef ZORVIK_NET_MEETING
    case SENDEROPT_TIMER_PERIOD:
      m_uTimerPeriod = value;
      return true;
    case SENDEROPT_GET_SEND_BUFFER: {
      if (!data) return false;
      int size = 0;
      socklen_t len = sizeof(size);
      const bool ok = getsockopt(m_nSocket, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0;
      *reinterpret_cast<uint32_t*>(data) = ok ? static_cast<uint32_t>(size) : 0;
      return ok;
    }
    case SENDEROPT_NO_DELAY: {
      const int on = value != 0;
      if (setsockopt(m_nSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        NetLog("[CDumpo] (%p) Warning - cannot set tcp_nodelay %d to %d\n", static_cast<void*>(this), on, m_nSocket);
        return false;
      }
      NetLog("[CDumpo] (%p) switch TCP_NODELAY %d on %d\n", static_cast<void*>(this), on, m_nSocket);
      return true;
    }
    case 12:
      return true;
#endif
    default:
      return false;
  }
}

void CDumpo::WaitForClosers() {
  while (m_nClosers.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CDumpo::CloseLink() {
  // The connection thread ends once the flag below is set and must not
  // delete this object while the call is still in it.
  ++m_nClosers;
#ifndef ZORVIK_NET_MEETING
  NetLog("[CDumpo] (%p) CloseLink in socket %d (RTT: %d us)\n", static_cast<void*>(this), m_nSocket,
         static_cast<int>(GetMinRtt()));
#else
  NetLog("[CDumpo] (%p) CloseLink in socket %d\n", static_cast<void*>(this), m_nSocket);
#endif
  m_bDisconnectFromLocal = true;
  const bool client = m_pOwner && m_pOwner->m_nSocketMode == kModeClient;
  if (client) {
    std::lock_guard<std::recursive_mutex> lock(m_pOwner->m_CallbackLock);
    m_pOwner->m_pCallback = nullptr;
  }
  if (!m_bExposed && !(m_pOwner && m_pOwner->m_bKeepSockets)) shutdown(m_nSocket, SHUT_RDWR);
  if (client) m_pOwner->m_nSocketMode = kModeIdle;
  NetLog("[CDumpo] (%p) CloseLink out\n", static_cast<void*>(this));
  --m_nClosers;
}

void CDumpo::CloseSocket() {
  if (m_bSocketClosed.exchange(true)) {
    NetLog("[CDumpo] (%p) socket %d is already closed\n", static_cast<void*>(this), m_nSocket);
    return;
  }
  close(m_nSocket);
}

#ifndef ZORVIK_NET_MEETING
unsigned CDumpo::GetCurRtt() {
  if (m_uFirstSendTime[0] == 0 && m_uFirstSendTime[1] == 0) {
    const uint64_t now = static_cast<uint64_t>(MonotonicMs());
    m_uFirstSendTime[0] = static_cast<uint32_t>(now);
    m_uFirstSendTime[1] = static_cast<uint32_t>(now >> 32);
  }
  return 0xFFFFFFFF;
}

unsigned CDumpo::GetMinRtt() {
  if (m_uMinRtt != 0xFFFFFFFF) return m_uMinRtt;
  if (m_Statistic.count < 10) m_Statistic.AddRecord(GetCurRtt());
  uint64_t sum = 0;
  unsigned filled = 0;
  while (filled < 10 && m_Statistic.smallest[filled] != 0xFFFFFFFF) sum += m_Statistic.smallest[filled++];
  return filled ? static_cast<unsigned>(sum / filled) : 0xFFFFFFFF;
}

unsigned CDumpo::GetMinRttForSpeedTest(unsigned& value) {
  value = m_uSpeedTestValue;
  return m_uMinRtt;
}
#endif

}  // namespace ZORVIK_NET_NAMESPACE
