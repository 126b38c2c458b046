// The phone-line client, as the session owns it. Its network work is not
// part of this library yet: every operation logs that it is unavailable and
// fails. The diagnostics object lives in dovra/protocols/utility.h.
#ifndef DOVRA_SESSION_COMPONENTS_PENDING_H_
#define DOVRA_SESSION_COMPONENTS_PENDING_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/protocols/utility.h"

// Phone-line messages: the Q server's invite answer and the client's own
// connection events.
enum VXQMessages : int {
  Q_LinkClosed = -3,
  Q_ConnectFailed = -2,
  Q_Connected = -1,
  Q_C_InviteAck = 18,
};

typedef void (*QMessageCallback)(VXQMessages type, void* payload, unsigned long length);

class PhoneLineHandler {
 public:
  virtual ~PhoneLineHandler() {}
  virtual bool InitialConnection(uint16_t port);
  virtual bool setInfo(const char* first, const char* q_server_host, const char* second, int number, const char* third,
                       const char* fourth, const char* server_url, const char* join_token, const char* event_id);
  virtual void CloseLink(bool reset);
  virtual bool sendInvite();
  virtual bool sendCancel();
  virtual bool sendDTMF(int tone);
  virtual bool SetProxyInfo(const char* host, unsigned port, const char* user, const char* password);
  bool SetMessageCallback(QMessageCallback callback);
};

#endif  // DOVRA_SESSION_COMPONENTS_PENDING_H_
