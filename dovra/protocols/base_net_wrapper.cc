/*
 * Runs one diagnostics connection and interprets what arrives according to the wrapper's name. The
 * constructor starts the connection and polls until OnServerConnected stores the link or reports
 * failure; the owner then calls Send, and OnNetDataArrive feeds each chunk to the counter or
 * parser for that name. The owner polls the getters for results. The parsed data is guarded by
 * m_lock, while the link, flags and counters are atomics that can be read without it.
 */
#include "dovra/protocols/base_net_wrapper.h"

#include "dovra/session/log_output.h"
#include "vx_utility/thread.h"

namespace net = dovra::net;

namespace {

// 500 polls of 10 ms give the wait of up to 5 s.
constexpr int kConnectPolls = 500;
constexpr unsigned kConnectPollMs = 10;

}  // namespace

// The transport gets this before the constructor has finished, so callbacks may run during the
// wait below. The members they use are already initialized by then.
BaseNetWrapper::BaseNetWrapper(const std::string& name, const std::string& address, uint32_t port, bool tls,
                               bool* connected, const std::atomic<bool>* abort, const std::string& server_name)
    : m_strName(name), m_strAddress(address), m_nPort(port) {
  // Diagnostics connections never go through the configured proxy.
  m_pTransport = net::CreateSockDumpo(this, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE);
  if (!m_pTransport) {
    // The object stays usable without a transport: Send returns 0 and the destructor skips the
    // release.
    printlogger("BaseNetWrapper(%s) Connect to server failed.\n", m_strName.c_str());
    if (connected) *connected = false;
    return;
  }
  {
    const std::string& target = tls && !server_name.empty() ? server_name : m_strAddress;
    if (!m_pTransport->ConnectTo(target.c_str(), m_nPort, 0, nullptr)) {
      printlogger("BaseNetWrapper(%s) Connect to server failed.\n", m_strName.c_str());
      if (connected) *connected = false;
      return;
    }
  }
  // A connection that already failed is not waited for.
  for (int i = 0; i < kConnectPolls && !m_pLink && !m_bConnectFailed; ++i) {
    // Checked before each sleep, so an abort is noticed within about one 10 ms poll.
    if (abort && *abort) {
      printlogger("CSServerHealthTest BaseNetWrapper abort.\n");
      break;
    }
    vx_utility::Thread::Sleep(kConnectPollMs);
  }
  // False after a timeout, an abort or a failure, and also when the peer has already closed again.
  // After a timeout the link can still arrive later, which IsSenderAlive then shows.
  if (connected) *connected = m_pLink != nullptr;
  printlogger("BaseNetWrapper(%s) initialized.\n", m_strName.c_str());
}

BaseNetWrapper::~BaseNetWrapper() {
  {
    // Clearing the link under the lock waits for a Send in progress and makes later ones return 0.
    // The lock is released before ReleaseNet, because the thread joined there may be waiting for
    // it in OnNetClosed or OnNetDataArrive.
    std::lock_guard<std::mutex> lock(m_lock);
    m_pLink = nullptr;
  }
  // Releasing the transport shuts the connection and joins its thread. The
  // link is not closed by hand: its thread reports a peer's close while
  // holding the transport's callback lock, which CloseLink takes too.
  if (m_pTransport) m_pTransport->ReleaseNet();
  m_pTransport = nullptr;
  printlogger("BaseNetWrapper(%s) destroyed.\n", m_strName.c_str());
}

// Returns 0 without a link or data, otherwise what the transport returns. The lock is held across
// SendData so that OnNetClosed cannot finish, nor the destructor go on to release the transport,
// while the link is in use.
int32_t BaseNetWrapper::Send(const unsigned char* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  net::INetSend* link = m_pLink;
  if (!link || !data) return 0;
  return link->SendData(const_cast<unsigned char*>(data), length);
}

bool BaseNetWrapper::SetSendBuffer(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  net::INetSend* link = m_pLink;
  return link && link->SetSenderOption(net::SENDEROPT_SEND_BUFFER, bytes, nullptr, nullptr);
}

// False means a null out or a wrapper of another name, not an empty list: before any address
// arrives this returns true with no entries. GetJitterData and GetSpeedTestData follow the same
// rule.
bool BaseNetWrapper::GetIPList(std::list<std::string>* out) {
  if (!out || m_strName != "GetURL") return false;
  std::lock_guard<std::mutex> lock(m_lock);
  *out = m_addresses;
  return true;
}

bool BaseNetWrapper::GetJitterData(std::vector<int32_t>* out) {
  if (!out || m_strName != "JitterTest") return false;
  std::lock_guard<std::mutex> lock(m_lock);
  *out = m_jitter;
  return true;
}

bool BaseNetWrapper::GetSpeedTestData(std::vector<unsigned char>* out) {
  if (!out || m_strName != "SpeedTest") return false;
  // Copies the whole payload under the lock, up to PayloadParser::kMaxPayload bytes, so polling is
  // cheaper through GetSpeedTestParseSize.
  std::lock_guard<std::mutex> lock(m_lock);
  *out = m_payload.payload();
  return true;
}

uint32_t BaseNetWrapper::GetSpeedTestParseSize() {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<uint32_t>(m_payload.parsed_size());
}

// Passes on PayloadParser::Status, so a wrapper that was never fed a payload reports 2.
int32_t BaseNetWrapper::GetSpeedTestStatus() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_payload.Status();
}

// Needs no lock, as the three members are const.
void BaseNetWrapper::getInstanseInfo(std::string& name, std::string& address, std::string& port) {
  name = m_strName;
  address = m_strAddress;
  port = std::to_string(m_nPort);
}

void BaseNetWrapper::OnServerConnected(bool ok, void** context, net::INetSend* link) {
  if (ok) {
    printlogger("BaseNetWrapper(%s) OnServerConnected.\n", m_strName.c_str());
    if (context) *context = this;
    m_pLink = link;
  } else {
    m_pLink = nullptr;
    // A null link also means "not connected yet", so failure needs its own flag for the
    // constructor to stop waiting early.
    m_bConnectFailed = true;
    printlogger("BaseNetWrapper(%s) OnServerConnected failed.\n", m_strName.c_str());
  }
}

void BaseNetWrapper::OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) {
  // Timer ticks arrive without data.
  if (!data || size == 0) return;
  if (m_strName == "DownloadTest") {
    // Counts each byte delivered, the HTTP head included.
    m_nReceived += static_cast<int32_t>(size);
  } else if (m_strName == "JitterTest") {
    std::lock_guard<std::mutex> lock(m_lock);
    // Samples from successive chunks add up in m_jitter; a chunk of the HTTP head is ignored by
    // the parser.
    if (dovra::ParseJitterChunk(data, size, &m_jitter)) {
      printlogger("BaseNetWrapper(%s) got jitter test result.\n", m_strName.c_str());
    }
  } else if (m_strName == "SpeedTest") {
    std::lock_guard<std::mutex> lock(m_lock);
    if (size >= 4) printlogger("BaseNetWrapper(%s) got speed test result.\n", m_strName.c_str());
    m_payload.Feed(data, size);
  } else if (m_strName == "GetURL") {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      dovra::ParseAddressListChunk(data, size, &m_addresses);
    }
    // Set after the parse, so an owner that sees ListDone() finds this chunk's addresses in
    // GetIPList().
    m_bListDone = true;
  } else if (m_strName == "SendLog" || m_strName == "ClientMsg") {
    // The flag is set and not cleared again, so later chunks without the status line leave it
    // true.
    if (dovra::ChunkHasSuccessLine(data, size)) m_bGot200 = true;
  } else if (m_strName == "SServerHealthTest") {
    printlogger("SServerHealthTest got server_response %d bytes.\n", static_cast<int>(size));
    // The state is copied out under the lock and then published through the atomic that
    // HealthState() reads. 3 is the healthy end state, hence the "> 2" in the log line.
    int32_t state;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      state = m_healthPage.Feed(data, size);
    }
    m_nHealthTestCheck = state;
    printlogger("SServerHealthTest m_nHealthTestCheck = %d ===> %d.\n", state, state > 2 ? 1 : 0);
  }
}

void BaseNetWrapper::OnNetClosed(void*) {
  printlogger("BaseNetWrapper(%s) OnNetClosed.\n", m_strName.c_str());
  // Waits for a Send in progress before the link is dropped; from then on IsSenderAlive() is
  // false.
  std::lock_guard<std::mutex> lock(m_lock);
  m_pLink = nullptr;
}
