// The connection of the signalling client: join information, connect,
// close, reset, the common send step and the join message.
#include "dovra/protocols/web_socket_handler.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "dovra/protocols/signal_fields.h"
#include "dovra/session/log_output.h"
#include "zorvik/net/byte_fields.h"
#include "zorvik/net/http_text.h"
#include "zorvik/net/wab_socket.h"

namespace net = dovra::net;

namespace {

size_t TextLength(const char* text) { return text ? strlen(text) : 0; }

// Logs each IPv4 address of host; the connection itself goes by name.
void LogAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return;
  int index = 0;
  for (addrinfo* at = found; at; at = at->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ai_addr)->sin_addr, text, sizeof(text));
    printlogger("m_MserverIP = %s, ip[%d] = %s.\n", host.c_str(), index++, text);
  }
  freeaddrinfo(found);
}

}  // namespace

CWebSocketHandler::CWebSocketHandler(unsigned int) {}

CWebSocketHandler::~CWebSocketHandler() {
  SendLeaveEvent();
  CloseWSLink(true);
}

bool CWebSocketHandler::SetWSMessageCallback(WSMessageCallback callback) {
  m_Callback = callback;
  return true;
}

void CWebSocketHandler::Report(int type, void* p1, unsigned len1, void* p2, unsigned len2, void* p3,
                               unsigned len3) {
  if (WSMessageCallback callback = m_Callback) callback(type, p1, len1, p2, len2, p3, len3);
}

bool CWebSocketHandler::ParseUrl(const char* url) {
  const size_t length = strlen(url) + 1;
  std::string scheme(length, '\0'), host(length, '\0'), path(length, '\0');
  unsigned port = 0;
  if (!net::ExtractURI(url, &scheme[0], &host[0], &port, &path[0])) {
    printlogger("SetJoinInformation, cannot parse the server URL.\n");
    return false;
  }
  if (port < 1 || port > 65535) {
    printlogger("SetJoinInformation, server port %u out of range.\n", port);
    return false;
  }
  m_URL = url;
  m_bTLS = strcmp(scheme.c_str(), "wss") == 0;
  m_Host = host.c_str();
  m_nPort = static_cast<int32_t>(port);
  m_Path = path.c_str();
  return true;
}

bool CWebSocketHandler::SetJoinInformation(const char* url, const char* join_token, const char* account,
                                           const char* event_id, const char* user_name, const char* join_text,
                                           int client_flags, int video_download_count, int audio_download_count,
                                           int event_type, const std::string& device_information,
                                           const unsigned char* identity_key, const unsigned char* pre_key,
                                           unsigned company_id, const char* user_info) {
  if (!url) return false;
  // Texts are kept whole: one that does not fit is refused, never cut.
  const struct {
    const char* text;
    size_t limit;
    const char* name;
  } limits[] = {{user_name, kMaxUserName, "user name"},      {user_info, kMaxUserInfo, "user info"},
                {event_id, kMaxJoinText, "event id"},         {join_token, kMaxJoinText, "join token"},
                {account, kMaxJoinText, "account"},           {join_text, kMaxJoinText, "join text"}};
  for (const auto& limit : limits) {
    if (TextLength(limit.text) > limit.limit) {
      printlogger("SetJoinInformation, %s of %zu bytes is over %zu.\n", limit.name, TextLength(limit.text),
                  limit.limit);
      return false;
    }
  }
  if (!ParseUrl(url)) return false;
  LogAddresses(m_Host);
  if (join_token) m_JoinToken = join_token;
  if (account) {
    std::lock_guard<std::mutex> lock(m_IdentityLock);
    m_Account = account;
  }
  if (!event_id || !user_name) return false;
  {
    std::lock_guard<std::mutex> lock(m_IdentityLock);
    m_EventID = event_id;
  }
  m_UserName = user_name;
  m_JoinText = join_text ? join_text : "";
  m_DeviceInformation = device_information;
  m_uClientFlags = static_cast<uint32_t>(client_flags) | 0x70000u;
  m_nVideoDownloadCount = video_download_count;
  m_nAudioDownloadCount = audio_download_count;
  m_nEventType = event_type;
  if (identity_key) memcpy(m_KeyBlock, identity_key, kKeySize);
  if (pre_key) memcpy(m_KeyBlock + kKeySize, pre_key, kKeySize);
  m_uCompanyID = company_id;
  m_UserInfo = user_info ? user_info : "";
  printlogger("SetJoinInformation, event id = %s, user name = %s, %d\n", m_EventID.c_str(), m_UserName.c_str(),
              m_nVideoDownloadCount);
  return true;
}

bool CWebSocketHandler::SetStreamInformation(const std::string& first, const std::string& second, bool webcam,
                                             uint32_t webcam_value, bool desktop, uint32_t desktop_value,
                                             bool microphone, uint32_t microphone_value) {
  m_FirstStream = first;
  m_SecondStream = second;
  m_DeviceFlags = 0;
  if (webcam) bit_ctrl_1(m_DeviceFlags, 0);
  if (desktop) bit_ctrl_1(m_DeviceFlags, 1);
  if (microphone) bit_ctrl_1(m_DeviceFlags, 2);
  m_uWebcamValue = webcam_value;
  m_uDesktopValue = desktop_value;
  m_uMicrophoneValue = microphone_value;
  return true;
}

bool CWebSocketHandler::SetProxyInfo(const char* host, unsigned port, const char* user, const char* password) {
  m_Proxy.Set(host, port, user, password);
  return true;
}

bool CWebSocketHandler::InitialWSConnection() {
  std::lock_guard<std::mutex> lock(m_TransportLock);
  if (!m_pTransport) {
    m_pTransport = net::CreateWabSocket(this, m_bTLS ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE);
    if (!m_pTransport) {
      printlogger("Cannot create SockDumpo.\n");
      return false;
    }
  }
  m_Proxy.ApplyTo(m_pTransport);
  if (!m_pTransport->ConnectTo(m_Host.c_str(), static_cast<unsigned>(m_nPort), 0,
                               reinterpret_cast<unsigned char*>(const_cast<char*>(m_Path.c_str())))) {
    printlogger("Connect to server failed.\n");
    return false;
  }
  m_bLinkClosed = false;
  return true;
}

void CWebSocketHandler::OnServerConnected(bool ok, void** ppTracker, net::INetSend* link) {
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    if (ok) {
      if (ppTracker) *ppTracker = this;
      m_pSession = link;
    } else {
      m_pSession = nullptr;
    }
  }
  if (!ok) printlogger("cannot connect to the server\n");
  if (m_bReportConnect.exchange(false)) Report(ok ? WS_Connected : WS_ConnectFailed);
}

void CWebSocketHandler::OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend*) {
  if (!data || size < 4) return;
  _ClientMsgDispatch(data, size);
}

void CWebSocketHandler::OnNetClosed(void*) {
  printlogger("[CSockDumpoServerHandler] OnNetClosed\n");
  m_bLinkClosed = true;
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    m_pSession = nullptr;
  }
  int close_type = kCloseTypeLostConnection;
  Report(M_C_CloseEvent, &close_type, sizeof(close_type));
}

bool CWebSocketHandler::_SendMessagetoServer(const unsigned char* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_SendLock);
  if (!m_pSession) return false;
  const int sent = m_pSession->SendData(const_cast<unsigned char*>(data), static_cast<unsigned>(length));
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

bool CWebSocketHandler::SendLeaveEvent() {
  printlogger("Send Leave Event.\n");
  if (m_bLinkClosed) return false;
  return SendFixed(C_M_LeaveEvent, "Send leave message failed.\n");
}

void CWebSocketHandler::CloseWSLink(bool reset) {
  printlogger("Close WS link.\n");
  if (!m_bLinkClosed) {
    net::INetSend* session = nullptr;
    {
      // Once the link is taken under the send lock no sender holds it, so
      // every message stays whole.
      std::lock_guard<std::mutex> lock(m_SendLock);
      std::swap(session, m_pSession);
    }
    // Outside the send lock: a link's close may wait for its connection
    // thread, which takes that lock in OnNetClosed.
    if (session) session->CloseLink();
  }
  printlogger("Close WS link -.\n");
  {
    std::lock_guard<std::mutex> lock(m_TransportLock);
    if (m_pTransport) m_pTransport->ReleaseNet();
    m_pTransport = nullptr;
    m_bLinkClosed = true;
  }
  if (reset) _ResetParameters();
  printlogger("Close WS link ->.\n");
}

void CWebSocketHandler::_ResetParameters() {
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    UserInfoList.clear();
    ModifiedUserIDs.clear();
    RemovedUsers.clear();
    MyClientID = 0;
    m_currentUserCount = 0;
  }
  ChatMsgListEx.clear();
  ChatMsgList3.clear();
  ChatUserInfoList.clear();
  ChatMsgList.clear();
  m_UserName.clear();
  {
    std::lock_guard<std::mutex> lock(m_IdentityLock);
    m_EventID.clear();
    m_Account.clear();
    m_LocalAddress.clear();
  }
  m_JoinToken.clear();
  m_JoinText.clear();
  m_ServerToken.clear();
  m_uClientFlags = 0;
  m_DeviceFlags = 0;
  m_uWebcamValue = m_uDesktopValue = m_uMicrophoneValue = 0;
  m_nVideoDownloadCount = m_nAudioDownloadCount = 0;
  m_nPort = 0;
  m_nReceiveValue = 0;
  m_DeviceInformation.clear();
  m_FirstStream.clear();
  m_SecondStream.clear();
  m_URL.clear();
  m_Host.clear();
  m_Path.clear();
  m_bReportConnect = true;
  SetProxyInfo(nullptr, 0, nullptr, nullptr);
}

bool CWebSocketHandler::SendJoinEvent(bool prejoin) {
  {
    std::lock_guard<std::mutex> lock(m_SendLock);
    unsigned address = 0;
    if (m_pSession && m_pSession->GetLocalInfo(&address, nullptr)) {
      char text[INET_ADDRSTRLEN] = {};
      in_addr in{};
      in.s_addr = address;
      inet_ntop(AF_INET, &in, text, sizeof(text));
      std::lock_guard<std::mutex> identity(m_IdentityLock);
      m_LocalAddress = text;
    }
  }
  const size_t size = (prejoin ? 148 : 169) + m_EventID.size() + m_JoinToken.size() + m_Account.size() +
                      m_UserName.size() + m_JoinText.size() + m_FirstStream.size() + m_SecondStream.size() +
                      m_DeviceInformation.size() + m_UserInfo.size();
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("SendJoinEvent new failed.\n");
    return false;
  }
  _WrapJoin(&message, prejoin);
  return SendBuilt(message, "Send join failed.\n");
}

void CWebSocketHandler::_WrapJoin(SignalMessage* message, bool prejoin) {
  printlogger("Send Join, DOVRA_VERSION = %d.\n", DOVRA_VERSION);
  SignalMessage& m = *message;
  m.Int(prejoin ? C_M_PreJoin : C_M_Join);
  m.Int(DOVRA_VERSION);
  m.String(m_EventID);
  m.String(m_JoinToken);
  m.String(m_Account);
  m.String(m_UserName);
  if (!prejoin) {
    m.Int(m_nVideoDownloadCount);
    m.Int(m_nAudioDownloadCount);
  }
  m.Int(static_cast<int32_t>(m_uClientFlags));
  m.String(m_JoinText);
  m.String(m_FirstStream);
  if (!prejoin) {
    m.Byte(m_DeviceFlags);
    m.Int(static_cast<int32_t>(m_uWebcamValue));
    m.Int(static_cast<int32_t>(m_uDesktopValue));
    m.Int(static_cast<int32_t>(m_uMicrophoneValue));
  }
  m.String(m_SecondStream);
  m.Int(m_nEventType);
  m.String(m_DeviceInformation);
  m.String(m_KeyBlock, sizeof(m_KeyBlock));
  m.Int(static_cast<int32_t>(m_uCompanyID));
  m.String(m_UserInfo);
}

bool CWebSocketHandler::SendBuilt(SignalMessage& message, const char* failure) {
  if (message.complete() && _SendMessagetoServer(message.data(), message.size())) return true;
  if (failure) printlogger("%s", failure);
  return false;
}
