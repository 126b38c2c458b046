// Server side of CSockDumpo: the TCP/TLS listener, adopted sockets and UDP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "zorvik/net/net_log.h"
#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr unsigned kDatagramSize = 32768;
// Bounds the wait for an adopted socket's link: the connection thread makes
// it at once unless it fails first.
constexpr int kAdoptWaitMs = 5000;

}  // namespace

bool CSockDumpo::BuildServer(ISocketDumpoServerCallback* callback, unsigned port) {
  if (!callback) {
    NetLog("[CSockDumpo] BuildServer is called without given a server callback interface, not allowed\n");
    return false;
  }
  if (m_nSocketMode != kModeIdle) {
    NetLog("[CSockDumpo] Warning - BuildServer called in wrong state - %d\n", m_nSocketMode.load());
    return false;
  }
  if (port == 0) {
    NetLog("[CSockDumpo] Warning - BuildServer with zero port number!\n");
    return false;
  }
  if (port > kMaxPort) {
    NetLog("[CSockDumpo] Warning - BuildServer with port %u beyond 16 bits\n", port);
    return false;
  }
  if (m_bListening) {
    NetLog("[CSockDumpo] Warning - BuildServer re-entry\n");
    return false;
  }
#ifndef ZORVIK_NET_MEETING
  m_bQuiet = port == 8092;
#endif
  return StartListener(false, callback, port);
}

bool CSockDumpo::BuildRemoteServer(ISocketDumpoServerCallback* callback) {
  if (!callback) {
    NetLog("[CSockDumpo] BuildRemoteServer is called without given a server callback interface, not allowed\n");
    return false;
  }
  if (m_nSocketMode != kModeIdle) {
    NetLog("[CSockDumpo] Warning - BuildRemoteServer called in wrong state - %d\n", m_nSocketMode.load());
    return false;
  }
  if (m_bListening) {
    NetLog("[CSockDumpo] Warning - BuildRemoteServer re-entry\n");
    return false;
  }
  if (m_bTLS) {
    NetLog("[CSockDumpo] Warning - BuildRemoteServer doesn't support TLS\n");
    return false;
  }
  m_pServerCallback = callback;
  m_nSocketMode = kModeServer;
  return true;
}

bool CSockDumpo::ListenToUDP(unsigned port) {
  if (m_nSocketMode != kModeIdle) {
    NetLog("[CSockDumpo] Warning - ListenToUDP called in wrong state - %d\n", m_nSocketMode.load());
    return false;
  }
  if (m_bListening) {
    NetLog("[CSockDumpo] Warning - ListenToUDP re-entry\n");
    return false;
  }
  if (port > kMaxPort) {
    NetLog("[CSockDumpo] Warning - ListenToUDP with port %u beyond 16 bits\n", port);
    return false;
  }
  return StartListener(true, nullptr, port);
}

bool CSockDumpo::StartListener(bool udp, ISocketDumpoServerCallback* callback, unsigned port) {
  m_pServerCallback = callback;
  m_uPort = port;
  std::unique_lock<std::mutex> lock(m_ThreadMutex);
  m_nSocketMode = kModeServer;
  m_nThreadState = 0;
  try {
    m_ListenThread = std::thread(udp ? &CSockDumpo::UDPListenProc : &CSockDumpo::ServerListenProc, this);
  } catch (const std::system_error&) {
    lock.unlock();
    NetLog(udp ? "[CSockDumpo] warning! ListenToUDP cannot fork server listening thread\n"
               : "[CSockDumpo] warning! BuildServer cannot fork server listening thread\n");
    m_nSocketMode = kModeIdle;
    return false;
  }
  m_ThreadCond.wait(lock, [this] { return m_nThreadState != 0; });
  const bool up = m_nThreadState == 1;
  lock.unlock();
  if (up) {
    NetLog(udp ? "[CSockDumpo] Server UDPListenProc up and running\n"
               : "[CSockDumpo] Server ServerListenProc up and running\n");
    return true;
  }
  NetLog(udp ? "[CSockDumpo] ListenToUDP unknown error\n" : "[CSockDumpo] BuildServer unknown error\n");
  m_ListenThread.join();
  m_nSocketMode = kModeIdle;
  return false;
}

void CSockDumpo::SetThreadState(int state) {
  std::lock_guard<std::mutex> lock(m_ThreadMutex);
  m_nThreadState = state;
  m_ThreadCond.notify_all();
}

// A bound socket of `type` on the bind address and m_uPort (the port read
// back), or -1 with the thread state at 3.
int CSockDumpo::BindListener(int type, const char* name) {
  const int s = socket(AF_INET, type, 0);
  if (s < 0) {
    NetLog("[CSockDumpo] %s Create socket fail\n", name);
    SetThreadState(3);
    return -1;
  }
  const int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) NetLog("[CSockDumpo] %s SO_REUSEADDR fail\n", name);
  if (type == SOCK_DGRAM) setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = m_uBindAddress;
  addr.sin_port = htons(static_cast<uint16_t>(m_uPort));
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    NetLog("[CSockDumpo] %s Bind fail, port %d occupied? (ret:%d)\n", name, static_cast<int>(m_uPort), errno);
    close(s);
    SetThreadState(3);
    return -1;
  }
  socklen_t len = sizeof(addr);
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) m_uPort = ntohs(addr.sin_port);
  NetLog("[CSockDumpo] %s port: %d\n", name, static_cast<int>(m_uPort));
  return s;
}

void CSockDumpo::ServerListenProc() {
  NetLog("[CSockDumpo] ServerListenProc in\n");
  if (m_bTLS && !EnsureTlsContext(true)) {
    SetThreadState(3);
    NetLog("[CSockDumpo] cannot init TLS session, fail to start the server\n");
    return;
  }
  const int s = BindListener(SOCK_STREAM, "ServerListenProc");
  if (s < 0) return;
  if (listen(s, 1) != 0) {
    NetLog("[CSockDumpo] ServerListenProc error! listen fail\n");
    close(s);
    SetThreadState(3);
    return;
  }
  m_nListenSocket = s;
  SetThreadState(1);
  m_bListening = true;
  NetLog(m_bTLS ? "[CSockDumpo] BuildServer ok, server with TLS up and and listening\n"
                : "[CSockDumpo] BuildServer ok, server up and and listening\n");
  while (true) {
    {
      std::lock_guard<std::mutex> lock(m_ThreadMutex);
      if (m_nThreadState == 2) break;
    }
    sockaddr_in peer{};
    const int accepted = taccept(s, 300, &peer);
    if (accepted < 0) continue;
    if (!m_bListening || m_bAbort) {
      NetLog("[CSockDumpo] server rejected a connection\n");
      shutdown(accepted, SHUT_RDWR);
      close(accepted);
      continue;
    }
    auto block = std::make_shared<StartBlock>();
    block->socket = accepted;
    block->peerAddr = peer.sin_addr.s_addr;
    block->peerPort = peer.sin_port;
    if (!StartConnectionThread(block, false)) {
      shutdown(accepted, SHUT_RDWR);
      close(accepted);
    }
  }
  SetThreadState(3);
  shutdown(s, SHUT_RDWR);
  close(s);
  m_nListenSocket = -1;
  NetLog("[CSockDumpo] ServerListenProc out\n");
}

void CSockDumpo::UDPListenProc() {
  NetLog("[CSockDumpo] UDPListenProc in\n");
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kDatagramSize]);
  if (!buffer) {
    NetLog("[CSockDumpo] cannot create memory in UDPListenProc!\n");
    SetThreadState(3);
    return;
  }
  const int s = BindListener(SOCK_DGRAM, "UDPListenProc");
  if (s < 0) return;
  m_nListenSocket = s;
  SetThreadState(1);
  m_bListening = true;
  NetLog("[CSockDumpo] UDPListenProc ok, server up and and listening\n");
  while (true) {
    {
      std::lock_guard<std::mutex> lock(m_ThreadMutex);
      if (m_nThreadState == 2) break;
    }
    const int ready = WaitSocket(s, POLLIN, 500);
    if (ready < 0) {
      NetLog("[CSockDumpo] select read errno %d (socket: %d)\n", errno, s);
      continue;
    }
    if (m_nSocketMode == kModeIdle) {
      NetLog("[CSockDumpo] UDPListenProc thread end due to socket mode change\n");
      break;
    }
    if (ready == 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t n = recvfrom(s, buffer.get(), kDatagramSize, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    uint32_t address = from.sin_addr.s_addr;
    uint32_t port = ntohs(from.sin_port);
    ISocketDumpoConnectionCallback* callback = Callback();
    if (callback) {
      callback->OnNetDataArrive(buffer.get(), static_cast<unsigned>(n), &address, reinterpret_cast<INetSend*>(&port));
    }
  }
  SetThreadState(3);
  close(s);
  m_nListenSocket = -1;
  NetLog("[CSockDumpo] UDPListenProc out\n");
}

bool CSockDumpo::SetUDPDestination(const char* ip, unsigned port) {
  if (m_nSocketMode == kModeUnusable) {
    NetLog("[CSockDumpo] Warning - SetUDPDestination called in wrong state - %d\n", m_nSocketMode.load());
    return false;
  }
  if (!ip) {
    NetLog("[CSockDumpo] Warning - SetUDPDestination with invalid ip\n");
    return false;
  }
  if (port == 0 || port > kMaxPort) {
    NetLog("[CSockDumpo] Warning - SetUDPDestination with invalid port\n");
    return false;
  }
  NetLog("[CSockDumpo] SetUDPDestination to %s:%d\n", ip, static_cast<int>(port));
  if (m_nUDPSocket < 0) {
    m_nUDPSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_nUDPSocket < 0) {
      NetLog("[CSockDumpo] SetUDPDestination cannot create a socket\n");
      return false;
    }
    NetLog("[CSockDumpo] SetUDPDestination created a socket %d for UDP\n", m_nUDPSocket);
  }
  m_UDPDest.sin_family = AF_INET;
  m_UDPDest.sin_addr.s_addr = inet_addr(ip);
  m_UDPDest.sin_port = htons(static_cast<uint16_t>(port));
  int idle = kModeIdle;
  m_nSocketMode.compare_exchange_strong(idle, kModeClient);
  return true;
}

bool CSockDumpo::SendUDPPacket(unsigned char* data, unsigned size) {
  if (m_nUDPSocket < 0) {
    NetLog("[CSockDumpo] SendUDPPacket in without destination\n");
    return false;
  }
  const ssize_t n = sendto(m_nUDPSocket, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&m_UDPDest),
                           sizeof(m_UDPDest));
  if (n != static_cast<ssize_t>(size)) {
    NetLog("[CSockDumpo] fail SendUDPPacket %d -> %d (%d, err:%d)\n", static_cast<int>(size), static_cast<int>(n),
           m_nUDPSocket, errno);
    return false;
  }
  return true;
}

bool CSockDumpo::SetUDPSourcePort(unsigned port) {
  if (port > kMaxPort) {
    NetLog("[CSockDumpo] Warning! SetUDPSourcePort with port %u beyond 16 bits\n", port);
    return false;
  }
  if (m_nUDPSocket < 0) {
    NetLog("[CSockDumpo] Warning! SetUDPSourcePort called preceeds to SetUDPDestination!\n");
    return false;
  }
  if (m_uPort != 0) {
    if (m_uPort == port) {
      NetLog("[CSockDumpo] Warning! SetUDPSourcePort rebind the same port(%u), skip it!\n", port);
      return true;
    }
    NetLog("[CSockDumpo] Warning! SetUDPSourcePort rebind the diff port(%u vs %u)!\n", port, m_uPort.load());
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = m_uBindAddress;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(m_nUDPSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    NetLog("[CSockDumpo] Warning - cannot bind UDP outgoing port to %d\n", static_cast<int>(port));
    return false;
  }
  m_uPort = port;
  return true;
}

bool CSockDumpo::CreateThreadForSocket(int socket, const unsigned char* data) {
  auto block = std::make_shared<StartBlock>();
  block->socket = socket;
  if (data) {
    // {uint32 peer address, uint32 peer port, void* tracker, INetSend** out}
    std::memcpy(&block->peerAddr, data, 4);
    std::memcpy(&block->peerPort, data + 4, 4);
    std::memcpy(&block->tracker, data + 8, sizeof(void*));
    std::memcpy(&block->out, data + 8 + sizeof(void*), sizeof(INetSend**));
  }
  if (block->out) *block->out = nullptr;
  if (!StartConnectionThread(block, false)) return false;
  const int64_t deadline = MonotonicMs() + kAdoptWaitMs;
  while (block->out && !block->settled && MonotonicMs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ZORVIK_NET_NAMESPACE
