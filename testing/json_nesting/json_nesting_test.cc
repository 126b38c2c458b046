// One table of every JSON reader of outside input: the usage log's settings
// answer, upload answer, settings file and cached logs, the crash reporter's
// .ips file, the engine's configuration file and the speaker-record
// descriptor. Each gets a document nested 5000 deep (the readers stop at
// 1000 by throwing) and must refuse it with a log line, not end the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skyvane/MacDumper.h"
#include "teld/Teld.h"
#include "teld/Utility.h"
#include "testing/support/child_process.h"
#include "vx_utility/tests/buffer_log_capture.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/config/config_center.h"
#include "vxrtc/recording/speaker_record_descriptor.h"

namespace {

using vx_utility::testing::BufferLogCapture;
using vx_utility::testing_support::ScopedChdir;
using vx_utility::testing_support::ScopedTempDir;

constexpr char kVendor[] = "0C6A8B8E-4A55-4C1B-9E54-2D7A4A1C7F11";
constexpr int kDepth = 5000;

std::string Deep() { return std::string(kDepth, '[') + std::string(kDepth, ']'); }

void Write(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A valid closed usage log, ready for upload.
std::string ValidLog() {
  return R"({"uuid":"S-1-AB","PRODUCT":"x","VERSION":"x","VERSIONTYPE":"x","SR":"x",)"
         R"("CHANNEL":"x","CUSTOMERNO":"x","event":[{"name":"a","value":"b",)"
         R"("time":"2026-01-02 03:04:05:006 Z"}]})";
}

// A usage-log object with folders in dir and, when answered_path is given,
// a service on loopback that answers that path with the deep document.
class UsageLog {
 public:
  UsageLog(const ScopedTempDir& dir, const std::string& answered_path) {
    environment_.serviceHost = "127.0.0.1:1";
    environment_.machineIdPath = dir.Join("machine-id");
    Write(environment_.machineIdPath, "0123abcd\n");
    environment_.downloadsFolder = dir.Join("Downloads");
    environment_.executeName = "nesting";
    Write(cache() + "/Teld.json", R"({"init_Flsuh":0})");
    if (answered_path.empty()) return;
    Write(dir.Join("answer.json"), Deep());
    peer_ = std::make_unique<vx_testing::ChildProcess>(std::vector<std::string>{
        vx_testing::PythonPath(), vx_testing::SourceDir() + "/testing/json_nesting/answer_peer.py",
        dir.Join("pki"), answered_path, dir.Join("answer.json")});
    std::string line;
    // Making the test CA's keys takes openssl a while on a loaded machine.
    while (peer_->ReadLine(&line, 60000) && line.rfind("ready ", 0) != 0) {
    }
    EXPECT_EQ(line.rfind("ready ", 0), 0u) << "the HTTPS peer did not start";
    environment_.serviceHost = "127.0.0.1:" + line.substr(6);
    environment_.extraCaFile = dir.Join("pki/ca.pem");
  }

  std::string cache() const {
    return environment_.downloadsFolder + "/.Velmora/.ZQX/" + kVendor + "/nesting";
  }

  // Init, then release (flushing when asked) on an object of its own.
  void Session(bool flush) {
    teld::Teld teld(environment_);
    EXPECT_EQ(teld.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    teld.Teld_Uninit(flush);
  }

 private:
  teld::TeldEnvironment environment_;
  std::unique_ptr<vx_testing::ChildProcess> peer_;
};

struct NestingCase {
  const char* reader;
  // Feeds the deep document to the reader in dir.
  std::function<void(const ScopedTempDir& dir)> feed;
  // Lines the refusal writes (standard output or the engine's log).
  std::vector<std::string> lines;
};

const NestingCase kCases[] = {
    {"usage log: settings answer",
     [](const ScopedTempDir& dir) { UsageLog(dir, "/nuvix/getconfig.jsp").Session(false); },
     {"[Teld] parseJson() : refused: Exceeded stackLimit", "[Teld] getConfig() : get Config failed!"}},
    {"usage log: upload answer",
     [](const ScopedTempDir& dir) {
       UsageLog log(dir, "/nuvix/sendlog.jsp");
       Write(log.cache() + "/waiting.json", ValidLog());
       log.Session(true);
     },
     {"[Teld] parseJson() : refused: Exceeded stackLimit", "[Teld] sendTeldLog failed: ",
      "waiting.json, error : Exceeded stackLimit"}},
    {"usage log: settings file Teld.json",
     [](const ScopedTempDir& dir) {
       UsageLog log(dir, "");
       Write(log.cache() + "/Teld.json", Deep());
       log.Session(false);
     },
     {"[Teld] parseJson() : refused: Exceeded stackLimit"}},
    {"usage log: cached log left in Temp",
     [](const ScopedTempDir& dir) {
       UsageLog log(dir, "");
       Write(log.cache() + "/Temp/left.json", Deep());
       log.Session(false);
     },
     {"[Teld] parseJson() : refused: Exceeded stackLimit", "left.json is removed since it is invalid."}},
    {"crash reporter: .ips file",
     [](const ScopedTempDir& dir) {
       Write(dir.Join("crash.ips"), "{\"app_name\":\"Velmora\"}\n" + Deep());
       const skyvane::CrashFrameInfo info = skyvane::MacDumper::parseFileContent_IPS(dir.Join("crash.ips"));
       EXPECT_EQ(info.moduleName, "(Unknown)");
     },
     {"[MacDumper][parseFileContent_IPS] Exceeded stackLimit"}},
    {"engine: configuration file",
     [](const ScopedTempDir& dir) {
       ScopedChdir chdir(dir.path());
       Write(dir.Join("out/vxrtc_config.cfg"), Deep());
       std::unique_ptr<vxrtc::ConfigCenter> center(vxrtc::ConfigCenter::GetConfigCenter());
       EXPECT_EQ(center->GetLoggingSeverity(), vx_utility::LS_NONE);
     },
     {"reader.parse threw: Exceeded stackLimit", "failed in reader.parse"}},
    {"engine: speaker-record descriptor",
     [](const ScopedTempDir& dir) {
       Write(dir.Join("record.json"), Deep());
       vxrtc::SpeakerRecordDescReader reader;
       EXPECT_FALSE(reader.Initialize(dir.Join("record.json")));
     },
     {"reader.parse threw: Exceeded stackLimit", "failed in reader.parse"}},
};

TEST(JsonNestingTest, EveryReaderRefusesDeepNestingWithALogLine) {
  for (const NestingCase& c : kCases) {
    SCOPED_TRACE(c.reader);
    ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    BufferLogCapture engine_log;
    testing::internal::CaptureStdout();
    c.feed(dir);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const std::string& line : c.lines) {
      const bool in_engine_log = engine_log.Has(line, vx_utility::LS_ERROR) ||
                                 engine_log.Has(line, vx_utility::LS_WARNING);
      EXPECT_TRUE(out.find(line) != std::string::npos || in_engine_log) << line << "\n" << out;
    }
  }
}

}  // namespace
