#include "teld/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <json/json.h>

#include <gtest/gtest.h>

#include "teld/Utility.h"
#include "teld/tests/test_folder.h"
#include "testing/support/guarded_child.h"

namespace teld {
namespace {

Json::Value ValidLog() {
  Json::Value log(Json::objectValue);
  log["uuid"] = "S-1-AB";
  for (const char* member : {"PRODUCT", "VERSION", "VERSIONTYPE", "SR", "CHANNEL",
                             "CUSTOMERNO"}) {
    log[member] = "x";
  }
  Json::Value event(Json::objectValue);
  event["name"] = "a";
  event["value"] = "b";
  event["time"] = "2026-01-02 03:04:05:006 Z";
  log["event"].append(event);
  return log;
}

TEST(LogFileTest, ValidityRules) {
  TestFolder folder;
  struct Case {
    const char* what;
    std::function<void(Json::Value&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"complete", [](Json::Value&) {}, true},
      {"no uuid", [](Json::Value& l) { l.removeMember("uuid"); }, false},
      {"empty uuid", [](Json::Value& l) { l["uuid"] = ""; }, false},
      {"number uuid", [](Json::Value& l) { l["uuid"] = 5; }, false},
      {"no CHANNEL", [](Json::Value& l) { l.removeMember("CHANNEL"); }, false},
      {"no event", [](Json::Value& l) { l.removeMember("event"); }, false},
      {"empty event", [](Json::Value& l) { l["event"] = Json::arrayValue; }, false},
      {"event not array", [](Json::Value& l) { l["event"] = "x"; }, false},
      {"event of numbers", [](Json::Value& l) { l["event"][0] = 1; }, false},
      {"first without time",
       [](Json::Value& l) { l["event"][0].removeMember("time"); }, false},
      {"first time a number", [](Json::Value& l) { l["event"][0]["time"] = 1; },
       false},
      {"later without time",
       [](Json::Value& l) { l["event"][1] = Json::objectValue; }, true},
  };
  for (const Case& c : cases) {
    Json::Value log = ValidLog();
    c.change(log);
    EXPECT_EQ(checkLogFileValid(folder.Write("log.json", *jsonString(log))), c.valid)
        << c.what;
  }
  for (const char* text : {"5", "[]", "{}", "not json", "", "{\"uuid\":"}) {
    EXPECT_FALSE(checkLogFileValid(folder.Write("log.json", text))) << text;
  }
  EXPECT_FALSE(checkLogFileValid(folder.path() + "/missing.json"));
}

// What a log's name may stand for in the cache folder: never waited on,
// read whole or followed out of the folder.
TEST(LogFileTest, HostileEntriesAreRefusedWithALine) {
  constexpr long kPeakBoundKiB = 256 * 1024;
  TestFolder outside;
  const std::string valid = *jsonString(ValidLog());
  const std::string target = outside.Write("valid.json", valid);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    bool candidate;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false},
      {"link out of the folder to a valid log",
       [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }, false},
      {"link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, false},
      {"sparse file of 1.5 GB",
       [](const std::string& p) {
         std::ofstream(p).close();
         ASSERT_EQ(truncate(p.c_str(), 1536LL << 20), 0);
       },
       true},
      {"valid log one byte over the cap",
       [&](const std::string& p) {
         std::string padded = valid;
         padded.resize(kMaxLogFileBytes + 1, ' ');
         std::ofstream(p, std::ios::binary) << padded;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    const std::string path = folder.path() + "/A.json";
    c.make(path);
    EXPECT_EQ(isLogFileCandidate(path), c.candidate);
    const vx_testing::GuardedRun run = vx_testing::RunGuarded([&] {
      testing::internal::CaptureStdout();
      const bool ok = checkLogFileValid(path);
      return std::string(ok ? "valid\n" : "invalid\n") +
             testing::internal::GetCapturedStdout();
    }, kPeakBoundKiB);
    EXPECT_TRUE(run.finished) << "hung " << run.hung << ", peak " << run.peakKiB << " KiB";
    EXPECT_LT(run.peakKiB, kPeakBoundKiB);
    EXPECT_EQ(run.output.rfind("invalid\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("[Teld] loadTeldLog() : refused " + path + ": "),
              std::string::npos) << run.output;
  }
  EXPECT_EQ(readFile(target, kMaxLogFileBytes), valid);
}

TEST(LogFileTest, CandidatesForUpload) {
  TestFolder folder;
  const std::pair<std::string, bool> cases[] = {
      {folder.Write("A.json", "{}"), true},
      {folder.Write("B.JSON", "{}"), true},
      {folder.Write("C.txt", "{}"), false},
      {folder.Write("Teld.json", "{}"), false},
      {folder.Write("copy-of-TELD.JSON", "{}"), false},
      {folder.Write("noext", "{}"), false},
      {folder.path() + "/missing.json", false},
  };
  for (const auto& [path, candidate] : cases) {
    EXPECT_EQ(isLogFileCandidate(path), candidate) << path;
  }
  std::filesystem::create_directory(folder.path() + "/dir.json");
  EXPECT_FALSE(isLogFileCandidate(folder.path() + "/dir.json"));
}

TEST(LogFileTest, FileHelpers) {
  TestFolder folder;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(removeFile(folder.path() + "/missing"));
  EXPECT_EQ(getFileSize(folder.path() + "/missing"), 0u);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("remove file failed, "), std::string::npos) << out;
  EXPECT_NE(out.find("DiskSpaceUtility::getFileSize : return 0 since file not found."),
            std::string::npos);

  // A file where a folder is asked for counts as there.
  const std::string file = folder.Write("f", "12345");
  EXPECT_TRUE(createDirectory(file, true));
  EXPECT_FALSE(isDirectory(file));
  EXPECT_EQ(getFileSize(file), 5u);

  // Replacing leaves no temporary file behind.
  EXPECT_TRUE(writeFileReplacing(file, "abc"));
  EXPECT_EQ(readFile(file, 1 << 20), "abc");
  EXPECT_EQ(listDirectory(folder.path())->size(), 1u);

  // A move never replaces what is there.
  const std::string other = folder.Write("g", "x");
  std::string error;
  EXPECT_FALSE(moveFile(file, other, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readFile(other, 1 << 20), "x");
  EXPECT_EQ(loadTeldLog(folder.Write("bad", "a\xFF")), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace teld
