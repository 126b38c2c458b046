// PhoneLineHandler: the client of the Q server, which calls a telephone
// line into the meeting. It holds the invitation, connects over the packet
// socket, sends the invite, cancel and dial tones, and reports the server's
// answer and its own connection events through one callback.
#ifndef DOVRA_PROTOCOLS_PHONE_LINE_HANDLER_H_
#define DOVRA_PROTOCOLS_PHONE_LINE_HANDLER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "dovra/protocols/proxy_setting.h"
#include "zorvik/net/base_net.h"

// Phone-line messages: the packet types of the Q server and the client's
// own connection events (negative).
enum VXQMessages : int {
  Q_LinkClosed = -3,
  Q_ConnectFailed = -2,
  Q_Connected = -1,
  C_Q_Invite = 17,
  Q_C_InviteAck = 18,
  C_Q_Cancel = 19,
  C_Q_DTMF = 20,
};

typedef void (*QMessageCallback)(VXQMessages type, void* payload, unsigned long length);

class PhoneLineHandler : public dovra::net::ISocketDumpoConnectionCallback {
 public:
  PhoneLineHandler();
  PhoneLineHandler(const PhoneLineHandler&) = delete;
  PhoneLineHandler& operator=(const PhoneLineHandler&) = delete;

  // Called on the transport's connection thread.
  void OnServerConnected(bool ok, void** ppTracker, dovra::net::INetSend* link) override;
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, dovra::net::INetSend* link) override;
  void OnNetClosed(void* tracker) override;

  virtual ~PhoneLineHandler();
  virtual bool InitialConnection(uint16_t port);
  // Every text must be non-null.
  virtual bool setInfo(const char* first, const char* q_server_host, const char* second, int number, const char* third,
                       const char* fourth, const char* server_url, const char* join_token, const char* event_id);
  virtual void CloseLink(bool reset);
  virtual bool sendInvite();
  virtual bool sendCancel();
  virtual bool sendDTMF(int tone);
  virtual bool SetProxyInfo(const char* host, unsigned port, const char* user, const char* password);

  bool SetMessageCallback(QMessageCallback callback);
  void _ClientMsgDispatch(const unsigned char* data, unsigned size);
  void _ReceiveInviteAck(const unsigned char* data, unsigned size);
  // True only when the session took every byte.
  bool _SendMessagetoServer(const unsigned char* data, unsigned size);

 private:
  void Report(VXQMessages type, void* payload, unsigned long length);
  void ReportClosed();
  bool SendValue(VXQMessages type, int32_t value, const char* success, const char* failure);

  std::atomic<QMessageCallback> m_pCallback{nullptr};
  dovra::net::IBaseNet* m_pTransport = nullptr;
  dovra::net::INetSend* m_pSession = nullptr;
  std::atomic<bool> m_bLinkClosed{true};
  std::atomic<bool> m_bReportConnect{false};
  std::mutex m_SendLock;
  std::mutex m_TransportLock;
  // Guards the invitation texts: set by the caller, read by the sender.
  std::mutex m_InfoLock;
  std::string m_FirstText;
  std::string m_QServerHost;
  std::string m_SecondText;
  int32_t m_nInviteNumber = 0;
  std::string m_ThirdText;
  std::string m_FourthText;
  std::string m_ServerUrl;
  std::string m_JoinToken;
  std::string m_EventId;
  ProxySetting m_Proxy;
};

#endif  // DOVRA_PROTOCOLS_PHONE_LINE_HANDLER_H_
