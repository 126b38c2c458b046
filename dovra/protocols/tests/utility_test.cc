// The diagnostics object: its statistics, service URLs and test commands,
// and its runs against the loopback peers of testing/diagnostics_peer.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "dovra/protocols/utility.h"
#include "testing/support/child_process.h"
#include "testing/support/thread_count.h"
#include "zorvik/net/base_net.h"

namespace {

// The parts of a recorded multipart upload as Python's form parser
// (testing/https_server) reads them: "filename\tcontent" per part, the
// content base64-encoded.
std::vector<std::string> FormParts(const Json::Value& request) {
  const std::string script =
      "import base64, sys\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "from https_server import form_parts\n"
      "class R: pass\n"
      "r = R()\n"
      "r.headers = {'Content-Type': sys.argv[2]}\n"
      "r.body = base64.b64decode(sys.stdin.read())\n"
      "for p in form_parts(r):\n"
      "    print('%s\\t%s' % (p['filename'], base64.b64encode(p['content']).decode()))\n";
  const std::string out =
      vx_testing::RunWithInput({"/usr/bin/python3", "-c", script, vx_testing::SourceDir() + "/testing/https_server",
                                request["headers"]["content-type"].asString()},
                               request["body"].asString());
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    parts.push_back(line.substr(0, tab) + "\t" +
                    vx_testing::RunWithInput({"/usr/bin/base64", "-d"}, line.substr(tab + 1)));
  }
  return parts;
}

TEST(UtilityStatisticsTest, MeanAndSampleDeviation) {
  const struct {
    std::vector<int32_t> samples;
    int32_t mean;  // -1: left unwritten
    float deviation;
  } cases[] = {
      {{100, 200, 300}, 200, 100.0f},
      {{5}, -1, 0.0f},
      {{}, -1, 0.0f},
      {{7, 7, 7}, 7, 0.0f},
      // Python statistics.stdev of the same samples.
      {{99800, 100000, 100300, 99900, 100100, 100200, 99700}, 100000, 216.02468994692867f},
      // Squared deviations past 2^31.
      {{0, 100000}, 50000, 70710.67811865476f},
  };
  for (const auto& c : cases) {
    int32_t mean = -1;
    const float deviation = dovra::StandardDeviationCalculator(c.samples, &mean);
    EXPECT_EQ(c.mean, mean) << c.samples.size();
    EXPECT_NEAR(c.deviation, deviation, c.deviation * 1e-5 + 1e-6) << c.samples.size();
  }
}

TEST(UtilityServiceUrlTest, HostPortAndPath) {
  const struct {
    const char* url;
    bool taken;
    const char* host;
    uint32_t port;
    const char* path;
    bool has_path;
  } cases[] = {
      {"https://logs.example/upload/x", true, "logs.example", 443, "/upload/x", true},
      {"https://logs.example:8443/u", true, "logs.example", 8443, "/u", true},
      {"https://logs.example", true, "logs.example", 443, "", false},
      {"ab", false, "", 443, "", false},
      {"logs.example/upload", false, "", 443, "", false},
      {"https://h:99999/u", false, "", 443, "", false},
      {"https://h:x/u", false, "", 443, "", false},
  };
  for (const auto& c : cases) {
    dovra::ServiceUrl url;
    EXPECT_EQ(c.taken, dovra::ParseServiceUrl(c.url, &url)) << c.url;
    if (!c.taken) continue;
    EXPECT_EQ(c.host, url.host) << c.url;
    EXPECT_EQ(c.port, url.port) << c.url;
    EXPECT_EQ(c.path, url.path) << c.url;
    EXPECT_EQ(c.has_path, url.has_path) << c.url;
  }
}

TEST(UtilityCommandTest, SeamTypesAndUnsafeValues) {
  Utility utility;
  bool unsafe = true;
  // No seam: the whole text is the options object and nothing is taken.
  EXPECT_EQ("{\"option\":[4]}", utility._ParseNetTestCommand("{\"option\":[4]}", &unsafe));
  EXPECT_FALSE(unsafe);
  EXPECT_TRUE(utility.SendLogSwitch());
  // Wrong types are skipped, not thrown on.
  EXPECT_EQ("{\"option\":[\"4\",{},2.5]}",
            utility._ParseNetTestCommand("{\"option\":[\"4\",{},2.5]}{\"user_id\":\"x\",\"event_id\":7,"
                                         "\"join_token\":[1],\"query_ip\":null}",
                                         &unsafe));
  EXPECT_TRUE(utility.SendLogSwitch());
  utility._ParseNetTestCommand("{\"option\":[4]}{\"event_id\":\"e\"}", &unsafe);
  EXPECT_FALSE(utility.SendLogSwitch());
  // A header value with a line break makes the identity refused whole.
  utility._ParseNetTestCommand("{}{\"event_id\":\"e\\r\\nX-Injected: 1\"}", &unsafe);
  EXPECT_TRUE(unsafe);
  EXPECT_FALSE(utility.StartServerTest("{}{\"event_id\":\"e\\r\\nX-Injected: 1\"}"));
  // Broken JSON on either side.
  utility._ParseNetTestCommand("{\"option\":[1]}{", &unsafe);
  EXPECT_FALSE(unsafe);
}

// The peer script with its CA in a directory of the test's own.
class DiagnosticsPeer {
 public:
  explicit DiagnosticsPeer(std::vector<std::string> options = {}) {
    char pattern[] = "/tmp/diag_peer_XXXXXX";
    dir_ = mkdtemp(pattern);
    std::vector<std::string> argv = {vx_testing::PythonPath(),
                                     vx_testing::SourceDir() + "/testing/diagnostics_peer/diagnostics_peer.py",
                                     "--dir", dir_};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<vx_testing::ChildProcess>(argv);
    std::string line;
    while (process_->ReadLine(&line, 30000)) {
      if (line.rfind("READY ", 0) != 0) continue;
      sscanf(line.c_str(), "READY plain=%u tls=%u", &plain_, &tls_);
      ca_ = line.substr(line.find("ca=") + 3);
      break;
    }
  }
  ~DiagnosticsPeer() {
    process_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool ready() const { return plain_ != 0 && tls_ != 0; }
  uint32_t plain() const { return plain_; }
  uint32_t tls() const { return tls_; }
  const std::string& ca() const { return ca_; }
  // The next recorded TLS request, null when none came in time.
  bool NextRequest(Json::Value* out, int timeout_ms = 60000) {
    std::string line;
    while (process_->ReadLine(&line, timeout_ms)) {
      Json::Value value;
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      if (reader->parse(line.data(), line.data() + line.size(), &value, nullptr) && value.isMember("method")) {
        *out = value;
        return true;
      }
    }
    return false;
  }

 private:
  std::string dir_;
  std::unique_ptr<vx_testing::ChildProcess> process_;
  unsigned plain_ = 0, tls_ = 0;
  std::string ca_;
};

// Collects the notifications of one object.
struct Recorder {
  struct Message {
    UtilityMessageType type;
    int32_t a = 0, b = 0, c = 0;
    bool finished = false;
    NetWorkQualityInfo info;
    NetWorkQualityInfo3 info3;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Message> messages;

  static void Callback(void* context, UtilityMessageType type, void* a, void* b, void* c, void*) {
    auto* self = static_cast<Recorder*>(context);
    Message m;
    m.type = type;
    switch (type) {
      case UploadTestProgress:
      case DownloadTestProgress:
        m.a = *static_cast<int32_t*>(a);
        m.b = *static_cast<int32_t*>(b);
        break;
      case UploadTestResult:
      case DownloadTestResult:
        m.a = *static_cast<int32_t*>(a);
        m.b = *static_cast<int32_t*>(b);
        m.c = *static_cast<int32_t*>(c);
        break;
      case ServerNetTestReqFinished: m.finished = *static_cast<bool*>(a); break;
      case NetWorkQualityReport: m.info = *static_cast<NetWorkQualityInfo*>(a); break;
      case NetWorkQualityReport3: m.info3 = *static_cast<NetWorkQualityInfo3*>(a); break;
      default: break;
    }
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.push_back(m);
    self->changed.notify_all();
  }
  bool WaitFor(UtilityMessageType type, int seconds = 60) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(seconds), [&] {
      for (const Message& m : messages) {
        if (m.type == type) return true;
      }
      return false;
    });
  }
  std::vector<Message> Of(UtilityMessageType type) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Message> out;
    for (const Message& m : messages) {
      if (m.type == type) out.push_back(m);
    }
    return out;
  }
};

TEST(UtilityPeerTest, UserUploadAndDownloadTests) {
  DiagnosticsPeer peer;
  ASSERT_TRUE(peer.ready());
  Recorder recorder;
  Utility utility;
  utility.SetTestServerPort(peer.plain());
  utility.SetDovraUtilityCallback(&Recorder::Callback, &recorder);
  ASSERT_TRUE(utility.StartUploadSpeedTest("127.0.0.1"));
  ASSERT_TRUE(recorder.WaitFor(UploadTestResult));
  const auto progress = recorder.Of(UploadTestProgress);
  ASSERT_EQ(100u, progress.size());
  EXPECT_EQ(100, progress.back().a);
  for (const auto& m : progress) EXPECT_EQ(0, m.b % 100) << m.b;
  const auto result = recorder.Of(UploadTestResult).front();
  EXPECT_LE(result.c, result.a);
  EXPECT_LE(result.a, result.b);
  EXPECT_EQ(8000, result.b);  // unshaped loopback: the 20 KiB per 20 ms ceiling

  // An empty address keeps the previous one.
  ASSERT_TRUE(utility.StartDownloadSpeedTest(""));
  ASSERT_TRUE(recorder.WaitFor(DownloadTestResult));
  const auto down = recorder.Of(DownloadTestProgress);
  ASSERT_EQ(101u, down.size());
  EXPECT_EQ(0, down.front().a);
  EXPECT_EQ(100, down.back().a);
  for (const auto& m : down) EXPECT_EQ(0, m.b % 80) << m.b;
  EXPECT_TRUE(recorder.Of(SpeedTestInterrupted).empty());
}

TEST(UtilityPeerTest, JitterAndPayloadStatuses) {
  const struct {
    const char* mode;
    int32_t status;
  } cases[] = {{"complete", 0}, {"incomplete", 3}, {"nomarker", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    DiagnosticsPeer peer({"--payload", c.mode});
    ASSERT_TRUE(peer.ready());
    Utility utility;
    utility.SetTestServerPort(peer.plain());
    utility.SpeedTestBody("127.0.0.1");
    const NetWorkQualityInfo3 info = utility.QualityInfo3();
    EXPECT_EQ(c.status, info.status);
    if (c.status == 0) {
      EXPECT_EQ(1024u, info.parsed_size);
      ASSERT_EQ(1024u, info.payload.size());
      EXPECT_EQ(255, info.payload[255]);
    }
    // The jitter stream "5 7 9 3 4 8 2 " gives samples 9 and 8.
    utility.JitterTestBody("127.0.0.1");
    EXPECT_EQ(8, utility.QualityInfo().jitter_average);
    EXPECT_EQ(1, utility.QualityInfo().jitter_deviation);  // mean 8 truncated: sqrt(1 + 0)
  }
  Utility unreachable;
  unreachable.SetTestServerPort(1);
  unreachable.SpeedTestBody("127.0.0.1");
  EXPECT_EQ(1, unreachable.QualityInfo3().status);
}

class UtilityServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ready());
    dovra::net::SetDefaultTLSCAFile(peer_.ca().c_str());
    utility_.SetTestServerPort(peer_.plain());
    utility_.SetNotifyPort(peer_.tls());
    utility_.SetDovraUtilityCallback(&Recorder::Callback, &recorder_);
  }
  void TearDown() override { dovra::net::SetDefaultTLSCAFile(nullptr); }
  std::string Service(const std::string& path) {
    return "https://localhost:" + std::to_string(peer_.tls()) + path;
  }

  DiagnosticsPeer peer_{{"--lookup-lines", "TW:1,127.0.0.1:443\\n"}};
  Recorder recorder_;
  Utility utility_;
};

TEST_F(UtilityServiceTest, FirstGenerationRunUploadsTheReport) {
  const std::string command = "{\"option\":[3]}{\"user_id\":42,\"join_token\":\"tok\",\"event_id\":\"ev1\","
                              "\"query_ip\":\"" + Service("/lookup") + "\",\"send_log\":\"" + Service("/log") + "\"}";
  ASSERT_TRUE(utility_.StartServerTest(command.c_str()));
  Json::Value lookup;
  ASSERT_TRUE(peer_.NextRequest(&lookup));
  EXPECT_EQ("GET", lookup["method"].asString());
  EXPECT_EQ("/lookup", lookup["path"].asString());
  EXPECT_EQ("{\"option\":[3]}", lookup["headers"]["command"].asString());
  ASSERT_TRUE(recorder_.WaitFor(ServerNetTestReqFinished));
  const auto reports = recorder_.Of(NetWorkQualityReport);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("127.0.0.1", reports[0].info.server);
  EXPECT_EQ(8, reports[0].info.jitter_average);   // jitter only
  EXPECT_EQ(0, reports[0].info.upload_average);   // no upload
  EXPECT_EQ(0, reports[0].info.download_average);  // no download
  Json::Value upload;
  ASSERT_TRUE(peer_.NextRequest(&upload));
  EXPECT_EQ("/log", upload["path"].asString());
  EXPECT_EQ("ev1", upload["headers"]["event_id"].asString());
  EXPECT_EQ("tok", upload["headers"]["join_token"].asString());
  EXPECT_EQ("NetSpeedTest_ev1_42.log", upload["headers"]["filename"].asString());
  const std::string report = utility_.TestReport();
  EXPECT_EQ("IP: 127.0.0.1\r\n", report);
  std::string body;
  {
    const std::string b64 = upload["body"].asString();
    body = vx_testing::RunWithInput({"/usr/bin/base64", "-d"}, b64);
  }
  EXPECT_NE(std::string::npos, body.find("filename=\"NetSpeedTest_ev1_42.log\"\r\n"));
  EXPECT_NE(std::string::npos, body.find("Content-Length: " + std::to_string(report.size()) + "\r\n\r\n" + report +
                                         "------WebKitFormBoundaryaNCda4mb29aXqMmP--\r\n"));
  // The boundary follows the report at once, so a form parser counts the
  // report's last line break as the boundary's.
  EXPECT_EQ(std::vector<std::string>{"NetSpeedTest_ev1_42.log\t" + report.substr(0, report.size() - 2)},
            FormParts(upload));
}

TEST_F(UtilityServiceTest, ClientNotification) {
  const std::string url = "wss://localhost:9/ws";
  EXPECT_TRUE(utility_.SendClientNotify(url.c_str(), "ev", 7, "10 sec no messages from M."));
  Json::Value request;
  ASSERT_TRUE(peer_.NextRequest(&request));
  EXPECT_EQ("POST", request["method"].asString());
  EXPECT_EQ("/VXM-Mserver-BKC/ClientNotify", request["path"].asString());
  EXPECT_EQ("10 sec no messages from M.", request["headers"]["msg"].asString());
  EXPECT_EQ("7", request["headers"]["user_id"].asString());
  EXPECT_EQ("localhost", request["headers"]["host"].asString());

  EXPECT_FALSE(utility_.SendClientNotify(url.c_str(), "ev", 7, ""));
  EXPECT_FALSE(utility_.SendClientNotify(url.c_str(), "ev\r\nX-Injected: 1", 7, "m"));
  EXPECT_FALSE(utility_.SendClientNotify("", "ev", 7, "m"));  // no management host set
  // A peer whose certificate comes from a CA the client does not trust.
  DiagnosticsPeer stranger({"--ca-name", "Other CA"});
  ASSERT_TRUE(stranger.ready());
  utility_.SetNotifyPort(stranger.tls());
  EXPECT_FALSE(utility_.SendClientNotify(url.c_str(), "ev", 7, "m"));
  utility_.SetNotifyPort(peer_.tls());
  EXPECT_FALSE(peer_.NextRequest(&request, 300));
  Json::Value none;
  EXPECT_FALSE(stranger.NextRequest(&none, 300));
}

TEST_F(UtilityServiceTest, InjectedEventIdSendsNothing) {
  const std::string command = "{\"option\":[3]}{\"event_id\":\"ev\\r\\nX-Injected: 1\",\"query_ip\":\"" +
                              Service("/lookup") + "\"}";
  EXPECT_FALSE(utility_.StartServerTest(command.c_str()));
  Json::Value request;
  EXPECT_FALSE(peer_.NextRequest(&request, 500));
}

TEST_F(UtilityServiceTest, ThirdGenerationTestsTheNamedAddress) {
  // Nothing listens on port 80 of loopback here: after the grace period the
  // named address is tested.
  ASSERT_TRUE(utility_.StartServerTest3({{"127.0.0.1"}, {}}));
  ASSERT_TRUE(recorder_.WaitFor(ServerNetTestReqFinished));
  const auto reports = recorder_.Of(NetWorkQualityReport3);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("127.0.0.1", reports[0].info3.server);
  EXPECT_EQ("127.0.0.1", reports[0].info3.address);
  EXPECT_EQ(0, reports[0].info3.status);
  EXPECT_EQ(1024u, reports[0].info3.parsed_size);
}

TEST_F(UtilityServiceTest, SecondGenerationSendsNoReport) {
  utility_.SetLogUploadPath(Service("/log"));
  // Bit 2: jitter only. Port 80 of loopback has no health page, so the named
  // address is tested once the grace period has passed.
  ASSERT_TRUE(utility_.StartServerTest2({{"127.0.0.1"}}, 8 | 4));
  EXPECT_FALSE(utility_.SendLogSwitch());
  ASSERT_TRUE(recorder_.WaitFor(ServerNetTestReqFinished));
  const auto reports = recorder_.Of(NetWorkQualityReport);
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("127.0.0.1", reports[0].info.server);
  EXPECT_EQ(8, reports[0].info.jitter_average);
  Json::Value request;
  EXPECT_FALSE(peer_.NextRequest(&request, 500));
  EXPECT_TRUE(utility_.AddressList().empty());
}

// A region test asks the lookup service for the region's servers and tests
// the first one it names.
TEST_F(UtilityServiceTest, RegionTestLooksUpItsServer) {
  EXPECT_FALSE(utility_.StartUploadNetSpeedTest(Test_JP));  // no lookup service set
  utility_.SetIPQueryPath(Service("/lookup"));
  ASSERT_TRUE(utility_.StartUploadNetSpeedTest(Test_JP));
  Json::Value lookup;
  ASSERT_TRUE(peer_.NextRequest(&lookup));
  EXPECT_EQ("GET", lookup["method"].asString());
  EXPECT_EQ("/lookup", lookup["path"].asString());
  EXPECT_EQ("{\"action\":\"get_s_addr\",\"target\":[\"JP\"]}", lookup["headers"]["command"].asString());
  ASSERT_TRUE(recorder_.WaitFor(UploadTestResult));
  EXPECT_GT(recorder_.Of(UploadTestResult).front().a, 0);
  EXPECT_EQ(0u, utility_.TestReport().find("IP: 127.0.0.1\r\n"));
}

// A user test and a server run share the object's report and records.
TEST_F(UtilityServiceTest, UserTestBesideAServerRun) {
  ASSERT_TRUE(utility_.StartUploadSpeedTest("127.0.0.1"));
  ASSERT_TRUE(utility_.StartServerTest3({{"127.0.0.1"}}));
  ASSERT_TRUE(recorder_.WaitFor(ServerNetTestReqFinished));
  ASSERT_TRUE(recorder_.WaitFor(UploadTestResult));
  EXPECT_EQ(0, recorder_.Of(NetWorkQualityReport3).front().info3.status);
  EXPECT_GT(recorder_.Of(UploadTestResult).front().a, 0);
}

// A report past 2048 bytes is uploaded whole.
TEST(UtilityReportTest, LongReportIsSentWhole) {
  std::string lines;
  for (int i = 0; i < 160; ++i) lines += "TW:1,127.0.0.1:443\\n";
  DiagnosticsPeer peer({"--lookup-lines", lines});
  ASSERT_TRUE(peer.ready());
  dovra::net::SetDefaultTLSCAFile(peer.ca().c_str());
  Recorder recorder;
  Utility utility;
  utility.SetTestServerPort(peer.plain());
  utility.SetDovraUtilityCallback(&Recorder::Callback, &recorder);
  const std::string base = "https://localhost:" + std::to_string(peer.tls());
  const std::string command = "{\"option\":[3]}{\"user_id\":5,\"event_id\":\"big\",\"query_ip\":\"" + base +
                              "/lookup\",\"send_log\":\"" + base + "/log\"}";
  ASSERT_TRUE(utility.StartServerTest(command.c_str()));
  ASSERT_TRUE(recorder.WaitFor(ServerNetTestReqFinished, 120));
  EXPECT_EQ(160u, recorder.Of(NetWorkQualityReport).size());
  Json::Value request;
  ASSERT_TRUE(peer.NextRequest(&request));  // the lookup
  ASSERT_TRUE(peer.NextRequest(&request));
  EXPECT_EQ("/log", request["path"].asString());
  const std::string report = utility.TestReport();
  EXPECT_EQ(160u * 15u, report.size());
  const std::string body = vx_testing::RunWithInput({"/usr/bin/base64", "-d"}, request["body"].asString());
  EXPECT_NE(std::string::npos, body.find("\r\n\r\n" + report + "------WebKitFormBoundary"));
  EXPECT_EQ(std::to_string(body.size()), request["headers"]["content-length"].asString());
  EXPECT_EQ(std::vector<std::string>{"NetSpeedTest_big_5.log\t" + report.substr(0, report.size() - 2)},
            FormParts(request));
  dovra::net::SetDefaultTLSCAFile(nullptr);
}

TEST(UtilityTest, NoInputAndNoAddress) {
  Utility utility;
  EXPECT_FALSE(utility.StartServerTest2({{}, {}}, 8));
  EXPECT_FALSE(utility.StartServerTest3({}));
  EXPECT_FALSE(utility.StartUploadSpeedTest(""));
  EXPECT_FALSE(utility.StartUploadNetSpeedTest(Test_TW));  // no lookup service
  EXPECT_EQ("", utility.TestReport());
}

TEST(UtilityTest, DestructionDuringARunLeavesNoThread) {
  DiagnosticsPeer peer;
  ASSERT_TRUE(peer.ready());
  // A first thread makes any helper thread of the runtime (the thread
  // sanitizer's) exist before counting.
  std::thread([] {}).join();
  const int before = vx_testing::ThreadCount();
  Recorder recorder;
  {
    Utility utility;
    utility.SetTestServerPort(peer.plain());
    utility.SetDovraUtilityCallback(&Recorder::Callback, &recorder);
    ASSERT_TRUE(utility.StartUploadSpeedTest("127.0.0.1"));
    ASSERT_TRUE(utility.StartDownloadSpeedTest("127.0.0.1"));
    ASSERT_TRUE(recorder.WaitFor(DownloadTestProgress));
  }
  // No thread of the utility is left. The warm-up thread can still be in
  // the count before, as a joined thread stays listed a moment.
  EXPECT_LE(vx_testing::ThreadCountDownTo(before), before);
  EXPECT_TRUE(recorder.Of(UploadTestResult).empty());
}

}  // namespace
