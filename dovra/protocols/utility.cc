#include "dovra/protocols/utility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "dovra/protocols/address_lookup.h"
#include "dovra/protocols/base_net_wrapper.h"
#include "dovra/protocols/sserver_health_test.h"
#include "dovra/session/log_output.h"
#include "vx_utility/thread.h"

namespace {

constexpr char kUploadRequest[] = "POST /uspeed.bin HTTP/1.1\r\n\r\n";
// The upload rate counts bytes handed to the socket, so its send buffer is
// held at the usual fixed 128 KiB; Linux books twice the size asked for.
// Left to autotuning it grows to megabytes and the rate reads 25 % high.
constexpr uint32_t kUploadSendBuffer = 64 * 1024;
constexpr char kDownloadRequest[] = "GET /dspeed.bin HTTP/1.1\r\n\r\n";
constexpr char kJitterRequest[] = "GET /jspeed.bin HTTP/1.1\r\n\r\n";
constexpr char kPayloadRequest[] = "GET /speed_test.bin HTTP/1.1\r\n\r\n";

// Each request goes out with its terminating zero byte.
int32_t SendText(BaseNetWrapper* link, const char* text) {
  return link->Send(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(std::strlen(text) + 1));
}

const char* RegionCode(NetSpeedTestTarget target) {
  switch (target) {
    case Test_TW: return "TW";
    case Test_JP: return "JP";
    case Test_USW: return "USW";
    case Test_EU: return "EU";
    default: return nullptr;
  }
}

}  // namespace

namespace dovra {

bool ParseServiceUrl(const std::string& url, ServiceUrl* out) {
  if (url.size() <= 2) return false;
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string host = url.substr(scheme + 3);
  const size_t slash = host.find('/');
  out->has_path = slash != std::string::npos;
  if (out->has_path) {
    out->path = host.substr(slash);
    host.resize(slash);
  }
  out->port = 443;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = host.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const unsigned long port = std::stoul(digits);
    if (port == 0 || port > 65535) return false;
    out->port = static_cast<uint32_t>(port);
    host.resize(colon);
  }
  out->host = host;
  return true;
}

void PollWhile(int polls, const std::function<bool()>& alive) {
  for (int i = 0; i < polls && alive(); ++i) vx_utility::Thread::Sleep(10);
}

bool IsHeaderSafe(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

float StandardDeviationCalculator(const std::vector<int32_t>& samples, int32_t* mean) {
  const size_t n = samples.size();
  if (n < 2) return 0;
  uint32_t sum = 0;  // 32-bit wrap as the samples are added
  for (int32_t x : samples) sum += static_cast<uint32_t>(x);
  const int32_t average = static_cast<int32_t>(sum) / static_cast<int32_t>(n);
  if (mean) *mean = average;
  // 64 bits: squared deviations of throughput samples pass 2^31 quickly.
  int64_t accumulator = 0;
  for (int32_t x : samples) {
    const double d = static_cast<double>(x) - static_cast<double>(average);
    accumulator = static_cast<int64_t>(static_cast<double>(accumulator) + d * d);
  }
  return std::sqrt(static_cast<float>(static_cast<double>(accumulator) / static_cast<double>(n - 1)));
}

}  // namespace dovra

Utility::Utility() = default;

Utility::~Utility() {
  m_bStopUpload = true;
  m_bStopDownload = true;
  m_bStopAll = true;
  _ReleaseHealthTests();
  for (std::thread* thread : {&m_uploadThread, &m_downloadThread, &m_serverTestThread}) {
    if (thread->joinable()) thread->join();
  }
  std::vector<std::thread> joins;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    joins.swap(m_threadsToJoin);
  }
  for (std::thread& thread : joins) {
    if (thread.joinable()) thread.join();
  }
  printlogger("~Utility ->.\n");
}

void Utility::SetDovraUtilityCallback(DovraUtilityCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_callback = callback;
  m_callbackContext = context;
}

void Utility::SetDovraLogger(void* sink) { DbgSetLogSink(sink); }

bool Utility::_HasCallback() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_callback != nullptr;
}

void Utility::_Notify(UtilityMessageType type, void* a, void* b, void* c) {
  DovraUtilityCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    callback = m_callback;
    context = m_callbackContext;
  }
  if (callback) callback(context, type, a, b, c, nullptr);
}

void Utility::NetSpeedTestCommandFromServer(const char* command) {
  if (StartServerTest(command)) return;
  bool started = false;
  _Notify(ServerNetTestReqFinished, &started);
}

void Utility::_SetService(const std::string& url, Service* service) {
  dovra::ServiceUrl parsed;
  if (!dovra::ParseServiceUrl(url, &parsed)) return;
  std::lock_guard<std::mutex> lock(m_lock);
  service->host = parsed.host;
  service->port = parsed.port;
  if (parsed.has_path) service->path = parsed.path;
}

void Utility::SetIPQueryPath(const std::string& url) { _SetService(url, &m_lookup); }
void Utility::SetLogUploadPath(const std::string& url) { _SetService(url, &m_log); }

void Utility::SetManagementHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strManagementHost = host;
}

std::string Utility::TestReport() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_strReport;
}

NetWorkQualityInfo Utility::QualityInfo() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_info;
}

NetWorkQualityInfo3 Utility::QualityInfo3() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_info3;
}

std::list<std::string> Utility::AddressList() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_addresses;
}

void Utility::_AppendTestResult(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_strReport += text;
  m_strReport += "\r\n";
}

std::list<std::string> Utility::_GetTargetIPFromDashBoard(const char* request, uint32_t length) {
  std::list<std::string> addresses;
  Service lookup;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    lookup = m_lookup;
  }
  const std::string address = _hostNametoIP(lookup.host);
  if (address.empty()) return addresses;
  if (!m_bProxyBypassLogged.exchange(true)) printlogger("Utility: diagnostics connections bypass the proxy.\n");
  bool connected = false;
  BaseNetWrapper wrapper("GetURL", address, lookup.port, true, &connected, &m_bStopAll, lookup.host);
  if (connected) {
    wrapper.Send(reinterpret_cast<const unsigned char*>(request), length);
    dovra::PollWhile(500, [&] { return !wrapper.ListDone() && wrapper.IsSenderAlive() && !m_bStopAll; });
    wrapper.GetIPList(&addresses);
  }
  return addresses;
}

bool Utility::_StartRegionTest(NetSpeedTestTarget target, bool upload) {
  std::string request;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_lookup.path.empty() || m_lookup.host.empty()) return false;
    if (!dovra::IsHeaderSafe(m_lookup.path) || !dovra::IsHeaderSafe(m_lookup.host)) {
      printlogger("Utility: lookup request dropped, a header value holds CR or LF.\n");
      return false;
    }
    m_strReport.clear();
    m_strUploadBody.clear();
    request = "GET " + m_lookup.path + " HTTP/1.1\r\nHOST: " + m_lookup.host + "\r\n";
  }
  request += "command: {\"action\":\"get_s_addr\",\"target\":[";
  if (const char* code = RegionCode(target)) request += std::string("\"") + code + "\"";
  request += "]}\r\n\r\n";
  if (request.size() >= 1024) return false;
  const std::list<std::string> addresses =
      _GetTargetIPFromDashBoard(request.data(), static_cast<uint32_t>(request.size()));
  const std::string first = addresses.empty() ? std::string() : addresses.front();
  _AppendTestResult("IP: " + first);
  return upload ? StartUploadSpeedTest(first) : StartDownloadSpeedTest(first);
}

bool Utility::StartUploadNetSpeedTest(NetSpeedTestTarget target) { return _StartRegionTest(target, true); }
bool Utility::StartDownloadNetSpeedTest(NetSpeedTestTarget target) { return _StartRegionTest(target, false); }

bool Utility::StartUploadSpeedTest(const std::string& address) { return _StartUserTest(address, true); }
bool Utility::StartDownloadSpeedTest(const std::string& address) { return _StartUserTest(address, false); }

bool Utility::_StartUserTest(const std::string& address, bool upload) {
  std::atomic<bool>& idle = upload ? m_bUploadIdle : m_bDownloadIdle;
  std::atomic<bool>& stop = upload ? m_bStopUpload : m_bStopDownload;
  std::thread& thread = upload ? m_uploadThread : m_downloadThread;
  if (!idle) {
    stop = true;
    while (!idle) vx_utility::Thread::Sleep(1);
    stop = false;
  }
  if (thread.joinable()) thread.join();
  std::string target;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!address.empty()) {
      m_strTestServer = address;
      printlogger(upload ? "Upload test server IP : %s.\n" : "Download test server IP : %s.\n", address.c_str());
    }
    target = m_strTestServer;
  }
  if (target.empty()) {
    printlogger("No server IP.\n");
    return false;
  }
  idle = false;
  try {
    thread = std::thread(upload ? &Utility::UploadWorkerThread : &Utility::DownloadWorkerThread, this);
  } catch (const std::system_error&) {
    idle = true;
    printlogger(upload ? "StartUploadSpeedTest worker thread create failed.\n"
                       : "StartDownloadSpeedTest worker thread create failed.\n");
    return false;
  }
  return true;
}

void Utility::UploadWorkerThread() {
  printlogger("UploadWorkerThread created.\n");
  std::string address;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    address = m_strTestServer;
  }
  UploadSpeedTestBody(address, true, false);
  printlogger("UploadWorkerThread work finished, workerThread ready to exit.\n");
  m_bUploadIdle = true;
}

void Utility::DownloadWorkerThread() {
  printlogger("DownloadWorkerThread created.\n");
  std::string address;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    address = m_strTestServer;
  }
  DownloadSpeedTestBody(address, true, false);
  printlogger("DownloadWorkerThread work finished, workerThread ready to exit.\n");
  m_bDownloadIdle = true;
}

namespace {

struct Summary {
  int32_t average = 0, maximum = 0, minimum = 0;
  float deviation = 0;
};

Summary Summarise(const std::vector<int32_t>& samples) {
  Summary s;
  if (!samples.empty()) {
    s.maximum = *std::max_element(samples.begin(), samples.end());
    s.minimum = *std::min_element(samples.begin(), samples.end());
  }
  s.deviation = dovra::StandardDeviationCalculator(samples, &s.average);
  return s;
}

std::string ResultLine(const char* label, const Summary& s) {
  char line[160];
  std::snprintf(line, sizeof(line), "%s avg: %d, max: %d, min: %d, SD: %f", label, s.average, s.maximum, s.minimum,
                static_cast<double>(s.deviation));
  return line;
}

}  // namespace

void Utility::UploadSpeedTestBody(const std::string& address, bool with_jitter, bool server_requested) {
  if (m_bStopUpload) return;
  const uint32_t port = m_nTestPort;
  bool connected = false, jitter_connected = false;
  auto upload = std::make_unique<BaseNetWrapper>("UploadTest", address, port, false, &connected, &m_bStopUpload);
  std::unique_ptr<BaseNetWrapper> jitter;
  if (with_jitter) {
    jitter = std::make_unique<BaseNetWrapper>("JitterTest", address, port, false, &jitter_connected, &m_bStopUpload);
  }
  if (!connected || (with_jitter && !jitter_connected)) return;
  if (!upload->SetSendBuffer(kUploadSendBuffer)) printlogger("Utility::StartUploadSpeedTest send buffer not bounded.\n");
  unsigned char block[1024];
  std::memset(block, 0x0A, sizeof(block));
  SendText(upload.get(), kUploadRequest);
  if (with_jitter) SendText(jitter.get(), kJitterRequest);
  const bool report = !server_requested && _HasCallback();
  std::vector<int32_t> samples;
  int32_t elapsed = 0, sent = 0, progress = 0;
  while (elapsed <= 10000 && !m_bStopUpload) {
    for (int i = 0; i < 20; ++i) sent += upload->Send(block, sizeof(block));
    vx_utility::Thread::Sleep(20);
    elapsed += 20;
    if (elapsed % 100 == 0) {
      int32_t sample = ((sent / 1024) * 80 / elapsed) * 100;
      samples.push_back(sample);
      progress = elapsed / 100;
      printlogger("Utility::StartUploadSpeedTest send buffer size = %d Kb, sending progress = %d.\n", sample, progress);
      if (report) _Notify(UploadTestProgress, &progress, &sample);
    }
    if (!upload->IsSenderAlive()) break;
  }
  if (progress >= 100) {
    Summary s = Summarise(samples);
    printlogger("Utility::StartUploadSpeedTest avg = %d kbps, max = %d kbps, min = %d kbps, sd = %f.\n", s.average,
                s.maximum, s.minimum, static_cast<double>(s.deviation));
    if (report) {
      _Notify(UploadTestResult, &s.average, &s.maximum, &s.minimum);
    } else {
      _AppendTestResult(ResultLine("Up", s));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_info.upload_average = s.average;
    m_info.upload_deviation = static_cast<int32_t>(s.deviation);
  } else if (report) {
    _Notify(SpeedTestInterrupted);
  } else {
    _AppendTestResult("Upload test interrupted.");
  }
  upload.reset();
  if (!with_jitter) return;
  dovra::PollWhile(1500, [&] { return jitter->IsSenderAlive() && !m_bStopUpload; });
  std::vector<int32_t> jitter_samples;
  jitter->GetJitterData(&jitter_samples);
  int32_t mean = 0;
  const float deviation = dovra::StandardDeviationCalculator(jitter_samples, &mean);
  std::lock_guard<std::mutex> lock(m_lock);
  if (jitter_samples.size() >= 2) m_info.jitter_average = mean;
  m_info.jitter_deviation = static_cast<int32_t>(deviation);
}

void Utility::DownloadSpeedTestBody(const std::string& address, bool with_jitter, bool server_requested) {
  if (m_bStopDownload) return;
  const uint32_t port = m_nTestPort;
  bool connected = false, jitter_connected = false;
  auto download =
      std::make_unique<BaseNetWrapper>("DownloadTest", address, port, false, &connected, &m_bStopDownload);
  std::unique_ptr<BaseNetWrapper> jitter;
  if (with_jitter) {
    jitter =
        std::make_unique<BaseNetWrapper>("JitterTest", address, port, false, &jitter_connected, &m_bStopDownload);
  }
  if (!connected || (with_jitter && !jitter_connected)) return;
  SendText(download.get(), kDownloadRequest);
  if (with_jitter) SendText(jitter.get(), kJitterRequest);
  const bool report = !server_requested && _HasCallback();
  std::vector<int32_t> samples;
  int32_t elapsed = 0, last = 0, progress = 0;
  while (download->IsSenderAlive() && !m_bStopDownload) {
    const int32_t received = static_cast<int32_t>(download->GetDownloadSize());
    int32_t sample = ((received - last) / 1024) * 80;
    samples.push_back(sample);
    progress = elapsed / 100;
    printlogger("Utility::StartDownloadSpeedTest received buffer size = %d Kb, receiving progress = %d.\n", sample,
                progress);
    last = received;
    if (report) _Notify(DownloadTestProgress, &progress, &sample);
    elapsed += 100;
    if (elapsed >= 10100) break;
    vx_utility::Thread::Sleep(100);
  }
  if (progress >= 100) {
    Summary s = Summarise(samples);
    printlogger("Utility::StartDownloadSpeedTest avg = %d kbps, max = %d kbps, min = %d kbps, sd = %f.\n",
                s.average, s.maximum, s.minimum, static_cast<double>(s.deviation));
    if (report) {
      _Notify(DownloadTestResult, &s.average, &s.maximum, &s.minimum);
    } else {
      _AppendTestResult(ResultLine("Down", s));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_info.download_average = s.average;
    m_info.download_deviation = static_cast<int32_t>(s.deviation);
  } else if (report) {
    _Notify(SpeedTestInterrupted);
  } else {
    _AppendTestResult("Download test interrupted.");
  }
  download.reset();
  if (!with_jitter) return;
  dovra::PollWhile(1500, [&] { return jitter->IsSenderAlive() && !m_bStopDownload; });
  std::vector<int32_t> jitter_samples;
  jitter->GetJitterData(&jitter_samples);
  int32_t mean = 0;
  const float deviation = dovra::StandardDeviationCalculator(jitter_samples, &mean);
  std::lock_guard<std::mutex> lock(m_lock);
  if (jitter_samples.size() >= 2) m_info.jitter_average = mean;
  m_info.jitter_deviation = static_cast<int32_t>(deviation);
}

void Utility::JitterTestBody(const std::string& address) {
  if (m_bStopAll) return;
  bool connected = false;
  BaseNetWrapper jitter("JitterTest", address, m_nTestPort, false, &connected, &m_bStopAll);
  if (!connected) return;
  SendText(&jitter, kJitterRequest);
  dovra::PollWhile(2500, [&] { return jitter.IsSenderAlive() && !m_bStopAll; });
  std::vector<int32_t> samples;
  jitter.GetJitterData(&samples);
  int32_t mean = 0;
  const float deviation = dovra::StandardDeviationCalculator(samples, &mean);
  std::lock_guard<std::mutex> lock(m_lock);
  if (samples.size() >= 2) m_info.jitter_average = mean;
  m_info.jitter_deviation = static_cast<int32_t>(deviation);
}

void Utility::SpeedTestBody(const std::string& address) {
  if (m_bStopAll) return;
  bool connected = false;
  BaseNetWrapper payload("SpeedTest", address, m_nTestPort, false, &connected, &m_bStopAll);
  if (!connected) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_info3.status = 1;
    return;
  }
  SendText(&payload, kPayloadRequest);
  dovra::PollWhile(1500, [&] { return payload.IsSenderAlive() && !m_bStopAll; });
  std::vector<unsigned char> bytes;
  payload.GetSpeedTestData(&bytes);
  const uint32_t size = payload.GetSpeedTestParseSize();
  const int32_t status = payload.GetSpeedTestStatus();
  std::lock_guard<std::mutex> lock(m_lock);
  m_info3.payload = std::move(bytes);
  m_info3.parsed_size = size;
  m_info3.status = status;
}
