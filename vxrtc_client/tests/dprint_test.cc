#include "vxrtc_client/base/dprint.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vx_utility/logging.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/std_stream_capture.h"

namespace vxrtc_client {
namespace {

using vx_utility::LogMessage;
using vx_utility::LoggingSeverity;

// Tag and threshold as the device library sets them at its first video
// factory, and a sink; all put back afterwards.
class DprintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tag = LogMessage::g_log_tag;
    m_minimum = LogMessage::g_min_sev_;
    LogMessage::SetLoggingTag("rtc_media");
  }
  void TearDown() override {
    LogMessage::SetLoggingTag(m_tag.c_str());
    LogMessage::LogToDebug(m_minimum);
  }

  testing::LineSink m_sink;

 private:
  std::string m_tag;
  LoggingSeverity m_minimum = vx_utility::LS_NONE;
};

struct NarrowCase {
  void (*print)(const char*, ...);
  const char* colour;  // empty for plain text
  LoggingSeverity severity;
  const char* severity_name;
  const char* function;
  int line;
};

const NarrowCase kNarrowCases[] = {
    {dprintf, "", vx_utility::LS_VERBOSE, "VERBOSE", "void dprintf(const char *, ...)", 79},
    {dprintInfo, "\033[1;36m", vx_utility::LS_INFO, "INFO", "void dprintInfo(const char *, ...)", 96},
    {dprintError, "\033[1;31m", vx_utility::LS_ERROR, "ERROR", "void dprintError(const char *, ...)", 113},
    {dprintWatch, "\033[1;32m", vx_utility::LS_INFO, "INFO", "void dprintWatch(const char *, ...)", 130},
    {dprintScopeDetail, "\033[1;32m", vx_utility::LS_SCOPE_DETAIL, "DETAIL",
     "void dprintScopeDetail(const char *, ...)", 147},
    {dprintScopeInfo, "\033[1;32m", vx_utility::LS_INFO_FORCED, "INFO",
     "void dprintScopeInfo(const char *, ...)", 164},
    {dprintScopeWarning, "\033[1;32m", vx_utility::LS_WARNING_FORCED, "WARNING",
     "void dprintScopeWarning(const char *, ...)", 181},
    {dprintScopeError, "\033[1;32m", vx_utility::LS_ERROR_FORCED, "ERROR",
     "void dprintScopeError(const char *, ...)", 198},
};

// The colour is reset before the text's closing newlines.
std::string Console(const NarrowCase& c, const std::string& text) {
  if (!*c.colour) return text;
  const size_t body = text.find_last_not_of('\n') + 1;
  return c.colour + text.substr(0, body) + "\033[m" + text.substr(body);
}

TEST_F(DprintTest, EachFunctionPrintsItsColourAndLogsItsFields) {
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.function);
    m_sink.Clear();
    const std::string console =
        testing::Captured(STDOUT_FILENO, [&] { c.print("%s, idx = %d\n", "void Caller()", 7); });
    EXPECT_EQ(Console(c, "void Caller(), idx = 7\n"), console);
    ASSERT_EQ(1u, m_sink.lines.size());
    EXPECT_EQ(c.severity, m_sink.severities[0]);
    EXPECT_EQ(std::string("[rtc_media][") + c.severity_name + "][" + c.function + "][" +
                  std::to_string(c.line) + "]void Caller(), idx = 7\n\n",
              m_sink.last());
  }
}

// Whatever the process prints next starts its own line clean: a reader of
// standard output that parses each line (JSON events, say) reads it whole.
TEST_F(DprintTest, ColouredLineLeavesTheNextLineClean) {
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.function);
    const std::string console = testing::Captured(STDOUT_FILENO, [&] {
      c.print("%s\n", "void Caller()");
      fputs("{\"event\": \"joined\"}\n", stdout);
      fflush(stdout);
    });
    const size_t newline = console.find('\n');
    ASSERT_NE(std::string::npos, newline) << console;
    EXPECT_EQ("{\"event\": \"joined\"}\n", console.substr(newline + 1));
  }
  const std::string twice = testing::Captured(STDOUT_FILENO, [] { dprintError("%s\n\n", "void Caller()"); });
  EXPECT_EQ("\033[1;31mvoid Caller()\033[m\n\n", twice);
}

TEST_F(DprintTest, InfoLineHasTheFieldsLogReadersMatch) {
  dprintInfo("%s\n", "void *CreateVXRTCAudioFactory(void *)");
  // POSIX extended expression: <regex> trips a false GCC 12 warning.
  regex_t line;
  ASSERT_EQ(0, regcomp(&line, R"(^\[rtc_media\]\[INFO\]\[void dprintInfo\(const char \*, \.\.\.\)\]\[96\])",
                       REG_EXTENDED | REG_NOSUB));
  EXPECT_EQ(0, regexec(&line, m_sink.last().c_str(), 0, nullptr, 0)) << m_sink.last();
  regfree(&line);
}

TEST_F(DprintTest, LongTextIsCutAt1022CharactersInBothPlaces) {
  const std::string text(2000, 'x');
  const std::string console = testing::Captured(STDOUT_FILENO, [&] { dprintInfo("%s", text.c_str()); });
  EXPECT_EQ("\033[1;36m" + std::string(1022, 'x') + "\033[m", console);
  EXPECT_EQ("[rtc_media][INFO][void dprintInfo(const char *, ...)][96]" + std::string(1022, 'x') + "\n",
            m_sink.last());
}

TEST_F(DprintTest, WideTextReachesConsoleAndLogAsUtf8) {
  const std::string console = testing::Captured(STDOUT_FILENO, [] {
    dprintf(L"%ls, name = %ls %d\n", L"void Caller()", L"Grüße 東京 \U0001F3A4", 3);
  });
  const std::string utf8 = "void Caller(), name = Gr\u00fc\u00dfe \u6771\u4eac \U0001F3A4 3\n";
  EXPECT_EQ(utf8, console);
  EXPECT_EQ(vx_utility::LS_VERBOSE, m_sink.severities.back());
  EXPECT_EQ("[rtc_media][VERBOSE][void dprintf(const wchar_t *, ...)][61]" + utf8 + "\n", m_sink.last());
}

TEST_F(DprintTest, WideValuesThatAreNoCharacterShowAsReplacement) {
  const wchar_t text[] = {L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0x110000), L'\n', 0};
  const std::string console = testing::Captured(STDOUT_FILENO, [&] { dprintf(L"%ls", text); });
  EXPECT_EQ("a\uFFFDb\uFFFD\n", console);
  EXPECT_EQ("[rtc_media][VERBOSE][void dprintf(const wchar_t *, ...)][61]a\uFFFDb\uFFFD\n\n", m_sink.last());
}

TEST_F(DprintTest, LongWideTextIsCutAt1022CharactersAndItsLogCopyAtACharacter) {
  // Two bytes per character in UTF-8: 1022 characters on the console, the
  // 511 that fit 1022 bytes in the log.
  const std::wstring text(2000, L'\u00e9');
  std::string console;
  for (int i = 0; i < 1022; ++i) console += "\u00e9";
  std::string logged;
  for (int i = 0; i < 511; ++i) logged += "\u00e9";
  EXPECT_EQ(console, testing::Captured(STDOUT_FILENO, [&] { dprintf(L"%ls", text.c_str()); }));
  EXPECT_EQ("[rtc_media][VERBOSE][void dprintf(const wchar_t *, ...)][61]" + logged + "\n", m_sink.last());
}

TEST_F(DprintTest, FromInfoUpLinesReachStandardErrorAndDprintfNever) {
  LogMessage::LogToDebug(vx_utility::LS_INFO);
  std::string text;
  testing::Captured(STDOUT_FILENO, [&] {
    text = testing::Captured(STDERR_FILENO, [] {
      for (const NarrowCase& c : kNarrowCases) c.print("%s\n", c.function);
      dprintf(L"%ls\n", L"void dprintf(const wchar_t *, ...)");
    });
  });
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.function);
    const std::string line = std::string("[rtc_media][") + c.severity_name + "][" + c.function +
                             "][" + std::to_string(c.line) + "]" + c.function + "\n\n";
    const bool reaches = c.severity != vx_utility::LS_VERBOSE &&
                         c.severity != vx_utility::LS_SCOPE_DETAIL;
    EXPECT_EQ(reaches, text.find(line) != std::string::npos) << text;
  }
  EXPECT_EQ(std::string::npos, text.find("dprintf(")) << text;
  EXPECT_NE(std::string::npos, text.find("[rtc_media][WARNING][void dprintScopeWarning")) << text;
}

}  // namespace
}  // namespace vxrtc_client
