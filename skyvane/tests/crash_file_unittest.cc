#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "skyvane/MacDumper.h"
#include "skyvane/MiscUtility.h"
#include "skyvane/tests/temp_folder.h"
#include "testing/support/guarded_child.h"

namespace skyvane {
namespace {

namespace fs = std::filesystem;

// A text report: the crashed thread goes through the system before it
// reaches the application's own frame.
std::string textReport(const std::string& pid, const std::string& appModule) {
  return "Process:               MyApp [" + pid + "]\n"
         "Parent Process:        launchd [1]\n"
         "\n"
         "Thread 0:: Dispatch queue: com.apple.main-thread\n"
         "0   libsystem_kernel.dylib        0x00007fff2033a9de mach_msg_trap + 10\n"
         "\n"
         "Thread 1 Crashed:\n"
         "0   libsystem_kernel.dylib        0x00007fff2033a462 __pthread_kill + 10\n"
         "1   libsystem_pthread.dylib       0x00007fff20368610 pthread_kill + 263\n"
         "2   " + appModule + "        0x000000010a2b3c4d main + 55\n"
         "3   " + appModule + "        0x000000010a2b0000 start + 1\n"
         "\n"
         "Thread 1 crashed with X86 Thread State (64-bit):\n"
         "  rax: 0x0000000000000000\n"
         "\n"
         "Binary Images:\n"
         "       0x10a2b0000 -        0x10a2cffff +" + appModule + " (1.0) <UUID> /Applications/MyApp\n"
         "    0x7fff2033a000 -     0x7fff20368fff  libsystem_kernel.dylib (7195) <UUID> /usr/lib/x\n";
}

// A JSON report: one header line, then the pretty-printed body.
std::string jsonReport(const std::string& pid, const std::string& frames,
                       const std::string& faulting = "1") {
  return "{\"app_name\":\"MyApp\",\"bug_type\":\"309\"}\n"
         "{\n"
         "  \"pid\" : " + pid + ",\n"
         "  \"faultingThread\" : " + faulting + ",\n"
         "  \"usedImages\" : [\n"
         "    {\"name\" : \"libsystem_kernel.dylib\", \"base\" : 1},\n"
         "    {\"CFBundleIdentifier\" : \"com.velmora.myapp\", \"name\" : \"MyApp\"},\n"
         "    {\"CFBundleIdentifier\" : \"\", \"name\" : \"Helper\"},\n"
         "    {\"CFBundleIdentifier\" : \"\"}\n"
         "  ],\n"
         "  \"threads\" : [ {\"frames\" : []}, {\"frames\" : " + frames + "} ]\n"
         "}\n";
}

MacDumper dumperFor(IniDictionary& dict, const std::string& exec,
                    const std::string& pid) {
  dict.set("exec", exec);
  dict.set("pid", pid);
  return MacDumper(INIManager(dict, {"p"}));
}

struct FrameCase {
  const char* name;
  std::string content;
  CrashFrameInfo expected;
};

// Parses each case's content written under fileName.
void expectFrames(const MacDumper& dumper, const std::string& fileName,
                  const std::vector<FrameCase>& cases) {
  TempFolder folder;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    const CrashFrameInfo frame =
        dumper.parseFileContent(folder.file(fileName, c.content));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame.moduleName, c.expected.moduleName);
    EXPECT_EQ(frame.offset, c.expected.offset);
    EXPECT_EQ(frame.functionText, c.expected.functionText);
  }
}

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(CrashFileDiscoveryTest, ExecutableNameComesFromTheFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"MyApp_2021-05-03-101112_host.crash", "MyApp"},
      {"MyApp-2022-05-03-101112.ips", "MyApp"},
      {"crash_helper-2023-01-01-101010.ips", "crash"},
      {"__MyApp_x.crash", "MyApp"},
      {"My_App_1.crash", "My"},
      {"notes.txt", ""},
  };
  for (const auto& [name, exec] : cases) {
    EXPECT_EQ(MacDumper::getExecName(name), exec) << name;
  }
}

TEST(CrashFileDiscoveryTest, ProcessIdComesFromTheContent) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string content;
    const char* pid;
  } cases[] = {
      {"a_1.crash", textReport("4242", "com.velmora.myapp"), "4242"},
      {"b_1.crash", "Process: MyApp\nParent Process: launchd [1]\n", ""},
      {"c-1.ips", jsonReport("77", "[]"), "77"},
      {"d-1.ips", "{}\n{\n}\n", "0"},
      // An .ips file whose path holds "crash" is read like a text report.
      {"crashy-1.ips", jsonReport("77", "[]"), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MacDumper::getPid(folder.file(c.name, c.content)), c.pid) << c.name;
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(MacDumper::getPid(folder.path() + "/missing_1.crash"), "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Util][getFileContent] ", 0), 0u);
}

TEST(CrashFileDiscoveryTest, FindsTheMatchingFileAndDeletesOtherProcesses) {
  TempFolder folder;
  folder.file("MyApp_2021-05-03-101112_host.crash", textReport("41", "com.velmora.myapp"));
  folder.file("MyApp-2022-05-03-101112.ips", jsonReport("42", "[]"));
  folder.file("MyApp_2021-05-03-999999_host.crash", textReport("7", "com.velmora.myapp"));
  folder.file("Other_2021-05-03-101112_host.crash", textReport("7", "x"));
  folder.file("MyApp_2021-05-03-101112_host.CRASH", textReport("7", "x"));
  folder.file("MyApp.log", "7");
  IniDictionary dict;
  const MacDumper dumper = dumperFor(dict, "MyApp", "42");
  EXPECT_EQ(dumper.findCrashFile(folder.path() + "/"),
            folder.path() + "/MyApp-2022-05-03-101112.ips");
  EXPECT_EQ(names(folder.path()),
            (std::vector<std::string>{"MyApp-2022-05-03-101112.ips", "MyApp.log",
                                      "MyApp_2021-05-03-101112_host.CRASH",
                                      "Other_2021-05-03-101112_host.crash"}));
}

// Entries a crash file's name may stand for that must not be read whole,
// followed out of the folder or waited on.
TEST(CrashFileDiscoveryTest, HostileEntriesAreRefusedWithALineAndNeverChosen) {
  constexpr long kPeakBoundKiB = 256 * 1024;
  TempFolder outside;
  const std::string report = outside.file("report", textReport("42", "com.velmora.myapp"));
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link out of the folder to a matching report",
       [&](const std::string& p) { ASSERT_EQ(symlink(report.c_str(), p.c_str()), 0); }},
      {"link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
      {"sparse file of 1.5 GB",
       [](const std::string& p) { ASSERT_EQ(truncate(TempFolder::writeTo(p, "").c_str(), 1536LL << 20), 0); }},
      {"matching report one byte over the cap",
       [](const std::string& p) {
         std::string text = textReport("42", "com.velmora.myapp");
         text.resize(kMaxCrashFileBytes + 1, ' ');
         TempFolder::writeTo(p, text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string entry = folder.path() + "/MyApp_2026-01-01-000000_host.crash";
    c.make(entry);
    const vx_testing::GuardedRun run = vx_testing::RunGuarded([&] {
      IniDictionary dict;
      const MacDumper dumper = dumperFor(dict, "MyApp", "42");
      testing::internal::CaptureStdout();
      const std::string found = dumper.findCrashFile(folder.path() + "/");
      return "found=" + found + "\n" + testing::internal::GetCapturedStdout();
    }, kPeakBoundKiB);
    EXPECT_TRUE(run.finished) << "hung " << run.hung << ", peak " << run.peakKiB << " KiB";
    EXPECT_LT(run.peakKiB, kPeakBoundKiB);
    EXPECT_EQ(run.output.rfind("found=\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("[Util][getFileContent] "), std::string::npos) << run.output;
    // Not this process's report: housekeeping removes the entry itself,
    // never what a link points at.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry))) << run.output;
    std::ifstream in(report);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              textReport("42", "com.velmora.myapp"));
  }
}

TEST(CrashFileDiscoveryTest, EmptyMissingOrForeignFoldersGiveNothing) {
  TempFolder folder;
  folder.file("Other_1_host.crash", textReport("42", "x"));
  IniDictionary dict;
  const MacDumper dumper = dumperFor(dict, "MyApp", "42");
  EXPECT_EQ(dumper.findCrashFile(folder.path() + "/"), "");
  EXPECT_EQ(names(folder.path()), std::vector<std::string>{"Other_1_host.crash"});

  testing::internal::CaptureStdout();
  EXPECT_EQ(dumper.findCrashFile(folder.path() + "/missing/"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[MacDumper][findCrashFile] ", 0), 0u);
}

TEST(CrashFileParsingTest, TextReportNamesTheFirstApplicationFrame) {
  IniDictionary dict;
  expectFrames(dumperFor(dict, "MyApp", "1"), "MyApp_x.crash", {
      {"bundle", textReport("1", "com.velmora.myapp"),
       {"com.velmora.myapp", "0x3c4d", "main + 55"}},
      // Names holding the digit 0 come out whole.
      {"digit zero", textReport("1", "com.velmora.app10"),
       {"com.velmora.app10", "0x3c4d", "main + 55"}},
      {"no image list",
       "Thread 0 Crashed:\n0   libfoo.dylib   0x0000000000001000 f + 1\n"
       "1   MyCore    0x00000000000020ff g + 2\n",
       {"MyCore", "00000000000020ff", "g + 2"}},
      {"unknown module resets, the next frame is taken",
       "Thread 0 Crashed:\n0   ???   0x0000000000001000 ???\n"
       "1   MyCore    0x0000000000002000 g + 2\nBinary Images:\n"
       "0x1000 - 0x3000 MyCore (1) <x> /p\n",
       {"MyCore", "0x1000", "g + 2"}},
      {"empty module takes exec",
       "Thread 0 Crashed:\n0                0x0000000000001000 h + 3\n",
       {"MyApp", "(Unknown)", "h + 3"}},
      {"all system frames: the last one",
       "Thread 0 Crashed:\n0   liba.dylib   0x10 a + 1\n1   libb.dylib   0x20 b + 2\n",
       {"libb.dylib", "20", "b + 2"}},
      {"no crashed thread", "Thread 0:\n0   MyCore   0x10 a\n",
       {"(Unknown)", "(Unknown)", "(Unknown)"}},
      {"empty file", "", {"(Unknown)", "(Unknown)", "(Unknown)"}},
  });
}

TEST(CrashFileParsingTest, JsonReportNamesTheFirstApplicationFrame) {
  IniDictionary dict;
  const MacDumper dumper = dumperFor(dict, "MyApp", "1");
  expectFrames(dumper, "MyApp-x.ips", {
      {"system then application",
       jsonReport("1", "[{\"imageIndex\":0,\"imageOffset\":4096,\"symbol\":\"__pthread_kill\",\"symbolLocation\":10},"
                       "{\"imageIndex\":1,\"imageOffset\":255,\"symbol\":\"main\",\"symbolLocation\":55}]"),
       {"com.velmora.myapp", "0xff", "main + 55"}},
      {"no symbol keeps the text before",
       jsonReport("1", "[{\"imageIndex\":0,\"imageOffset\":0,\"symbol\":\"k\",\"symbolLocation\":1},"
                       "{\"imageIndex\":1,\"imageOffset\":0}]"),
       {"com.velmora.myapp", "0x0", "k + 1"}},
      {"empty bundle id uses the name; nameless images are skipped",
       jsonReport("1", "[{\"imageIndex\":3,\"imageOffset\":1},{\"imageIndex\":2,\"imageOffset\":\"16\"}]"),
       {"Helper", "0x10", "(Unknown)"}},
      {"image index outside the list is skipped",
       jsonReport("1", "[{\"imageIndex\":9,\"imageOffset\":1}]"),
       {"(Unknown)", "(Unknown)", "(Unknown)"}},
      {"faulting thread beyond the threads", jsonReport("1", "[]", "5"),
       {"(Unknown)", "(Unknown)", "(Unknown)"}},
      {"empty frames", jsonReport("1", "[]"), {"(Unknown)", "(Unknown)", "(Unknown)"}},
      {"header alone", "{\"app_name\":\"MyApp\"}\n", {"(Unknown)", "(Unknown)", "(Unknown)"}},
  });
  TempFolder folder;
  testing::internal::CaptureStdout();
  dumper.parseFileContent(folder.file("MyApp-y.ips", "{\"app_name\":\"MyApp\"}\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[MacDumper][parseFileContent_IPS] ", 0), 0u);
  // Other extensions are not read at all.
  const CrashFrameInfo none = dumper.parseFileContent(folder.path() + "/missing.txt");
  EXPECT_EQ(none.moduleName, "(Unknown)");
}

// The user folder is fixed at its first use in the process.
std::string userReports() {
  static TempFolder* folder = [] {
    auto* made = new TempFolder;
    setenv("SKYVANE_USER_REPORTS_DIR", made->path().c_str(), 1);
    return made;
  }();
  EXPECT_EQ(Util::userDiagnosticReportsFolder(), folder->path() + "/");
  return folder->path();
}

TEST(MacDumperTest, WaitsOnePauseLessThanAttemptsAndStopsWhenTheFileAppears) {
  const std::string user = userReports();
  setenv("SKYVANE_SYSTEM_REPORTS_DIR", "/nonexistent/system/", 1);
  IniDictionary dict;
  struct Case {
    int retry;
    int appearsAfterPause;  // 0: never
    int pauses;
    const char* modName;
  } cases[] = {
      {0, 0, 1, "(StdUser)"},  {3, 0, 4, "(StdUser)"}, {-2, 0, 0, "(StdUser)"},
      {60, 3, 3, "com.velmora.myapp"}, {3, 0, 4, "(StdUser)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retry);
    MacDumper dumper = dumperFor(dict, "MyApp", "42");
    int pauses = 0;
    dumper.pause = [&] {
      if (++pauses == c.appearsAfterPause) {
        TempFolder::writeTo(user + "/MyApp_1_host.crash", textReport("42", "com.velmora.myapp"));
      }
    };
    testing::internal::CaptureStdout();
    dumper.dump(c.retry);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pauses, c.pauses);
    EXPECT_EQ(dumper.strModName, c.modName);
    fs::remove(user + "/MyApp_1_host.crash");
  }
}

TEST(MacDumperTest, FileInTheSystemFolderNeedsNoPauseAndAnAdminKeepsEmpty) {
  userReports();
  TempFolder system;
  setenv("SKYVANE_SYSTEM_REPORTS_DIR", system.path().c_str(), 1);
  IniDictionary dict;
  MacDumper dumper = dumperFor(dict, "MyApp", "42");
  int pauses = 0;
  dumper.pause = [&] { ++pauses; };
  testing::internal::CaptureStdout();
  dumper.dump(1);
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(dumper.strModName, "(Empty)");  // a listable system folder: admin

  system.file("MyApp-1.ips", jsonReport("42", "[{\"imageIndex\":1,\"imageOffset\":17}]"));
  dumper.dump(3);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(dumper.strModName, "com.velmora.myapp");
  EXPECT_EQ(dumper.strOffset, "0x11");
  unsetenv("SKYVANE_SYSTEM_REPORTS_DIR");
}

}  // namespace
}  // namespace skyvane
