// Utility: the network-diagnostics object. It measures upload, download,
// jitter and a payload check against test servers, runs the tests the M
// server asks for, keeps a plain-text report, uploads it and sends client
// notifications.
#ifndef DOVRA_PROTOCOLS_UTILITY_H_
#define DOVRA_PROTOCOLS_UTILITY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/api/dovra_utility.h"

class CSServerHealthTest;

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

namespace dovra {

// A service URL split into host, port and path. False (nothing taken) for a
// text of at most 2 characters or without "://". `has_path` tells whether
// the URL named a path; without one the caller keeps its earlier path.
struct ServiceUrl {
  std::string host;
  uint32_t port = 443;
  std::string path;
  bool has_path = false;
};
bool ParseServiceUrl(const std::string& url, ServiceUrl* out);

// A header value may not end the header line early.
bool IsHeaderSafe(const std::string& value);

// Mean (truncating) into *mean and the sample standard deviation; 0 and
// *mean untouched for fewer than two samples.
float StandardDeviationCalculator(const std::vector<int32_t>& samples, int32_t* mean);

// Polls every 10 ms, at most `polls` times, while `alive` holds.
void PollWhile(int polls, const std::function<bool()>& alive);

}  // namespace dovra

class Utility : public IDovraUtility {
 public:
  Utility();
  ~Utility() override;

  Utility(const Utility&) = delete;
  Utility& operator=(const Utility&) = delete;

  void SetDovraUtilityCallback(DovraUtilityCallback callback, void* context) override;
  void SetDovraLogger(void* sink) override;
  void NetSpeedTestCommandFromServer(const char* command) override;
  bool StartUploadNetSpeedTest(NetSpeedTestTarget target) override;
  bool StartDownloadNetSpeedTest(NetSpeedTestTarget target) override;

  void SetIPQueryPath(const std::string& url);
  void SetLogUploadPath(const std::string& url);
  bool StartUploadSpeedTest(const std::string& address);
  bool StartDownloadSpeedTest(const std::string& address);

  bool StartServerTest(const char* command);
  bool StartServerTest2(std::vector<std::vector<std::string>> servers, unsigned char options);
  bool StartServerTest3(std::vector<std::vector<std::string>> servers);
  // Whether the notification was sent.
  bool SendClientNotify(const char* server_url, const char* event_id, int client_id, const char* text);

  // Port of the speed, jitter and payload servers and of the client
  // notification (443 unless changed).
  void SetTestServerPort(uint32_t port) { m_nTestPort = port; }
  void SetNotifyPort(uint32_t port) { m_nNotifyPort = port; }
  // Host of the management service for notifications without a signalling
  // URL; empty (the default) sends none.
  void SetManagementHost(const std::string& host);

  void UploadSpeedTestBody(const std::string& address, bool with_jitter, bool server_requested);
  void DownloadSpeedTestBody(const std::string& address, bool with_jitter, bool server_requested);
  void JitterTestBody(const std::string& address);
  void SpeedTestBody(const std::string& address);

  std::string TestReport();
  NetWorkQualityInfo QualityInfo();
  NetWorkQualityInfo3 QualityInfo3();
  bool ServerTestIdle() const { return m_bServerTestIdle; }
  bool SendLogSwitch() const { return m_bSendLog; }
  std::list<std::string> AddressList();

  double GetCurrentCPUusage() { return 0; }
  int64_t GetVitualMemorySize() { return 0; }

  // The options object's text; applies the identity object. *unsafe is set
  // when the identity carries a header value with CR or LF (then nothing of
  // it is taken).
  std::string _ParseNetTestCommand(const char* command, bool* unsafe = nullptr);

 private:
  struct Service {
    std::string host;
    uint32_t port = 443;
    std::string path;
  };

  std::list<std::string> _GetTargetIPFromDashBoard(const char* request, uint32_t length);
  void _AppendTestResult(const std::string& text);
  void _SendTestResult();
  void _GenerateHttplogPart(const std::string& report);
  void _Notify(UtilityMessageType type, void* a = nullptr, void* b = nullptr, void* c = nullptr);
  bool _HasCallback();
  bool _StartUserTest(const std::string& address, bool upload);
  bool _StartRegionTest(NetSpeedTestTarget target, bool upload);
  void _SetService(const std::string& url, Service* service);
  void _RunChosenTests(const std::string& address);
  void _EndRun(const char* finished_line);
  // Under the lock. The groups of the running tests share one budget of
  // probed addresses (each costs a thread and a connection); false, and
  // nothing started, once it is spent.
  bool _AddHealthTest(const std::vector<std::string>& server);
  // Logs the groups a request named past the budget, when there were any.
  void _LogDroppedGroups(size_t dropped, size_t named);
  void _ReleaseHealthTests();
  void _JoinFinished(std::thread* thread);

  void UploadWorkerThread();
  void DownloadWorkerThread();
  void ServerTestWorkerThread();
  bool _StartServerTest23(std::vector<std::vector<std::string>> servers, unsigned char options, bool third);
  void ServerTestWorkerThread23(bool third);

  std::thread m_uploadThread;
  std::thread m_downloadThread;
  std::thread m_serverTestThread;
  std::mutex m_lock;  // strings, lists, the callback and the quality records
  DovraUtilityCallback m_callback = nullptr;
  void* m_callbackContext = nullptr;
  std::string m_strTestServer;
  std::string m_strJoinToken;
  std::string m_strEventId;
  int32_t m_nUserId = 0;
  std::atomic<bool> m_bStopUpload{false}, m_bStopDownload{false}, m_bStopAll{false};
  std::atomic<bool> m_bUploadIdle{true}, m_bDownloadIdle{true}, m_bServerTestIdle{true};
  std::atomic<bool> m_bTestUpload{false}, m_bTestDownload{false}, m_bTestJitter{false};
  std::atomic<bool> m_bSendLog{true};
  std::list<std::string> m_addresses;
  std::string m_strReport;
  std::string m_strUploadBody;
  Service m_lookup;
  Service m_log;
  std::string m_strManagementHost;
  NetWorkQualityInfo m_info;
  NetWorkQualityInfo3 m_info3;
  std::list<CSServerHealthTest*> m_healthTests;
  size_t m_nHealthProbes = 0;  // addresses the tests above probe, under m_lock
  std::vector<std::thread> m_threadsToJoin;
  std::atomic<uint32_t> m_nTestPort{443};
  std::atomic<uint32_t> m_nNotifyPort{443};
  std::atomic<bool> m_bProxyBypassLogged{false};
};

#endif  // DOVRA_PROTOCOLS_UTILITY_H_
