// The diagnostics object and the phone-line client, as the session owns
// them. Their network work is not part of this library yet: every operation
// logs that it is unavailable and fails.
#ifndef DOVRA_SESSION_COMPONENTS_PENDING_H_
#define DOVRA_SESSION_COMPONENTS_PENDING_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/session/api/dovra_utility.h"

// One server's results of a server-requested network test (message 8).
struct NetWorkQualityInfo {
  std::string server;
  int32_t jitter_average = 0;
  int32_t jitter_deviation = 0;
  int32_t upload_average = 0;
  int32_t upload_deviation = 0;
  int32_t download_average = 0;
  int32_t download_deviation = 0;
};

// One server's payload test of a third-generation run (message 9).
struct NetWorkQualityInfo3 {
  int32_t status = 0;
  std::string server;
  std::string address;
  uint32_t parsed_size = 0;
  std::vector<unsigned char> payload;
};

class Utility : public IDovraUtility {
 public:
  void SetDovraUtilityCallback(DovraUtilityCallback callback, void* context) override;
  void SetDovraLogger(void* sink) override;
  void NetSpeedTestCommandFromServer(const char* command) override;
  bool StartUploadNetSpeedTest(NetSpeedTestTarget target) override;
  bool StartDownloadNetSpeedTest(NetSpeedTestTarget target) override;
  bool SendClientNotify(const char* server_url, const char* event_id, int client_id, const char* text);
  // The server's addresses for the IP query and the log upload, kept for
  // the tests that use them.
  void SetIPQueryPath(const std::string& path);
  void SetLogUploadPath(const std::string& path);

 private:
  std::mutex m_mtxPaths;
  std::string m_strIPQueryPath;
  std::string m_strLogUploadPath;
};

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
