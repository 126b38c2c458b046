// CWBSession: one WebSocket connection of a CWabSocket.
#include <openssl/rand.h>

#include "zorvik/net/clocks.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/wab_socket.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

// Bounds a frame write on a full socket buffer instead of failing it on the
// first short write.
constexpr unsigned kLinkSendTimeLimitMs = 10000;

}  // namespace

CWBSession::CWBSession(CWabSocket* owner, INetSend* link, bool server)
    : m_uStartTime(GetNonZeroTime()), m_Reader(server), m_pOwner(owner), m_bServer(server), m_pLink(link) {
  if (link) link->SetSenderOption(SENDEROPT_SEND_TIME_LIMIT, kLinkSendTimeLimitMs, nullptr, nullptr);
}

CWBSession::~CWBSession() = default;

bool CWBSession::GetPeerInfo(unsigned* addr, unsigned* port) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetPeerInfo(addr, port) : false;
}

#ifndef ZORVIK_NET_MEETING
bool CWBSession::GetPeerInfo(unsigned* addr, unsigned* port, bool* logged) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetPeerInfo(addr, port, logged) : false;
}
#endif

bool CWBSession::GetLocalInfo(unsigned* addr, unsigned* port) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetLocalInfo(addr, port) : false;
}

int CWBSession::ExposeSocket() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->ExposeSocket() : 0;
}

int CWBSession::GetSocket() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetSocket() : 0;
}

bool CWBSession::GiveSender(INetSend* sender) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GiveSender(sender) : false;
}

#ifndef ZORVIK_NET_MEETING
void CWBSession::CloseSocket() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  if (m_pLink) m_pLink->CloseSocket();
}

bool CWBSession::IsDisconnectFromLocal() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->IsDisconnectFromLocal() : false;
}

bool CWBSession::ioctl(IBaseNetIoctl request, void* arg) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->ioctl(request, arg) : false;
}

unsigned CWBSession::GetCurRtt() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetCurRtt() : 0;
}

unsigned CWBSession::GetMinRtt() {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetMinRtt() : 0;
}

unsigned CWBSession::GetMinRttForSpeedTest(unsigned& value) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return m_pLink ? m_pLink->GetMinRttForSpeedTest(value) : 0;
}
#endif

int CWBSession::SendRaw(const unsigned char* data, unsigned size) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  if (!m_pLink) return 0;
  return m_pLink->SendData(const_cast<unsigned char*>(data), size);
}

bool CWBSession::FrameLocked(unsigned char first_byte, const unsigned char* payload, unsigned size) {
  if (!m_pLink) return false;
  if (!m_SendBuffer) {
    m_SendBuffer.reset(new (std::nothrow) vx_utility::ByteBufferWriter());
    if (!m_SendBuffer) return false;
    m_SendBuffer->Resize(kWsSendBufferSize);
  }
  m_SendBuffer->Resize(0);
  unsigned char mask[4];
  if (!m_bServer && RAND_bytes(mask, sizeof(mask)) != 1) {
    NetLog("[CWBSession] warning - no random masking key\n");
    return false;
  }
  if (!AppendWsFrame(m_SendBuffer.get(), first_byte, payload, size, m_bServer ? nullptr : mask)) return false;
  const unsigned need = m_SendBuffer->Length();
  const int sent = m_pLink->SendData(reinterpret_cast<unsigned char*>(m_SendBuffer->bytes), need);
  if (sent != static_cast<int>(need)) {
    NetLog("[CWBSession] warning - cannot send data, need:%d, sent: %d\n", static_cast<int>(need), sent);
    return false;
  }
  return true;
}

int CWBSession::SendData(unsigned char* data, unsigned size) {
  const int state = m_nState;
  if (state != kWsStateOpen) {
    NetLog("[CWBSession] Warning - trying to send data in wrong state(%d)\n", state);
    return 0;
  }
  if (!data && size) return 0;
  std::lock_guard<std::mutex> lock(m_SendMutex);
  unsigned at = 0;
  do {
    const unsigned chunk = size - at < kWsFragmentSize ? size - at : kWsFragmentSize;
    const bool last = at + chunk == size;
    const unsigned char first_byte = static_cast<unsigned char>((last ? 0x80 : 0x00) | (at == 0 ? static_cast<unsigned>(kWsBinary) : 0u));
    if (!FrameLocked(first_byte, data + at, chunk)) {
      m_nState = kWsStateFailed;
      return 0;
    }
    at += chunk;
  } while (at < size);
  return static_cast<int>(size);
}

bool CWBSession::SendControl(unsigned opcode, const unsigned char* payload, unsigned size) {
  std::lock_guard<std::mutex> lock(m_SendMutex);
  return FrameLocked(static_cast<unsigned char>(0x80 | opcode), payload, size);
}

void CWBSession::CloseLink() {
  m_bClosedLocally = true;
  CWabSocket* owner = m_pOwner;
  if (owner) {
    int client = kWsModeClient;
    owner->m_nMode.compare_exchange_strong(client, kWsModeIdle);
    owner->m_pCallback = nullptr;
  }
  if (m_nState == kWsStateFailed) {
    NetLog("[CWabSocket] m_nState = -1 (NG state) when CloseLink\n");
  } else {
    static const unsigned char kNormalClosure[2] = {0x03, 0xE8};
    const bool sent = m_bServer ? SendControl(kWsClose, kNormalClosure, sizeof(kNormalClosure))
                                : SendControl(kWsClose, nullptr, 0);
    NetLog("[CWabSocket] Byebye sent %d\n", sent ? (m_bServer ? 4 : 6) : 0);
  }
  m_nState = kWsStateNew;
  if (m_bServer) CloseInnerLink();
}

void CWBSession::CloseInnerLink() {
  INetSend* link;
  {
    std::lock_guard<std::mutex> lock(m_SendMutex);
    link = m_pLink;
    m_pLink = nullptr;
    if (!link) return;
    ++m_nLinkClosers;
  }
  // Outside the send lock: a client link's CloseLink takes the inner
  // transport's callback lock, which is held around callbacks that send.
  link->CloseLink();
  {
    std::lock_guard<std::mutex> lock(m_SendMutex);
    --m_nLinkClosers;
  }
  m_LinkClosed.notify_all();
}

void CWBSession::DetachLink() {
  // The connection thread frees the link after this returns: a CloseLink
  // still running on it must end first.
  std::unique_lock<std::mutex> lock(m_SendMutex);
  m_LinkClosed.wait(lock, [this] { return m_nLinkClosers == 0; });
  m_pLink = nullptr;
}

WsHeaderCollector::Result CWBSession::CollectHeader(const unsigned char* data, unsigned size, unsigned* used) {
  bool first = false;
  const WsHeaderCollector::Result result = m_Header.Add(data, size, used, &first);
  if (result == WsHeaderCollector::kIncomplete) {
    NetLog("[CWabSocket] no complete header yet (%d)\n", static_cast<int>(m_Header.length()));
  } else if (result == WsHeaderCollector::kTooBig) {
    NetLog(first ? "[CWabSocket] Warning - HTTP request too big (%d)\n"
                 : "[CWabSocket] Warning - accumulated HTTP request too big (%d) #2\n",
           static_cast<int>(size));
  }
  return result;
}

bool CWBSession::ReadFrames(unsigned char* data, unsigned size) {
  const WsReadResult result = m_Reader.Read(data, size, [this](const WsFrame& frame) { return OnFrame(frame); });
  switch (result) {
    case WsReadResult::kDone:
    case WsReadResult::kStopped:
      return m_nState == kWsStateOpen;
    case WsReadResult::kWrongMask:
      NetLog(m_bServer ? "WS: server gets wrong mask flag %d\n" : "WS: client gets wrong mask flag %d\n",
             m_Reader.refused_mask_bit());
      break;
    case WsReadResult::kTooLong:
      NetLog("[CWabSocket] warning - receive 10MB+ data stream %lld, force disconnect!\n",
             static_cast<long long>(m_Reader.refused_length()));
      break;
    case WsReadResult::kProtocolError: {
      NetLog("WS: frame header %04x breaks the protocol, closing with %u\n", m_Reader.refused_header(),
             kWsStatusProtocolError);
      const unsigned char status[2] = {static_cast<unsigned char>(kWsStatusProtocolError >> 8),
                                       static_cast<unsigned char>(kWsStatusProtocolError & 0xFF)};
      SendControl(kWsClose, status, sizeof(status));
      break;
    }
  }
  m_pOwner->EndOpenSession(this);
  return false;
}

bool CWBSession::OnFrame(const WsFrame& frame) {
  switch (frame.opcode) {
    case kWsClose:
#ifdef ZORVIK_NET_MEETING
      NetLog("WS: receive close session request\n");
#endif
      m_pOwner->ReportClosed(m_pTracker);
      CloseLink();
      return false;
    case kWsPing:
#ifdef ZORVIK_NET_MEETING
      NetLog("WS: receive ping request\n");
#endif
      SendControl(kWsPong, frame.payload, frame.length);
      return true;
    case kWsPong:
      return true;
    case kWsContinuation:
    case kWsText:
    case kWsBinary:
      return AddToInnerBuffer(frame);
    default:
      NetLog("WS: unsupported op code %d\n", static_cast<int>(frame.opcode));
      return true;
  }
}

bool CWBSession::AddToInnerBuffer(const WsFrame& frame) {
  if (m_nState == kWsStateNew) return true;
  if (m_bAssembling && frame.opcode != kWsContinuation) {
    NetLog("[CWBSession] warning - AddToInnerBuffer got pending inner data and OPCODE!=0 (%d)\n",
           static_cast<int>(frame.opcode));
    m_Message.clear();
    m_bAssembling = false;
  }
  if (!m_bAssembling && frame.fin) {
    m_pOwner->Deliver(this, frame.payload, frame.length);
    return m_nState == kWsStateOpen;
  }
  if (m_Message.size() + frame.length >= kWsMessageLimit) {
    NetLog("[CWBSession] warning - message of %zu+ bytes, force disconnect!\n", m_Message.size() + frame.length);
    m_Message.clear();
    m_bAssembling = false;
    m_pOwner->EndOpenSession(this);
    return false;
  }
  if (!m_bAssembling) {
    m_Message.clear();
    m_Message.reserve(frame.length + 10);
    m_bAssembling = true;
  }
  m_Message.insert(m_Message.end(), frame.payload, frame.payload + frame.length);
  if (!frame.fin) return true;
  m_bAssembling = false;
  m_pOwner->Deliver(this, m_Message.data(), static_cast<unsigned>(m_Message.size()));
  // The buffer keeps its capacity for the next message.
  m_Message.clear();
  return m_nState == kWsStateOpen;
}

}  // namespace ZORVIK_NET_NAMESPACE
