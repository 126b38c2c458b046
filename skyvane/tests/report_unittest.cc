#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "skyvane/MiscUtility.h"
#include "skyvane/Text.h"
#include "skyvane/XMLManager.h"
#include "skyvane/platform/files.h"
#include "skyvane/platform/zip_writer.h"
#include "skyvane/tests/temp_folder.h"

namespace skyvane {
namespace {

// Output of a command line (the test's oracles: xmllint, python3).
std::string run(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int code = pclose(pipe);
  if (status) *status = code;
  return output;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// One XPath result from xmllint, without the line end it adds.
std::string xpath(const std::string& expression, const std::string& path) {
  std::string result = run("xmllint --xpath '" + expression + "' " + quoted(path));
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

TEST(ReportXmlTest, XmllintReadsBackEveryValueAndTheSendOnlyKeysStayOut) {
  TempFolder folder;
  const std::map<std::string, std::string> record = {
      {"APPNAME", "Tom & Jerry <\"quoted\"> 'single'"},
      {"FUNCNAME", "f<int>(a&&b) + 3"},
      {"VGANAME", "line one\nline\ttwo"},
      {"CPUNAME", "Grüße 中文"},
      {"MODNAME", std::string("bad\x01" "byte\xff")},
      {"PROBDESC", "comment"},
      {"EMAIL_GDPR", "a@b.c"},
  };
  const std::string path = folder.path() + "/CrashRpt.xml";
  XMLManager::saveXML(path, record);

  int status = -1;
  const std::string lint = run("xmllint --noout " + quoted(path) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lint;
  EXPECT_EQ(xpath("string(/CRASHINFORMATION/@VERSION)", path), "6.0");
  EXPECT_EQ(xpath("count(/CRASHINFORMATION/*)", path), "5");
  EXPECT_EQ(xpath("count(/CRASHINFORMATION/*[count(@Value) != 1 or count(@*) != 1 or node()])", path), "0");
  EXPECT_EQ(xpath("count(/CRASHINFORMATION/@*)", path), "1");
  EXPECT_EQ(xpath("count(//PROBDESC | //EMAIL_GDPR)", path), "0");
  for (const char* key : {"APPNAME", "FUNCNAME", "VGANAME", "CPUNAME"}) {
    EXPECT_EQ(xpath("string(/CRASHINFORMATION/" + std::string(key) + "/@Value)", path),
              record.at(key)) << key;
  }
  // A byte XML cannot carry becomes U+FFFD instead of breaking the file.
  EXPECT_EQ(xpath("string(//MODNAME/@Value)", path),
            "bad\xEF\xBF\xBD" "byte\xEF\xBF\xBD");
  const auto text = platform::readFile(path, 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Tom &amp; Jerry &lt;&quot;quoted&quot;&gt;"), std::string::npos);
}

TEST(ReportXmlTest, UnwritableFolderPrintsTheLine) {
  testing::internal::CaptureStdout();
  XMLManager::saveXML("/nonexistent/folder/CrashRpt.xml", {{"A", "b"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[XMLManager][saveXML]: ", 0), 0u);
}

TEST(UtilTest, StringBetweenMarkers) {
  struct Case {
    const char* begin;
    const char* end;
    const char* text;
    const char* between;
  } cases[] = {
      {"Chipset Model: ", "\n", "x\n  Chipset Model: GPU A\n  Chipset Model: GPU B\n", "GPU A"},
      {"[", "]", "] a [b] c", "b"},
      {"<", ">", "> only before <", ""},
      {"missing", "\n", "text\n", ""},
      {"a", "", "abc", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Util::getStringBetween(c.begin, c.end, c.text), c.between) << c.text;
  }
}

TEST(UtilTest, ShellFileAndFolderHelpers) {
  EXPECT_EQ(Util::runShell("echo err >&2"), "err\n");
  EXPECT_EQ(Util::runShell("printf 'a\\nb\\n'"), "a\nb\n");

  TempFolder folder;
  const std::string file = folder.file("plain", "x");
  EXPECT_TRUE(Util::createFolder(file, false));
  EXPECT_EQ(*platform::readFile(file, 1 << 20), "x");
  EXPECT_TRUE(Util::createFolder(folder.path() + "/a/b/c", true));
  EXPECT_FALSE(Util::createFolder(folder.path() + "/x/y", false));

  testing::internal::CaptureStdout();
  EXPECT_EQ(Util::getFileContent(folder.path() + "/missing"), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Util][getFileContent] ", 0), 0u);

  EXPECT_EQ(Util::ramSizeText("17179869184"), "16384MB");
  EXPECT_EQ(Util::ramSizeText("1048575"), "0MB");
  EXPECT_EQ(Util::ramSizeText("x"), "");
  EXPECT_NE(Util::getRAMSize().find("MB"), std::string::npos);
  EXPECT_EQ(Util::getOSType().back(), ')');
}

TEST(UtilTest, CopyItemCopiesLinksAsLinksAndRefusesAnExistingDestination) {
  TempFolder folder;
  const std::string logs = folder.path() + "/logs";
  ASSERT_TRUE(Util::createFolder(logs + "/sub", true));
  TempFolder::writeTo(logs + "/sub/a.log", "abc");
  const std::string secret = folder.file("secret", "do not copy");
  ASSERT_EQ(symlink(secret.c_str(), (logs + "/link").c_str()), 0);

  Util::copyItem(logs, folder.path() + "/copy");
  EXPECT_EQ(*platform::readFile(folder.path() + "/copy/sub/a.log", 1 << 20), "abc");
  struct stat info;
  ASSERT_EQ(lstat((folder.path() + "/copy/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  testing::internal::CaptureStdout();
  Util::copyItem(secret, folder.path() + "/copy/sub/a.log");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Util][copyItem] ", 0), 0u);
  EXPECT_EQ(*platform::readFile(folder.path() + "/copy/sub/a.log", 1 << 20), "abc");
}

TEST(ZipWriterTest, HoldsTheFolderTreeWithoutWhatLinksPointAt) {
  TempFolder folder;
  const std::string report = folder.path() + "/MyApp";
  ASSERT_TRUE(Util::createFolder(report + "/logs", true));
  TempFolder::writeTo(report + "/CrashRpt.xml", "<x/>");
  TempFolder::writeTo(report + "/logs/app.log", "log");
  const std::string secret = folder.file("secret", "do not send");
  ASSERT_EQ(symlink(secret.c_str(), (report + "/link").c_str()), 0);

  std::string error;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(platform::zipFolder(report, report + ".zip", &error)) << error;
  EXPECT_NE(testing::internal::GetCapturedStdout().find("left out"), std::string::npos);
  const std::string listing =
      run("/usr/bin/python3 -c 'import sys, zipfile; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))' " +
          quoted(report + ".zip"));
  EXPECT_EQ(listing, "['CrashRpt.xml', 'logs/', 'logs/app.log']\n");
}

TEST(TextTest, OffsetsAndEncodings) {
  EXPECT_EQ(hexOffset(0), "0x0");
  EXPECT_EQ(hexOffset(255), "0xff");
  EXPECT_EQ(hexOffset(-16), "0x-10");
  EXPECT_EQ(percentEncode("Yorn"), "Yorn");
  EXPECT_EQ(percentEncode("a&b=c d#"), "a%26b%3Dc%20d%23");
  EXPECT_EQ(pathExtension("/a.b/MyApp_x.crash"), "crash");
  EXPECT_EQ(pathExtension("/a.b/noext"), "");
  EXPECT_EQ(appendPathComponent("/a/", "b"), "/a/b");
}

}  // namespace
}  // namespace skyvane
