#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/log_format.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::DumpRing;
using testing_support::LineSink;
using testing_support::ReadFile;
using testing_support::Wide;

class KernelLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = testing_support::MakeScratchDir();
    SetLogMode(nullptr, true, false);
    ResetDebugLog();
  }
  void TearDown() override {
    SetLogSink(nullptr);
    SetLogMode(nullptr, false, true);
  }
  std::string m_dir;
};

TEST(LogFormatTest, RewritesKernelConventions) {
  struct Case {
    const char* format;
    const char* narrow;
  } cases[] = {
      {"size %I64d vs %I64d", "size %lld vs %lld"},
      {"%-8I64u|%%I64d|%5.2f", "%-8llu|%%I64d|%5.2f"},
      {"plain %s %d", "plain %s %d"},
  };
  for (const Case& c : cases) {
    char out[64];
    ASSERT_TRUE(RewriteFormat(c.format, out, sizeof(out)));
    EXPECT_STREQ(c.narrow, out) << c.format;
  }
  wchar_t wide[64];
  ASSERT_TRUE(RewriteFormat(L"%s=%I64d %ls %c %%s", wide, 64));
  EXPECT_STREQ(L"%ls=%lld %ls %lc %%s", wide);
  char small[4];
  EXPECT_FALSE(RewriteFormat("%I64d", small, sizeof(small)));
}

TEST(LogFormatTest, WideToUtf8CutsAtCharacterBoundary) {
  char out[6];
  // 1 + 2 + 3 bytes: the euro sign does not fit beside the terminator.
  EXPECT_EQ(3u, WideToUtf8(L"a\u00e9\u20ac", out, 6));
  EXPECT_STREQ("a\xc3\xa9", out);
  char bad[8];
  const wchar_t invalid[] = {static_cast<wchar_t>(0x110000), 0};
  WideToUtf8(invalid, bad, sizeof(bad));
  EXPECT_STREQ("\xef\xbf\xbd", bad);
}

TEST_F(KernelLogTest, StoresLinesWithTimeThreadAndNormalisedEnding) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"ends in lf\n", "ends in lf\r\n"},   {"no ending", "no ending\r\n"},
      {"ends in cr\r", "ends in cr\r\n"},   {"crlf kept\r\n", "crlf kept\r\n"},
      {"lfcr kept\n\r", "lfcr kept\n\r"},
  };
  char tid[32];
  snprintf(tid, sizeof(tid), "[%08llx] ", static_cast<unsigned long long>(gettid()));
  for (const Case& c : cases) {
    ResetDebugLog();
    dprintf("%s", c.text);
    std::string ring = DumpRing(m_dir);
    std::regex stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} $");
    ASSERT_GE(ring.size(), 13u);
    EXPECT_TRUE(std::regex_match(ring.substr(0, 13), stamp)) << ring;
    EXPECT_EQ(std::string(tid) + c.stored, ring.substr(13)) << c.text;
  }
}

TEST_F(KernelLogTest, WideLinesStoreLowAndHighBytes) {
  dprintf(L"%s %I64d\n", L"w\u0101", -5000000000LL);
  std::string ring = DumpRing(m_dir);
  std::string expected = std::string("w\x01\x01", 3) + " -5000000000\r\n";
  ASSERT_GE(ring.size(), expected.size());
  EXPECT_EQ(expected, ring.substr(ring.size() - expected.size()));
}

TEST_F(KernelLogTest, LineFeedAtRingStartTurnsLastByteIntoCarriageReturn) {
  // Each line stores 13 + 11 + text + 2 bytes; fill so the final text's LF
  // lands on the ring's last byte.
  const size_t target = kDebugBufSize - 24 - 10;
  std::string filler(1000, 'f');
  size_t stored = 0;
  while (target - stored >= 1026 + 26) {
    dprintf("%s", filler.c_str());
    stored += 1026;
  }
  std::string rest(target - stored - 26, 'r');
  dprintf("%s", rest.c_str());
  dprintf("%s", "123456789\n");
  std::string ring = DumpRing(m_dir);
  // The ring wrapped by one byte: the dump starts at offset 1.
  ASSERT_EQ(static_cast<size_t>(kDebugBufSize), ring.size());
  EXPECT_EQ("123456789\r\n", ring.substr(ring.size() - 11));
  EXPECT_EQ(filler.substr(0, 4), ring.substr(24 - 1, 4));
}

TEST_F(KernelLogTest, FileOnlyModeLeavesRingUnchanged) {
  dprintf("%s", "in ring before");
  std::string before = DumpRing(m_dir);
  std::string path = m_dir + "/only.log";
  std::wstring wide = Wide(path);
  ASSERT_TRUE(SetLogMode(&wide[0], false, false));
  dprintf("%s", "file only line\n");
  ASSERT_TRUE(FlushLogFile());
  EXPECT_EQ(before, DumpRing(m_dir));
  std::string file = ReadFile(path);
  EXPECT_EQ("\xEF\xBB\xBF", file.substr(0, 3));
  EXPECT_NE(std::string::npos, file.find("] file only line\r\n"));
}

TEST_F(KernelLogTest, SamePathKeepsFileAndPathLengthLimit) {
  std::string path = m_dir + "/same.log";
  std::wstring wide = Wide(path);
  ASSERT_TRUE(SetLogMode(&wide[0], false, false));
  dprintf("%s", "first");
  ASSERT_TRUE(SetLogMode(&wide[0], true, false));
  dprintf("%s", "second");
  ASSERT_TRUE(FlushLogFile());
  std::string file = ReadFile(path);
  EXPECT_NE(std::string::npos, file.find("first\r\n"));
  EXPECT_NE(std::string::npos, file.find("second\r\n"));

  // 1023 characters through directories, as one name may hold 255 bytes.
  std::string deep = m_dir;
  while (deep.size() + 201 < 1023) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
  }
  deep += "/" + std::string(1023 - deep.size() - 1, 'f');
  std::wstring longest = Wide(deep);
  ASSERT_EQ(1023u, longest.size());
  EXPECT_TRUE(SetLogMode(&longest[0], true, false));
  std::wstring tooLong = longest + L"b";
  EXPECT_FALSE(SetLogMode(&tooLong[0], true, false));
  // The refused call changed nothing: the 1023-character file is still open.
  EXPECT_TRUE(FlushLogFile());
}

TEST_F(KernelLogTest, UnopenableFileIsRefusedAndLeavesNoFile) {
  std::wstring missing = Wide(m_dir + "/no/such/dir.log");
  LineSink sink;
  SetLogSink(&sink);
  EXPECT_FALSE(SetLogMode(&missing[0], true, false));
  EXPECT_FALSE(FlushLogFile());
  ASSERT_FALSE(sink.Lines().empty());
  EXPECT_NE(std::string::npos, sink.Lines().back().find("[SetLogWriteMode] Error - write file mode fail\n"));
}

TEST_F(KernelLogTest, SetDebugDestinationSwapsRingAndConsole) {
  std::string path = m_dir + "/dest.log";
  std::wstring wide = Wide(path);
  ASSERT_TRUE(SetLogMode(&wide[0], false, true));
  ASSERT_TRUE(SetDebugDestination(true));
  dprintf("%s", "to ring and file");
  EXPECT_NE(std::string::npos, DumpRing(m_dir).find("to ring and file"));
  ASSERT_TRUE(FlushLogFile());
  EXPECT_NE(std::string::npos, ReadFile(path).find("to ring and file"));
  ASSERT_TRUE(SetDebugDestination(false));
  ResetDebugLog();
  dprintf("%s", "not in ring");
  EXPECT_EQ(std::string::npos, DumpRing(m_dir).find("not in ring"));
}

TEST_F(KernelLogTest, SinkGetsPrefixedLineAtInfo) {
  LineSink sink;
  ASSERT_TRUE(SetLogSink(&sink));
  dprintf("value %d\n", 42);
  dprintf(L"wide %s\n", L"\u00e9");
  auto lines = sink.Lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("[SetLogSink] Local: "));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("\\[[0-9a-f]{8,}\\] value 42\n")));
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\[[0-9a-f]{8,}\\] wide \xc3\xa9\n")));
  for (auto severity : sink.Severities()) EXPECT_EQ(vx_utility::LS_INFO, severity);
}

TEST_F(KernelLogTest, OutputEntriesCheckLength) {
  EXPECT_TRUE(OutputDbgMsgA("abc", 3));
  EXPECT_FALSE(OutputDbgMsgA("abc", 2));
  EXPECT_FALSE(OutputDbgMsgA(nullptr, 3));
  EXPECT_FALSE(OutputDbgMsgA("", 0));
  EXPECT_TRUE(OutputDbgMsgW(L"\u00e9t\u00e9", 3));
  EXPECT_FALSE(OutputDbgMsgW(L"abc", 4 - 2));
  std::string ring = DumpRing(m_dir);
  EXPECT_NE(std::string::npos, ring.find("] abc\r\n"));
  EXPECT_NE(std::string::npos, ring.find("] \xc3\xa9t\xc3\xa9\r\n"));
}

TEST_F(KernelLogTest, RegulatedLineCountsCalls) {
  LineSink sink;
  SetLogSink(&sink);
  static CRegulateDbgMsg limiter = {0, 250, 3, 0, false};
  for (int i = 0; i < 5; ++i) limiter.Print("tick %d\n", 7);
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  limiter.Print("tick %d\n", 7);
  auto lines = sink.Lines();
  ASSERT_EQ(5u, lines.size());
  EXPECT_NE(std::string::npos, lines[1].find("] tick 7 (1)\n"));
  EXPECT_NE(std::string::npos, lines[2].find("] tick 7 (2)\n"));
  EXPECT_TRUE(std::regex_search(lines[3], std::regex("\\] tick 7 \\(3, \\d+ ms\\)\n$")));
  EXPECT_TRUE(std::regex_search(lines[4], std::regex("\\] tick 7 \\(3, (2[5-9]\\d|[3-9]\\d\\d) ms\\)\n$")));

  static CRegulateDbgMsg seconds = {0, 1000, 0, 0, true};
  seconds.Print(L"%s", L"wide");
  EXPECT_TRUE(std::regex_search(sink.Lines().back(), std::regex("\\] wide \\(1, \\d+ sec\\)\n$")));
}

TEST_F(KernelLogTest, HelpersFormatAsTheKernelDoes) {
  unsigned char guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_STREQ("{00112233-4455-6677-8899-AABBCCDDEEFF}", GUIDFormat(guid));
  EXPECT_STREQ(L"00112233-4455-6677-8899-AABBCCDDEEFF", GUIDFormat(static_cast<void*>(guid)));
  char ip[16];
  EXPECT_STREQ("192.168.1.20", FormatIP(0x1401A8C0u, ip));
  char narrow[] = "ab\xe9";
  EXPECT_STREQ(L"ab\u00e9", ToDoA2W(narrow));
  EXPECT_STREQ(L"", ToDoA2W(nullptr));

  LineSink sink;
  SetLogSink(&sink);
  unsigned char bytes[18];
  for (int i = 0; i < 18; ++i) bytes[i] = static_cast<unsigned char>(i == 1 ? 'A' : i);
  PrintMem(bytes, 18);
  auto lines = sink.Lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_NE(std::string::npos, lines[2].find(": 00 41 02 03:04 05 06 07-08 09 0a 0b:0c 0d 0e 0f   .A..............\n"));
  EXPECT_NE(std::string::npos, lines[3].find(": 10 11 "));
  PrintMem(bytes, 0);
  EXPECT_EQ(4u, sink.Lines().size());
}

TEST(AbnormalCountTest, CountsClampAndReset) {
  GetAbnormalCount(nullptr, nullptr, true);
  AddAbnormalError();
  AddAbnormalWarning();
  AddAbnormalWarning();
  unsigned errors = 9, warnings = 9;
  GetAbnormalCount(&errors, &warnings, false);
  EXPECT_EQ(1u, errors);
  EXPECT_EQ(2u, warnings);
  GetAbnormalCount(nullptr, nullptr, true);
  GetAbnormalCount(&errors, &warnings, false);
  EXPECT_EQ(0u, errors);
  EXPECT_EQ(0u, warnings);
}

}  // namespace
}  // namespace zorvik
