// The diagnostics object's server-requested runs, the report upload and the
// client notification.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "dovra/protocols/address_lookup.h"
#include "dovra/protocols/base_net_wrapper.h"
#include "dovra/protocols/sserver_health_test.h"
#include "dovra/protocols/utility.h"
#include "dovra/session/log_output.h"
#include "vx_utility/thread.h"

namespace {

constexpr char kBoundary[] = "----WebKitFormBoundaryaNCda4mb29aXqMmP";

bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

bool AllSafe(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values) {
    if (!dovra::IsHeaderSafe(*value)) return false;
  }
  return true;
}

}  // namespace

std::string Utility::_ParseNetTestCommand(const char* command, bool* unsafe) {
  if (unsafe) *unsafe = false;
  const std::string text = command ? command : "";
  const size_t seam = text.find("}{");
  const std::string options = seam == std::string::npos ? text : text.substr(0, seam + 1);
  if (seam == std::string::npos) return options;
  const std::string identity = text.substr(seam + 1);
  Json::Value opts, id;
  if (!ParseJson(options, &opts) || !ParseJson(identity, &id) || !opts.isObject() || !id.isObject()) {
    return options;
  }
  std::string join_token, event_id, query_ip, send_log;
  bool has_token = false, has_query = false, has_log = false;
  int32_t user_id = 0;
  const Json::Value& user = id["user_id"];
  if (user.isInt()) user_id = user.asInt();
  const Json::Value& token = id["join_token"];
  if (token.isString()) {
    join_token = token.asString();
    has_token = true;
  }
  const Json::Value& event = id["event_id"];
  if (event.isString()) event_id = event.asString();
  const Json::Value& query = id["query_ip"];
  if (query.isString()) {
    query_ip = query.asString();
    has_query = true;
  }
  const Json::Value& log = id["send_log"];
  if (log.isString()) {
    send_log = log.asString();
    has_log = true;
  }
  if (!AllSafe({&join_token, &event_id, &query_ip, &send_log})) {
    printlogger("Utility: server test command refused, a header value holds CR or LF.\n");
    if (unsafe) *unsafe = true;
    return options;
  }
  const Json::Value& list = opts["option"];
  if (list.isArray()) {
    for (const Json::Value& item : list) {
      if (!item.isInt()) continue;
      switch (item.asInt()) {
        case 1: m_bTestDownload = true; break;
        case 2: m_bTestUpload = true; break;
        case 3: m_bTestJitter = true; break;
        case 4: m_bSendLog = false; break;
        default: break;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nUserId = user_id;
    if (has_token) m_strJoinToken = join_token;
    m_strEventId = event_id;
  }
  if (has_query) SetIPQueryPath(query_ip);
  if (has_log) SetLogUploadPath(send_log);
  return options;
}

bool Utility::StartServerTest(const char* command) {
  bool unsafe = false;
  const std::string options = _ParseNetTestCommand(command, &unsafe);
  if (unsafe) return false;
  const bool idle = m_bServerTestIdle;
  std::string request;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!AllSafe({&m_lookup.path, &m_lookup.host, &options})) {
      printlogger("Utility: lookup request dropped, a header value holds CR or LF.\n");
      return false;
    }
    if (idle) {
      m_strReport.clear();
      m_strUploadBody.clear();
    }
    request = "GET " + m_lookup.path + " HTTP/1.1\r\nHOST: " + m_lookup.host + "\r\ncommand: " + options + "\r\n\r\n";
  }
  if (request.size() >= 1024) {
    printlogger("Server test get IP failed.\n");
    return false;
  }
  const std::list<std::string> found = _GetTargetIPFromDashBoard(request.data(), static_cast<uint32_t>(request.size()));
  if (found.empty()) {
    printlogger("Server test get IP failed.\n");
    return false;
  }
  if (idle) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_addresses = found;
    }
    if (m_serverTestThread.joinable()) m_serverTestThread.join();
    m_bServerTestIdle = false;
    try {
      m_serverTestThread = std::thread(&Utility::ServerTestWorkerThread, this);
    } catch (const std::system_error&) {
      m_bServerTestIdle = true;
      printlogger("StartServerTest worker thread create failed.\n");
      return false;
    }
    return true;
  }
  printlogger("Utility::StartServerTest thread running, update ip list.\n");
  std::lock_guard<std::mutex> lock(m_lock);
  for (const std::string& address : found) {
    if (std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end()) continue;
    m_addresses.push_back(address);
    printlogger("update %s.\n", address.c_str());
  }
  return true;
}

void Utility::_RunChosenTests(const std::string& address) {
  const bool jitter = m_bTestJitter, upload = m_bTestUpload, download = m_bTestDownload;
  if (jitter && !upload && !download) {
    JitterTestBody(address);
  } else if (upload && download) {
    UploadSpeedTestBody(address, false, true);
    DownloadSpeedTestBody(address, jitter, true);
  } else if (upload) {
    UploadSpeedTestBody(address, jitter, true);
  } else {
    DownloadSpeedTestBody(address, jitter, true);
  }
}

void Utility::ServerTestWorkerThread() {
  printlogger("ServerTestWorkerThread created.\n");
  while (!m_bStopAll) {
    std::string address;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_addresses.empty()) break;
      address = m_addresses.front();
    }
    printlogger("ServerTestWorkerThread to test IP: %s.\n", address.c_str());
    _AppendTestResult("IP: " + address);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_info = NetWorkQualityInfo();
      m_info.server = address;
    }
    _RunChosenTests(address);
    NetWorkQualityInfo info;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (!m_addresses.empty()) m_addresses.pop_front();
      info = m_info;
    }
    _Notify(NetWorkQualityReport, &info);
  }
  _EndRun("ServerTestWorkerThread work finished, workerThread ready to exit.\n");
}

void Utility::_EndRun(const char* finished_line) {
  m_bTestUpload = false;
  m_bTestDownload = false;
  m_bTestJitter = false;
  if (!m_bStopAll) {
    if (m_bSendLog) _SendTestResult();
    bool finished = true;
    _Notify(ServerNetTestReqFinished, &finished);
  }
  printlogger("%s", finished_line);
  m_bServerTestIdle = true;
}

void Utility::_JoinFinished(std::thread* thread) {
  if (thread->joinable()) m_threadsToJoin.push_back(std::move(*thread));
}

bool Utility::_AddHealthTest(const std::vector<std::string>& server) {
  const size_t budget = CSServerHealthTest::kDefaultMaxAddresses;
  if (m_nHealthProbes >= budget) return false;
  const size_t left = budget - m_nHealthProbes;
  CSServerHealthTest* test = CreateSServerHealthTestInst(server, left);
  if (!test) return true;
  test->startTest();
  m_healthTests.push_back(test);
  m_addresses.push_back(server.back());
  m_nHealthProbes += test->probedCount();
  return true;
}

void Utility::_LogDroppedGroups(size_t dropped, size_t named) {
  if (!dropped) return;
  printlogger("Utility::StartServerTest: %d of %d server groups dropped past the cap of %d addresses\n",
              static_cast<int>(dropped), static_cast<int>(named),
              static_cast<int>(CSServerHealthTest::kDefaultMaxAddresses));
}

void Utility::_ReleaseHealthTests() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (CSServerHealthTest* test : m_healthTests) {
    std::thread releaser;
    if (test->releaseInstance(&releaser)) _JoinFinished(&releaser);
    delete test;
  }
  m_healthTests.clear();
  m_nHealthProbes = 0;
}

bool Utility::StartServerTest2(std::vector<std::vector<std::string>> servers, unsigned char options) {
  return _StartServerTest23(std::move(servers), options, false);
}

bool Utility::StartServerTest3(std::vector<std::vector<std::string>> servers) {
  return _StartServerTest23(std::move(servers), 0, true);
}

bool Utility::_StartServerTest23(std::vector<std::vector<std::string>> servers, unsigned char options, bool third) {
  if (!m_bServerTestIdle) {
    printlogger(third ? "Utility::StartServerTest3 thread running, update ip list.\n"
                      : "Utility::StartServerTest2 thread running, update ip list.\n");
    size_t dropped = 0;
    for (const auto& server : servers) {
      if (server.empty()) continue;
      std::lock_guard<std::mutex> lock(m_lock);
      if (std::find(m_addresses.begin(), m_addresses.end(), server.back()) != m_addresses.end()) continue;
      if (!_AddHealthTest(server)) ++dropped;
    }
    _LogDroppedGroups(dropped, servers.size());
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strReport.clear();
    m_strUploadBody.clear();
    m_addresses.clear();
  }
  _ReleaseHealthTests();
  if (!third) {
    m_bTestDownload = (options & 1) != 0;
    m_bTestUpload = (options & 2) != 0;
    m_bTestJitter = (options & 4) != 0;
    m_bSendLog = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t dropped = 0;
    for (const auto& server : servers) {
      if (!server.empty() && !_AddHealthTest(server)) ++dropped;
    }
    _LogDroppedGroups(dropped, servers.size());
    if (m_addresses.empty()) {
      printlogger("No input ip.\n");
      return false;
    }
  }
  if (m_serverTestThread.joinable()) m_serverTestThread.join();
  m_bServerTestIdle = false;
  try {
    m_serverTestThread = std::thread(&Utility::ServerTestWorkerThread23, this, third);
  } catch (const std::system_error&) {
    m_bServerTestIdle = true;
    printlogger(third ? "StartServerTest3 worker thread create failed.\n"
                      : "StartServerTest2 worker thread create failed.\n");
    return false;
  }
  return true;
}

void Utility::ServerTestWorkerThread23(bool third) {
  printlogger(third ? "ServerTestWorkerThread3 created.\n" : "ServerTestWorkerThread2 created.\n");
  while (!m_bStopAll) {
    std::string chosen, named;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_healthTests.empty()) break;
      CSServerHealthTest* test = m_healthTests.front();
      if (!test->getResult(chosen)) {
        lock.unlock();
        vx_utility::Thread::Sleep(1);
        continue;
      }
      test->getNamedIP(named);
      if (chosen.empty()) chosen = named;
      m_healthTests.pop_front();
      m_nHealthProbes -= test->probedCount();
      std::thread releaser;
      if (test->releaseInstance(&releaser)) _JoinFinished(&releaser);
      delete test;
    }
    printlogger(third ? "ServerTestWorkerThread3 to test IP: %s for Server: %s .\n"
                      : "ServerTestWorkerThread2 to test IP: %s for Server: %s .\n",
                chosen.c_str(), named.c_str());
    _AppendTestResult("IP: " + named);
    if (third) {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_info3.server = named;
        m_info3.address = chosen;
      }
      SpeedTestBody(named);
      NetWorkQualityInfo3 info3;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find(m_addresses.begin(), m_addresses.end(), named);
        if (it != m_addresses.end()) m_addresses.erase(it);
        info3 = m_info3;
      }
      _Notify(NetWorkQualityReport3, &info3);
    } else {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_info = NetWorkQualityInfo();
        m_info.server = named;
      }
      _RunChosenTests(chosen);
      NetWorkQualityInfo info;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_addresses.remove(named);
        info = m_info;
      }
      _Notify(NetWorkQualityReport, &info);
    }
  }
  _EndRun(third ? "ServerTestWorkerThread3 work finished, workerThread ready to exit.\n"
                : "ServerTestWorkerThread2 work finished, workerThread ready to exit.\n");
}

void Utility::_GenerateHttplogPart(const std::string& report) {
  std::string part;
  part += std::string("--") + kBoundary + "\r\n";
  {
    std::lock_guard<std::mutex> lock(m_lock);
    part += "Content-Disposition: form-data; name=\"files\"; filename=\"NetSpeedTest_" + m_strEventId + "_" +
            std::to_string(m_nUserId) + ".log\"\r\n";
  }
  part += "Content-Type: application/octet-stream\r\n";
  part += "Content-Length: " + std::to_string(report.size()) + "\r\n\r\n";
  part += report;
  part += std::string("--") + kBoundary + "--\r\n";
  std::lock_guard<std::mutex> lock(m_lock);
  m_strUploadBody += part;
}

void Utility::_SendTestResult() {
  Service log;
  std::string event_id, token, report;
  int32_t user_id;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    log = m_log;
    event_id = m_strEventId;
    token = m_strJoinToken;
    user_id = m_nUserId;
    report = m_strReport;
  }
  if (log.path.empty() || log.host.empty()) return;
  if (!AllSafe({&log.path, &log.host, &event_id, &token})) {
    printlogger("Utility: report upload dropped, a header value holds CR or LF.\n");
    return;
  }
  const std::string address = _hostNametoIP(log.host);
  if (address.empty()) return;
  bool connected = false;
  BaseNetWrapper wrapper("SendLog", address, log.port, true, &connected, &m_bStopAll, log.host);
  if (!connected) return;
  _GenerateHttplogPart(report);
  std::string body;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    body = m_strUploadBody;
  }
  const std::string filename = "NetSpeedTest_" + event_id + "_" + std::to_string(user_id) + ".log";
  std::string request = "POST " + log.path + " HTTP/1.1\r\nHOST: " + log.host + "\r\nevent_id: " + event_id +
                        "\r\njoin_token: " + token + "\r\nfilename: " + filename +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary + "\r\n\r\n" + body + "\r\n";
  // Sent whole at any length.
  const int32_t sent = wrapper.Send(reinterpret_cast<const unsigned char*>(request.data()),
                                    static_cast<uint32_t>(request.size()));
  if (sent != static_cast<int32_t>(request.size())) {
    printlogger("Utility: report upload sent %d of %d bytes.\n", sent, static_cast<int>(request.size()));
  }
  dovra::PollWhile(1000, [&] { return wrapper.IsSenderAlive() && !wrapper.Got200() && !m_bStopAll; });
}

bool Utility::SendClientNotify(const char* server_url, const char* event_id, int client_id, const char* text) {
  const std::string message = text ? text : "";
  if (message.empty()) return false;
  const std::string url = server_url ? server_url : "";
  const std::string event = event_id ? event_id : "";
  std::string host, path;
  if (!url.empty()) {
    path = "/VXM-Mserver-BKC/ClientNotify";
    const size_t scheme = url.find("://");
    host = scheme == std::string::npos ? url : url.substr(scheme + 3);
    host = host.substr(0, host.find_first_of(":/"));
  } else {
    path = "/ManagementCenter/ClientNotify";
    std::lock_guard<std::mutex> lock(m_lock);
    host = m_strManagementHost;
  }
  if (host.empty()) {
    printlogger("Utility::SendClientNotify no host, nothing sent.\n");
    return false;
  }
  if (!AllSafe({&host, &event, &message})) {
    printlogger("Utility::SendClientNotify dropped, a header value holds CR or LF.\n");
    return false;
  }
  const std::string address = _hostNametoIP(host);
  if (address.empty()) return false;
  bool connected = false;
  BaseNetWrapper wrapper("ClientMsg", address, m_nNotifyPort, true, &connected, &m_bStopAll, host);
  if (!connected) return false;
  const std::string request = "POST " + path + " HTTP/1.1\r\nHOST: " + host + "\r\nevent_id: " + event +
                              "\r\nuser_id: " + std::to_string(client_id) + "\r\nmsg: " + message + "\r\n\r\n";
  const int32_t sent = wrapper.Send(reinterpret_cast<const unsigned char*>(request.data()),
                                    static_cast<uint32_t>(request.size()));
  dovra::PollWhile(100, [&] { return wrapper.IsSenderAlive() && !wrapper.Got200(); });
  return sent == static_cast<int32_t>(request.size());
}
