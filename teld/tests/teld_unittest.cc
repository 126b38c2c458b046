// The interface operations on an object of the test's own, with its own
// folders and a service address where nothing listens.
#include "teld/Teld.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <json/json.h>

#include <gtest/gtest.h>

#include "teld/LogFile.h"
#include "teld/Utility.h"
#include "teld/platform/identity.h"
#include "teld/tests/test_folder.h"
#include "testing/support/guarded_child.h"

namespace teld {
namespace {

constexpr char kVendor[] = "0C6A8B8E-4A55-4C1B-9E54-2D7A4A1C7F11";
constexpr char kRegistration[] =
    "?Product=Foo&Version=2&VersionType=P&SR=7&Channel=c&CustomerNO=1";

class TeldTest : public testing::Test {
 protected:
  TeldTest() {
    environment_.serviceHost = "127.0.0.1:1";
    environment_.machineIdPath = folder_.Write("machine-id", "0123abcd\n");
    environment_.downloadsFolder = folder_.path() + "/Downloads";
    environment_.executeName = "unit";
    cache_ = environment_.downloadsFolder + "/.Velmora/.ZQX/" + kVendor + "/unit";
  }

  // Runs body with its own object, returning what it wrote.
  std::string Run(const std::function<void(Teld&)>& body) {
    testing::internal::CaptureStdout();
    {
      Teld teld(environment_);
      body(teld);
    }
    return testing::internal::GetCapturedStdout();
  }

  void WriteSettings(const std::string& json) {
    folder_.Write(cache_.substr(folder_.path().size() + 1) + "/Teld.json", json);
  }

  std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : listDirectory(dir).value_or(names)) {
      if (isLogFileCandidate(dir + "/" + name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Json::Value Read(const std::string& path) {
    return parseJson(*readFile(path, kMaxLogFileBytes)).value_or(Json::Value());
  }

  TestFolder folder_;
  TeldEnvironment environment_;
  std::string cache_;
};

bool Has(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

TEST_F(TeldTest, FailedInitDoesNotCount) {
  const std::string out = Run([](Teld& t) {
    EXPECT_EQ(t.Teld_Init("", "a=1"), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    // One successful Teld_Init: one Teld_Uninit releases it all.
    EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Log("a", "b"), TELD_STATUS_FAIL);
  });
  EXPECT_TRUE(Has(out, "[Teld] Teld_Init() : return since vendorID is empty!"));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Uninit() : return since Teld is not yet initialized!"));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Uninit() : nRefCount : 0"));
  EXPECT_FALSE(Has(out, "[Teld] Teld_Uninit() : return since nRefCount is not 0."));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Log() : Teld is not yet initialized!"));
}

TEST_F(TeldTest, NestedInitMergesTagsAndCountsReleases) {
  WriteSettings(R"({"init_Flsuh":0})");
  const std::string out = Run([](Teld& t) {
    EXPECT_EQ(t.Teld_Init(kVendor, "GlobalExpID=0"), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Log(), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Init("ignored", "GlobalExpID=5&Extra=x"), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(true), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(false), TELD_STATUS_SUCCESS);
  });
  EXPECT_TRUE(Has(out, "[Teld] Teld_Init() : return since Teld has been initialized!"));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Uninit() : return since nRefCount is not 0."));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Init() :  bFirstUse is set to false"));
  // The final release did not flush: the log waits in the cache folder.
  const std::vector<std::string> logs = Files(cache_);
  ASSERT_EQ(logs.size(), 1u) << out;
  const Json::Value log = Read(cache_ + "/" + logs[0]);
  EXPECT_EQ(log["GLOBALEXPID"], "5");
  EXPECT_EQ(log["EXTRA"], "x");
  EXPECT_EQ(log["exe_name"], "unit");
  EXPECT_EQ(log["uuid"], getUUID("0123abcd", platform::LoginName()));
  ASSERT_EQ(log["event"].size(), 1u);
  EXPECT_EQ(log["event"][0]["name"], "");
  EXPECT_EQ(log["event"][0]["value"], "");
  EXPECT_TRUE(Files(cache_ + "/Temp").empty());
}

TEST_F(TeldTest, ConfigurationIds) {
  const std::string out = Run([this](Teld& t) {
    EXPECT_EQ(t.Teld_Config(CFG_UPLOAD), TELD_STATUS_FAIL);
    ASSERT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    for (int64_t id : {2, 99, 0, -1}) EXPECT_EQ(t.Teld_Config(id), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_TIMEOUT, int64_t{3000}), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Config(CFG_TIMEOUT), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Config(CFG_TIMEOUT, 3000.0), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_APREG, 1.0), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Config(CFG_APREG, std::string(kRegistration)), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_MEMBERID_RATEPLAN, std::string("ab")), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Config(CFG_MEMBERID_RATEPLAN, std::string("old"),
                            std::string("p")), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_MEMBERID_RATEPLAN, std::string("ab-1"),
                            std::string("gold")), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Log("e", "1"), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_SUCCESS);
  });
  EXPECT_TRUE(Has(out, "[Teld] Teld_Config() : Teld is not yet initialized!"));
  for (const char* id : {"2", "99", "0", "-1"}) {
    EXPECT_TRUE(Has(out, std::string("[Teld] Teld_Config() : ") + id + " is not supported."));
  }
  EXPECT_TRUE(Has(out, "[Teld] Teld_Config() : TimeOut is set as 3.0"));
  std::string member, plan;
  ASSERT_TRUE(encryptString("AB-1", member));
  ASSERT_TRUE(encryptString("GOLD", plan));
  EXPECT_TRUE(Has(out, "[Teld] Teld_Config() : memberID is set as ***, ratePlan is set as " + plan));
  // The log header carries the second call's scrambled texts only.
  bool found = false;
  for (const std::string& name : Files(cache_)) {
    const Json::Value log = Read(cache_ + "/" + name);
    if (!log.isMember("event")) continue;
    found = true;
    EXPECT_EQ(log["sci"], member);
    EXPECT_EQ(log["scf"], plan);
    EXPECT_EQ(log["PRODUCT"], "Foo");
  }
  EXPECT_TRUE(found) << out;
}

TEST_F(TeldTest, UnscramblableMemberIdEmptiesBoth) {
  WriteSettings(R"({"init_Flsuh":0})");
  const std::string out = Run([](Teld& t) {
    ASSERT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_APREG, std::string(kRegistration)), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_MEMBERID_RATEPLAN, std::string("a"), std::string("b")),
              TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Config(CFG_MEMBERID_RATEPLAN, std::string("x"),
                            std::string("caf\xC3\xA9")), TELD_STATUS_FAIL);
    EXPECT_EQ(t.Teld_Log("e", "1"), TELD_STATUS_SUCCESS);
    // A new log takes the emptied fields.
    EXPECT_EQ(t.Teld_Config(CFG_UPLOAD), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Log("f", "2"), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_SUCCESS);
  });
  EXPECT_TRUE(Has(out, "[Teld] Teld_Config() : CFG_MEMBERID_RATEPLAN is failed"));
  std::vector<std::string> scis;
  for (const std::string& name : Files(cache_)) {
    const Json::Value log = Read(cache_ + "/" + name);
    if (log.isMember("event")) scis.push_back(log["event"][0]["name"].asString() + "=" + log["sci"].asString());
  }
  std::sort(scis.begin(), scis.end());
  // The current log kept what it had; the next one starts empty.
  std::string a;
  encryptString("A", a);
  EXPECT_EQ(scis, (std::vector<std::string>{"e=" + a, "f="})) << out;
}

TEST_F(TeldTest, FlushingReleaseDropsHeaderOnlyLogs) {
  WriteSettings(R"({"init_Flsuh":0})");
  const std::string relative = cache_.substr(folder_.path().size() + 1);
  const std::string waiting = folder_.Write(relative + "/HEADER.JSON", R"({"uuid":"S-1-A"})");
  const std::string other = folder_.Write(relative + "/notes.txt", "x");
  const std::string out = Run([](Teld& t) {
    ASSERT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(true), TELD_STATUS_SUCCESS);
  });
  // The current log held no event: deleted, not closed.
  EXPECT_TRUE(Has(out, "[Teld] Teld_Uninit() : Not dirty yet!"));
  EXPECT_TRUE(Files(cache_ + "/Temp").empty());
  // The flush lists everything, drops the invalid log, leaves the rest.
  EXPECT_TRUE(Has(out, "[Teld] flush() : Found notes.txt"));
  EXPECT_TRUE(Has(out, "[Teld] flush() : Found Teld.json"));
  EXPECT_TRUE(Has(out, "[Teld] flush() : " + waiting + " is removed since it is invalid."));
  EXPECT_TRUE(Has(out, "[Teld] flush() : return since no valid log is found"));
  EXPECT_FALSE(pathExists(waiting));
  EXPECT_TRUE(pathExists(other));
  EXPECT_TRUE(Files(cache_).empty());
}

TEST_F(TeldTest, StartTakesOverLogsLeftInTemp) {
  WriteSettings(R"({"init_Flsuh":0})");
  Json::Value valid(Json::objectValue);
  valid["uuid"] = "S-1-AB";
  for (const char* m : {"PRODUCT", "VERSION", "VERSIONTYPE", "SR", "CHANNEL", "CUSTOMERNO"})
    valid[m] = "x";
  valid["event"][0]["time"] = "t";
  const std::string temp = cache_.substr(folder_.path().size() + 1) + "/Temp/";
  folder_.Write(temp + "OLD.JSON", *jsonString(valid));
  const std::string bad = folder_.Write(temp + "bad.json", "{}");
  folder_.Write(temp + "copy-teld.json", *jsonString(valid));
  folder_.Write(temp + "note.txt", "x");
  const std::string out = Run([](Teld& t) {
    ASSERT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
    EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_SUCCESS);
  });
  EXPECT_TRUE(Has(out, "[Teld] moveJsonLogsFromTempToCacheFolder() : Found OLD.JSON"));
  EXPECT_TRUE(Has(out, "[Teld] moveJsonLogsFromTempToCacheFolder() : " + bad +
                           " is removed since it is invalid."));
  EXPECT_EQ(Files(cache_ + "/Temp"), (std::vector<std::string>{}));
  EXPECT_TRUE(pathExists(cache_ + "/Temp/copy-teld.json"));
  EXPECT_TRUE(pathExists(cache_ + "/Temp/note.txt"));
  EXPECT_TRUE(pathExists(cache_ + "/OLD.JSON"));
}

TEST_F(TeldTest, SettingsFileDecidesFirstUse) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"init_Flsuh":0,"interval":600})", "false"},
      {R"({"init_Flsuh":1})", "false"},
      {R"({"init_Flsuh":0,"interval":"600"})", "true"},
      {"", "true"},
  };
  for (const auto& [settings, firstUse] : cases) {
    std::filesystem::remove_all(cache_);
    if (*settings) WriteSettings(settings);
    const std::string out = Run([](Teld& t) {
      ASSERT_EQ(t.Teld_Init(kVendor, ""), TELD_STATUS_SUCCESS);
      EXPECT_EQ(t.Teld_Config(CFG_TIMEOUT, 0.0), TELD_STATUS_SUCCESS);
      EXPECT_EQ(t.Teld_Uninit(), TELD_STATUS_SUCCESS);
    });
    EXPECT_TRUE(Has(out, std::string("[Teld] Teld_Init() :  bFirstUse is set to ") + firstUse))
        << settings << out;
    // The release writes back what was loaded (nothing for an unreadable
    // record).
    const std::optional<J_Teld> saved = J_Teld::Decode(*readFile(cache_ + "/Teld.json", kMaxSettingsFileBytes));
    const std::optional<J_Teld> loaded = J_Teld::Decode(settings);
    EXPECT_EQ(saved, loaded.value_or(J_Teld{})) << settings;
  }
}

// A settings file that is no regular file of its folder, or too large, is
// unreadable: a first use with the defaults, and nothing is written through it.
TEST_F(TeldTest, HostileSettingsFileIsRefusedWithALine) {
  constexpr long kPeakBoundKiB = 256 * 1024;
  const std::string target = folder_.Write("elsewhere/Teld.json", R"({"init_Flsuh":0})");
  const std::string settings = cache_ + "/Teld.json";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0); }},
      {"link out of the folder",
       [&] { ASSERT_EQ(symlink(target.c_str(), settings.c_str()), 0); }},
      {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", settings.c_str()), 0); }},
      {"sparse file of 1.5 GB",
       [&] {
         WriteSettings("");
         ASSERT_EQ(truncate(settings.c_str(), 1536LL << 20), 0);
       }},
      {"settings one byte over the cap",
       [&] {
         std::string padded = R"({"init_Flsuh":0})";
         padded.resize(kMaxSettingsFileBytes + 1, ' ');
         WriteSettings(padded);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(cache_);
    std::filesystem::create_directories(cache_);
    c.make();
    const vx_testing::GuardedRun run = vx_testing::RunGuarded([&] {
      return Run([](Teld& t) {
        if (t.Teld_Init(kVendor, "") != TELD_STATUS_SUCCESS) return;
        t.Teld_Config(CFG_TIMEOUT, 0.0);
        t.Teld_Uninit();
      });
    }, kPeakBoundKiB);
    EXPECT_TRUE(run.finished) << "hung " << run.hung << ", peak " << run.peakKiB << " KiB";
    EXPECT_LT(run.peakKiB, kPeakBoundKiB);
    EXPECT_NE(run.output.find("[Teld] loadTeldJSON() : refused " + settings + ": "),
              std::string::npos) << run.output;
    EXPECT_TRUE(Has(run.output, "[Teld] loadTeldJSON() : failed to load teld.json"));
    EXPECT_TRUE(Has(run.output, "[Teld] Teld_Init() :  bFirstUse is set to true"));
  }
  EXPECT_EQ(readFile(target, kMaxSettingsFileBytes), R"({"init_Flsuh":0})");
}

TEST_F(TeldTest, DumpMsgMarkerSendsMessagesToTheSystemLog) {
  folder_.Write("Downloads/.Velmora/.ZQX/DumpMsg", "");
  const std::string out = Run([](Teld& t) {
    EXPECT_EQ(t.Teld_Init("", ""), TELD_STATUS_FAIL);
  });
  EXPECT_EQ(out.find("[Teld]"), std::string::npos) << out;
}

}  // namespace
}  // namespace teld
