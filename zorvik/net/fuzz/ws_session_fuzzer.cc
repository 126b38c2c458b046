// Whole WebSocket frames, in the order and with the bits the input gives,
// sent to a client session (this program plays its server) and to a
// server session (this program plays its client) over loopback. Each input
// ends with a ping: a session that is still open must answer it, one that
// ended must have sent a close frame or ended the connection. Anything
// else, a crash or a sanitizer report is a finding.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/net/base_net.h"
#include "zorvik/net/wab_socket.h"
#include "zorvik/net/ws_frame.h"

namespace net = ZORVIK_NET_NAMESPACE;

namespace {

constexpr int kWaitMs = 10000;
constexpr size_t kMaxFrames = 64;

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "ws_session_fuzzer: %s\n", what);
  abort();
}

// Reads every message it is given from end to end, so a payload outside
// its buffer is an ASan report.
class Sink : public net::ISocketDumpoConnectionCallback, public net::ISocketDumpoServerCallback {
 public:
  void OnServerConnected(bool, void**, net::INetSend*) override {}
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) override {
    unsigned sum = 0;
    for (unsigned i = 0; data && i < size; ++i) sum += data[i];
    checksum_ += sum;
  }
  void OnNetClosed(void*) override {}
  void OnClientConnected(int, void**, net::INetSend*) override {}
  void OnClientClosed(void*) override {}

 private:
  unsigned checksum_ = 0;
};

struct Frame {
  uint8_t first;
  // 0 shortest, 1 16-bit, 2 64-bit, 3 a 64-bit length of 10 MiB (no payload).
  int form;
  bool wrongMask;
  std::string payload;
};

// Two bytes per frame, first byte as it goes out, second: length form
// (bits 0-1), mask bit the other way round (bit 2), payload length in 64s
// (bit 3); then a length byte and that many payload bytes (zeros where the
// input ends).
std::vector<Frame> ReadFrames(const uint8_t* data, size_t size) {
  std::vector<Frame> frames;
  size_t at = 0;
  while (at + 3 <= size && frames.size() < kMaxFrames) {
    Frame frame;
    frame.first = data[at];
    const uint8_t control = data[at + 1];
    frame.form = control & 3;
    frame.wrongMask = (control & 4) != 0;
    size_t length = data[at + 2];
    if (control & 8) length *= 64;
    at += 3;
    if (frame.form == 3) length = 0;
    const size_t available = size - at < length ? size - at : length;
    frame.payload.assign(reinterpret_cast<const char*>(data + at), available);
    frame.payload.resize(length, '\0');
    at += available;
    frames.push_back(frame);
    if (frame.form == 3) break;
  }
  return frames;
}

std::string Serialize(const Frame& frame, bool masked) {
  std::string out(1, static_cast<char>(frame.first));
  const size_t length = frame.payload.size();
  const char maskBit = masked ? static_cast<char>(0x80) : 0;
  vx_utility::ByteBufferWriter length_field;
  if (frame.form == 3) {
    out += static_cast<char>(maskBit | 127);
    length_field.WriteUInt64(net::kWsMessageLimit);
  } else if (frame.form == 2) {
    out += static_cast<char>(maskBit | 127);
    length_field.WriteUInt64(length);
  } else if (frame.form == 1 || length > 125) {
    if (length > 0xFFFF) Fail("payload too long for a 16-bit length");
    out += static_cast<char>(maskBit | 126);
    length_field.WriteUInt16(static_cast<uint16_t>(length));
  } else {
    out += static_cast<char>(maskBit | length);
  }
  out.append(length_field.Data(), length_field.Length());
  static const unsigned char kKey[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (masked) out.append(reinterpret_cast<const char*>(kKey), 4);
  for (size_t i = 0; i < length; ++i) {
    out += static_cast<char>(masked ? frame.payload[i] ^ kKey[i % 4] : frame.payload[i]);
  }
  return out;
}

bool SendAll(int socket, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Bytes up to and including the blank line that ends an HTTP header.
bool ReadHeader(int socket) {
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd pfd{socket, POLLIN, 0};
    if (poll(&pfd, 1, kWaitMs) <= 0 || recv(socket, &byte, 1, 0) != 1) return false;
    head += byte;
  }
  return true;
}

// Reads what the session sends until it answers the marker ping (open), or
// sends a close frame or ends the connection (ended).
void AwaitAnswer(int socket, bool expectMasked, const std::string& marker) {
  net::WsFrameReader reader(expectMasked);
  unsigned char buffer[65536];
  for (;;) {
    pollfd pfd{socket, POLLIN, 0};
    if (poll(&pfd, 1, kWaitMs) <= 0) Fail("the session neither answered the ping nor ended");
    const ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    bool answered = false;
    bool closed = false;
    const net::WsReadResult result =
        reader.Read(buffer, static_cast<unsigned>(n), [&](const net::WsFrame& frame) {
          if (frame.opcode == net::kWsClose) closed = true;
          if (frame.opcode == net::kWsPong && std::string(reinterpret_cast<char*>(frame.payload), frame.length) == marker) {
            answered = true;
          }
          return !answered && !closed;
        });
    if (result != net::WsReadResult::kDone && result != net::WsReadResult::kStopped) {
      Fail("the session sent a frame that breaks the protocol");
    }
    if (answered || closed) return;
  }
}

uint16_t BoundPort(int socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

int ConnectLoopback(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) Fail("cannot connect on loopback");
  const int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return s;
}

std::string Marker(unsigned serial) {
  char text[16];
  snprintf(text, sizeof(text), "mark%08x", serial);
  return text;
}

// The client session under test; this side is its server.
class ClientSide {
 public:
  ClientSide() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener_, 4) != 0) {
      Fail("cannot listen on loopback");
    }
    port_ = BoundPort(listener_);
    transport_ = static_cast<net::CWabSocket*>(net::CreateWabSocket(&sink_, net::BASENET_ENC_NONE));
  }

  // One connection per input, so an input does the same each time.
  void Run(const std::vector<Frame>& frames, unsigned serial) {
    Open();
    std::string bytes;
    for (const Frame& frame : frames) bytes += Serialize(frame, frame.wrongMask);
    const std::string marker = Marker(serial);
    bytes += Serialize(Frame{0x89, 0, false, marker}, false);
    if (SendAll(peer_, bytes)) AwaitAnswer(peer_, true, marker);
    close(peer_);
    peer_ = -1;
  }

 private:
  void Open() {
    // An ended session leaves the transport idle once its link is gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (transport_->mode() != net::kWsModeIdle) {
      if (std::chrono::steady_clock::now() > deadline) Fail("the client transport never became idle");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    transport_->SetBaseOption(net::BASEOPT_SET_CALLBACK, 0, nullptr, &sink_);
    if (!transport_->ConnectTo("127.0.0.1", port_, 0, nullptr)) Fail("client ConnectTo refused");
    pollfd pfd{listener_, POLLIN, 0};
    if (poll(&pfd, 1, kWaitMs) <= 0) Fail("the client never connected");
    peer_ = accept(listener_, nullptr, nullptr);
    if (peer_ < 0 || !ReadHeader(peer_)) Fail("no upgrade request");
    const int on = 1;
    setsockopt(peer_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // The Accept value is not checked by the client.
    SendAll(peer_, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: x\r\n\r\n");
  }

  Sink sink_;
  int listener_ = -1;
  uint16_t port_ = 0;
  int peer_ = -1;
  net::CWabSocket* transport_ = nullptr;
};

// The server session under test; this side is its client, one connection
// per input.
class ServerSide {
 public:
  ServerSide() {
    transport_ = net::CreateWabSocket(&sink_, net::BASENET_ENC_NONE);
    transport_->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
    // A free port: bound, read back, released.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    port_ = BoundPort(probe);
    close(probe);
    if (!transport_->BuildServer(&sink_, port_)) Fail("cannot start the WebSocket server");
  }

  void Run(const std::vector<Frame>& frames, unsigned serial) {
    const int s = ConnectLoopback(port_);
    std::string bytes =
        "GET /fuzz HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!SendAll(s, bytes) || !ReadHeader(s)) Fail("no upgrade answer");
    bytes.clear();
    for (const Frame& frame : frames) bytes += Serialize(frame, !frame.wrongMask);
    const std::string marker = Marker(serial);
    bytes += Serialize(Frame{0x89, 0, false, marker}, true);
    if (SendAll(s, bytes)) AwaitAnswer(s, false, marker);
    close(s);
  }

 private:
  Sink sink_;
  net::IBaseNet* transport_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogMode(nullptr, false, false), true);
  (void)quiet;
  static ClientSide* client = new ClientSide();
  static ServerSide* server = new ServerSide();
  static unsigned serial = 0;
  const std::vector<Frame> frames = ReadFrames(data, size);
  client->Run(frames, ++serial);
  server->Run(frames, ++serial);
  return 0;
}
