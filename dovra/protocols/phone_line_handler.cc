#include "dovra/protocols/phone_line_handler.h"

#include <utility>

#include "dovra/protocols/packet_sock.h"
#include "dovra/protocols/signal_fields.h"
#include "dovra/protocols/signal_reader.h"
#include "dovra/session/log_output.h"

namespace net = dovra::net;

namespace {

// What the link-closed report carries.
constexpr int32_t kLinkClosedCode = 99;

}  // namespace

PhoneLineHandler::PhoneLineHandler() = default;

PhoneLineHandler::~PhoneLineHandler() { CloseLink(true); }

bool PhoneLineHandler::SetMessageCallback(QMessageCallback callback) {
  m_pCallback = callback;
  return true;
}

bool PhoneLineHandler::setInfo(const char* first, const char* q_server_host, const char* second, int number,
                               const char* third, const char* fourth, const char* server_url, const char* join_token,
                               const char* event_id) {
  if (!first || !q_server_host || !second || !third || !fourth || !server_url || !join_token || !event_id) {
    printlogger("[PhoneLineHandler::setInfo] some parameters are null!\n");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_InfoLock);
  m_FirstText = first;
  m_QServerHost = q_server_host;
  m_SecondText = second;
  m_nInviteNumber = number;
  m_ThirdText = third;
  m_FourthText = fourth;
  m_ServerUrl = server_url;
  m_JoinToken = join_token;
  m_EventId = event_id;
  return true;
}

bool PhoneLineHandler::SetProxyInfo(const char* host, unsigned port, const char* user, const char* password) {
  m_Proxy.Set(host, port, user, password);
  return true;
}

bool PhoneLineHandler::InitialConnection(uint16_t port) {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    host = m_QServerHost;
  }
  std::lock_guard<std::mutex> lock(m_TransportLock);
  if (!m_pTransport) {
    m_pTransport = CreatePacketSock(this);
    if (!m_pTransport) {
      printlogger("[PhoneLineHandler::InitialConnection] Cannot create SockDumpo.\n");
      return false;
    }
  }
  m_Proxy.ApplyTo(m_pTransport);
  if (!m_pTransport->ConnectTo(host.c_str(), port, 0, nullptr)) {
    printlogger("[PhoneLineHandler::InitialConnection] Connect to server failed.\n");
    return false;
  }
  m_bLinkClosed = false;
  return true;
}

void PhoneLineHandler::CloseLink(bool reset) {
  printlogger("[PhoneLineHandler::CloseLink] Close Q link.\n");
  if (!m_bLinkClosed) {
    net::INetSend* session = nullptr;
    {
      // Taken under the send lock, so no send is half done; closed outside
      // it, as the close waits for a lock the connection thread holds while
      // it reports here.
      std::lock_guard<std::mutex> lock(m_SendLock);
      std::swap(session, m_pSession);
    }
    if (session) session->CloseLink();
  }
  printlogger("[PhoneLineHandler::CloseLink] Close Q link -.\n");
  {
    std::lock_guard<std::mutex> lock(m_TransportLock);
    if (m_pTransport) m_pTransport->ReleaseNet();
    m_pTransport = nullptr;
    m_bLinkClosed = true;
  }
  if (reset) {
    m_bReportConnect = true;
    m_Proxy.Clear();
  }
  printlogger("[PhoneLineHandler::CloseLink] Close Q link ->.\n");
}

void PhoneLineHandler::Report(VXQMessages type, void* payload, unsigned long length) {
  if (QMessageCallback callback = m_pCallback.load()) callback(type, payload, length);
}

void PhoneLineHandler::OnServerConnected(bool ok, void** ppTracker, net::INetSend* link) {
  if (ok) {
    if (ppTracker) *ppTracker = this;
    std::lock_guard<std::mutex> lock(m_SendLock);
    m_pSession = link;
  } else {
    {
      std::lock_guard<std::mutex> lock(m_SendLock);
      m_pSession = nullptr;
    }
    printlogger("[PhoneLineHandler::OnServerConnected] cannot connect to the server\n");
  }
  if (m_bReportConnect.exchange(false)) Report(ok ? Q_Connected : Q_ConnectFailed, nullptr, 0);
}

void PhoneLineHandler::OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) {
  if (data && size >= 4) _ClientMsgDispatch(data, size);
}

void PhoneLineHandler::OnNetClosed(void*) {
  printlogger("[PhoneLineHandler::OnNetClosed]\n");
  net::INetSend* session = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    std::swap(session, m_pSession);
  }
  // Without a session a short send has ended the link and reported it.
  if (session) ReportClosed();
  m_bLinkClosed = true;
}

void PhoneLineHandler::ReportClosed() {
  m_bLinkClosed = true;
  int32_t code = kLinkClosedCode;
  Report(Q_LinkClosed, &code, sizeof(code));
}

void PhoneLineHandler::_ClientMsgDispatch(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size, 0);
  int32_t type = 0;
  if (!reader.Int(type)) return;
  printlogger("[PhoneLineHandler::_ClientMsgDispatch] Got new message from Q server = %d, size = %d.\n", type,
              static_cast<int>(size));
  if (type == Q_C_InviteAck) _ReceiveInviteAck(data, size);
}

void PhoneLineHandler::_ReceiveInviteAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t result = 0;
  if (!reader.Int(result)) {
    printlogger("[PhoneLineHandler::_ReceiveInviteAck] message too short (%u bytes), dropped\n", size);
    return;
  }
  printlogger("[PhoneLineHandler::_ReceiveInviteAck] ret=%d\n", result);
  Report(Q_C_InviteAck, &result, sizeof(result));
}

bool PhoneLineHandler::_SendMessagetoServer(const unsigned char* data, unsigned size) {
  net::INetSend* broken = nullptr;
  int sent = 0;
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    if (!m_pSession) return false;
    sent = m_pSession->SendData(const_cast<unsigned char*>(data), size);
    if (sent >= 0 && static_cast<unsigned>(sent) == size) return true;
    std::swap(broken, m_pSession);
  }
  // Part of a packet may be on the wire: the server can no longer find the
  // next one, so the link ends here.
  printlogger("[PhoneLineHandler::_SendMessagetoServer] short send (%d of %u bytes), close the link\n", sent, size);
  broken->CloseLink();
  ReportClosed();
  return false;
}

bool PhoneLineHandler::sendInvite() {
  bool sent = false;
  {
    std::lock_guard<std::mutex> lock(m_InfoLock);
    const std::string* texts[] = {&m_FirstText, &m_SecondText, &m_ThirdText, &m_FourthText,
                                  &m_EventId,   &m_ServerUrl,  &m_JoinToken};
    size_t size = 40;
    for (const std::string* text : texts) size += text->size();
    SignalMessage message(size);
    message.Int(C_Q_Invite);
    message.String(m_FirstText);
    message.String(m_SecondText);
    message.Int(m_nInviteNumber);
    message.String(m_ThirdText);
    message.String(m_FourthText);
    message.String(m_EventId);
    message.String(m_ServerUrl);
    message.String(m_JoinToken);
    message.Int(1);
    sent = message.complete() && _SendMessagetoServer(message.data(), static_cast<unsigned>(message.size()));
  }
  printlogger(sent ? "[PhoneLineHandler::sendInvite] Send C_Q_Invite success.\n"
                   : "[PhoneLineHandler::sendInvite] Send C_Q_Invite failed.\n");
  return sent;
}

bool PhoneLineHandler::SendValue(VXQMessages type, int32_t value, const char* success, const char* failure) {
  SignalMessage message(8);
  message.Int(type);
  message.Int(value);
  const bool sent = message.complete() && _SendMessagetoServer(message.data(), static_cast<unsigned>(message.size()));
  printlogger("%s", sent ? success : failure);
  return sent;
}

bool PhoneLineHandler::sendCancel() {
  return SendValue(C_Q_Cancel, 0, "[PhoneLineHandler::sendCancel] Send C_Q_Cancel success.\n",
                   "[PhoneLineHandler::sendCancel] Send C_Q_Cancel failed.\n");
}

bool PhoneLineHandler::sendDTMF(int tone) {
  return SendValue(C_Q_DTMF, tone, "[PhoneLineHandler::sendDTMF] Send C_Q_DTMF success.\n",
                   "[PhoneLineHandler::sendDTMF] Send C_Q_DTMF failed.\n");
}
