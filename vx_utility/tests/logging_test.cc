/*
 * Checks the logging front end and the file sink from outside, comparing literal text with what
 * reaches an installed sink, standard error or a log file. Tag, stderr threshold and installed
 * sink are process-wide, so the LoggingTest fixture sets them before each of its tests and resets
 * them afterwards. The LogSinkImp tests mostly call OnLogMessage directly, which gives them full
 * control of text and severity. Those that read a file back do so only after Finalize, when the
 * queued lines have been written.
 */
#include "vx_utility/logging.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vx_utility/log_sink_imp.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vx_utility/tests/log_record_matcher.h"

namespace vx_utility {
namespace {

using testing_support::ScopedTempDir;

// Keeps what the logger hands over, in order of arrival. It has no lock, so it suits tests that
// log from one thread.
class RecordingSink : public LogSink {
 public:
  void OnLogMessage(const char* text, LoggingSeverity severity) override {
    lines.emplace_back(text, severity);
  }
  void SetDumpScopeLog(bool enable) override { dump_scope.push_back(enable); }

  // Each text is the complete line, prefix and closing line feed included, with the severity as
  // the caller gave it.
  std::vector<std::pair<std::string, LoggingSeverity>> lines;
  std::vector<bool> dump_scope;
};

// Every test starts from the load-time state and leaves it behind.
class LoggingTest : public ::testing::Test {
 protected:
  // LS_NONE as threshold keeps ordinary severities off standard error while the sink still
  // receives them. The sink goes in last, once the other settings are in place.
  void SetUp() override {
    LogMessage::SetLoggingTag("vx_utility");
    LogMessage::LogToDebug(LS_NONE);
    LogMessage::AddLogSink(&sink_);
  }
  // The logger holds the address of sink_, which dies with the fixture, so it is taken out here
  // before a later log line could reach it.
  void TearDown() override {
    LogMessage::AddLogSink(nullptr);
    LogMessage::LogToDebug(LS_NONE);
    LogMessage::SetLoggingTag("vx_utility");
  }

  // Logs one line and returns what reached standard error.
  static std::string LogCapturingStderr(LoggingSeverity severity,
                                        const char* text) {
    ::testing::internal::CaptureStderr();
    // The temporary ends with this statement, and the finished line must be out by then, because
    // the capture is read next.
    LogMessage("src/x", "Foo", 12, severity).stream() << text;
    return ::testing::internal::GetCapturedStderr();
  }

  RecordingSink sink_;
};

TEST_F(LoggingTest, LinePrefixNamesTagSeverityFunctionAndLineButNotFile) {
  LogMessage("src/x", "Foo", 12, LS_ERROR).stream() << "bar";
  ASSERT_EQ(sink_.lines.size(), 1u);
  EXPECT_EQ(sink_.lines[0].first, "[vx_utility][ERROR][Foo][12]bar\n");
  EXPECT_EQ(sink_.lines[0].second, LS_ERROR);

  LogMessage::SetLoggingTag("vxrtc");
  VX_LOG(LS_WARNING) << "n=" << 5;
  ASSERT_EQ(sink_.lines.size(), 2u);
  // rfind with position 0 is a test for a prefix. The line number that follows is left open, since
  // it moves whenever this file is edited.
  EXPECT_EQ(sink_.lines[1].first.rfind("[vxrtc][WARNING][TestBody][", 0), 0u)
      << sink_.lines[1].first;
  EXPECT_NE(sink_.lines[1].first.find("]n=5\n"), std::string::npos);
}

// With the default threshold at 5, lines from 5 upward reach standard error. The forced severities
// 102 to 104 share their names with 2 to 4 but lie above it: 4 stays silent and 104 is printed,
// both as ERROR.
TEST_F(LoggingTest, SeverityNamesAndDefaultStderrThreshold) {
  struct Case {
    int32_t severity;
    const char* name;
    bool reaches_stderr_by_default;
  };
  const Case cases[] = {
      {-1, "DETAIL", false},  {0, "SENSITIVE", false}, {1, "VERBOSE", false},
      {2, "INFO", false},     {3, "WARNING", false},   {4, "ERROR", false},
      {5, "NONE", true},      {6, "UNKNOWN", true},    {7, "UNKNOWN", true},
      {-2, "UNKNOWN", false}, {101, "UNKNOWN", true},  {102, "INFO", true},
      {103, "WARNING", true}, {104, "ERROR", true},    {105, "UNKNOWN", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.severity);
    const LoggingSeverity severity = static_cast<LoggingSeverity>(c.severity);
    EXPECT_STREQ(SeverityName(severity), c.name);
    // All cases share one sink, so it is emptied for the count of one below to refer to this case
    // alone.
    sink_.lines.clear();
    const std::string err = LogCapturingStderr(severity, "bar");
    const std::string expected =
        std::string("[vx_utility][") + c.name + "][Foo][12]bar\n";
    EXPECT_EQ(err, c.reaches_stderr_by_default ? expected : "");
    // The sink gets every line whatever its severity.
    ASSERT_EQ(sink_.lines.size(), 1u);
    EXPECT_EQ(sink_.lines[0].first, expected);
  }
}

TEST_F(LoggingTest, ThresholdComparesSignedNumbers) {
  // The threshold is inclusive: a line exactly at it is printed and one just below is not.
  LogMessage::LogToDebug(LS_SCOPE_DETAIL);
  EXPECT_EQ(LogCapturingStderr(LS_SCOPE_DETAIL, "d"),
            "[vx_utility][DETAIL][Foo][12]d\n");
  EXPECT_EQ(LogCapturingStderr(static_cast<LoggingSeverity>(-2), "u"), "");

  // Forced severities get no exemption, they are only large numbers. A threshold of 103 therefore
  // silences 102.
  LogMessage::LogToDebug(LS_WARNING_FORCED);
  EXPECT_EQ(LogCapturingStderr(LS_INFO_FORCED, "i"), "");
  EXPECT_EQ(LogCapturingStderr(LS_WARNING_FORCED, "w"),
            "[vx_utility][WARNING][Foo][12]w\n");
}

TEST_F(LoggingTest, RemovedSinkGetsNothingMore) {
  EXPECT_EQ(LogMessage::GetCurrentLogSink(), &sink_);
  VX_LOG(LS_INFO) << "one";
  LogMessage::AddLogSink(nullptr);
  EXPECT_EQ(LogMessage::GetCurrentLogSink(), nullptr);
  VX_LOG(LS_INFO) << "two";
  LogMessage::DumpScopeLog(true);  // no sink: nothing happens
  EXPECT_EQ(sink_.lines.size(), 1u);
  EXPECT_TRUE(sink_.dump_scope.empty());

  RecordingSink other;
  LogMessage::AddLogSink(&sink_);
  LogMessage::AddLogSink(&other);  // replaces, does not add
  VX_LOG(LS_INFO) << "three";
  LogMessage::DumpScopeLog(false);
  EXPECT_EQ(sink_.lines.size(), 1u);
  EXPECT_EQ(other.lines.size(), 1u);
  EXPECT_EQ(other.dump_scope, std::vector<bool>{false});
}

// The usable text is two bytes shorter than the size given: one goes to the terminator and the
// last byte is never written. With size 8, six characters fit, the terminator lands at index 6 and
// index 7 keeps its old value; a seventh character is cut and the call returns false.
TEST_F(LoggingTest, GenerateDebugLogStringKeepsLastByteAndWarnsWhenCut) {
  struct Case {
    uint32_t size;
    const char* text;
    bool fits;
    const char* kept;
  };
  const Case cases[] = {
      {8, "abcdef", true, "abcdef"},
      {8, "abcdefg", false, "abcdef"},
      {8, "abcdefghijk", false, "abcdef"},
      {2, "", true, ""},
      {2, "a", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sink_.lines.clear();
    char buffer[16];
    // The filler makes a write to the reserved last byte visible.
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(GenerateDebugLogString(buffer, c.size, "%s", c.text), c.fits);
    EXPECT_STREQ(buffer, c.kept);
    EXPECT_EQ(buffer[c.size - 1], 'Z');
    if (c.fits) {
      EXPECT_TRUE(sink_.lines.empty());
    } else {
      ASSERT_EQ(sink_.lines.size(), 1u);
      EXPECT_EQ(sink_.lines[0].second, LS_WARNING);
      const std::string& line = sink_.lines[0].first;
      // The function field of this warning is a whole signature, spacing included, not a bare
      // name. The line number after it is left open, so the start and the end of the line are
      // compared separately.
      EXPECT_EQ(line.rfind("[vx_utility][WARNING][bool "
                           "vx_utility::GenerateDebugLogString(char *, "
                           "uint32_t, const char *, ...)][",
                           0),
                0u)
          << line;
      const std::string tail =
          "]buffer is not enough, buffer_size:" + std::to_string(c.size) +
          "\n";
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
  }

  char untouched[4] = {'Z', 'Z', 'Z', 'Z'};
  // Sizes 1 and 0 leave no room even for a terminator beside the reserved byte, so the call fails
  // and writes nothing.
  EXPECT_FALSE(GenerateDebugLogString(untouched, 1, "x"));
  EXPECT_FALSE(GenerateDebugLogString(untouched, 0, "x"));
  // The length is given explicitly because the array holds no terminator.
  EXPECT_EQ(std::string(untouched, 4), "ZZZZ");

  sink_.lines.clear();
  // A null buffer is logged as an error, unlike a cut text, which is only a warning.
  EXPECT_FALSE(GenerateDebugLogString(nullptr, 8, "x"));
  ASSERT_EQ(sink_.lines.size(), 1u);
  EXPECT_EQ(sink_.lines[0].second, LS_ERROR);
  EXPECT_NE(sink_.lines[0].first.find("]parameters are nullptr\n"),
            std::string::npos);
}

TEST_F(LoggingTest, VxLogfFormatsIntoTheLine) {
  VX_LOGF(LS_ERROR, "value %d of %s", 7, "x");
  ASSERT_EQ(sink_.lines.size(), 1u);
  const std::string& line = sink_.lines[0].first;
  EXPECT_NE(line.find("][TestBody]["), std::string::npos) << line;
  EXPECT_NE(line.find("]value 7 of x\n"), std::string::npos) << line;

  // An over-long text: the warning first, then the line cut to 1022 bytes.
  sink_.lines.clear();
  VX_LOGF(LS_ERROR, "%s", std::string(2000, 'a').c_str());
  ASSERT_EQ(sink_.lines.size(), 2u);
  EXPECT_NE(sink_.lines[0].first.find("buffer_size:1024"), std::string::npos);
  // Of the 1024 bytes, the terminator and the reserved byte leave 1022. Finding a run of 1022 but
  // none of 1023 fixes the length exactly.
  EXPECT_NE(sink_.lines[1].first.find("]" + std::string(1022, 'a') + "\n"),
            std::string::npos);
  EXPECT_EQ(sink_.lines[1].first.find(std::string(1023, 'a')),
            std::string::npos);
}

TEST(LoggingHelpersTest, CheckPointers) {
  int a = 0;
  int b = 0;
  // A count of zero is a failure, even when a valid pointer follows it.
  EXPECT_FALSE(check_pointers(0));
  EXPECT_FALSE(check_pointers(0, &a));
  EXPECT_TRUE(check_pointers(2, &a, &b));
  EXPECT_FALSE(check_pointers(2, nullptr, &b));
  EXPECT_FALSE(check_pointers(2, &a, nullptr));
  // Only count arguments are read.
  EXPECT_TRUE(check_pointers(1, &a, nullptr));
}

// The name starts after the last separator of either kind, so mixed paths work, and a path ending
// in a separator gives an empty name.
TEST(LoggingHelpersTest, FilenameFromPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"src/x", "x"},           {"a\\b/c.cc", "c.cc"}, {"a/b\\c.cc", "c.cc"},
      {"plain.cc", "plain.cc"}, {"dir/", ""},          {"", ""},
      {"/abs", "abs"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(FilenameFromPath(c.first), c.second) << c.first;
  }
  const char* whole = "plain";
  // This compares addresses, not text: without a separator the argument itself comes back, not a
  // copy.
  EXPECT_EQ(FilenameFromPath(whole), whole);
}

TEST(LoggingHelpersTest, DiffTimeGrowsFromLoad) {
  const double first = LogMessage::DiffTime();
  EXPECT_GE(first, 0.0);
  // Equality is allowed because two calls may fall within the same clock tick.
  EXPECT_GE(LogMessage::DiffTime(), first);
}

// A file that cannot be opened gives an empty list, so the callers' checks on the number of lines
// also catch a missing file.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Six lines are offered and three accepted. Those sent before Initialize, below the minimum or
// after Finalize are dropped without using up a number, so the records are numbered 1, 2 and 3.
TEST(LogSinkImpTest, WritesRecordsInFileFormat) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("format.log");
  LogSinkImp sink;
  sink.OnLogMessage("[t][INFO][f][1]before initialize\n", LS_INFO);
  ASSERT_TRUE(sink.Initialize(path.c_str(), LS_INFO));
  sink.OnLogMessage("[t][INFO][f][1]first\n", LS_INFO);
  sink.OnLogMessage("[t][VERBOSE][f][2]below minimum\n", LS_VERBOSE);
  // Both the inner and the closing line feed become spaces, which keeps one record on one line of
  // the file.
  sink.OnLogMessage("[t][ERROR][f][3]two\nline feeds\n", LS_ERROR);
  sink.OnLogMessage("[t][INFO][f][4]forced\n", LS_INFO_FORCED);
  sink.FlushQueue();
  EXPECT_TRUE(sink.Finalize());
  sink.OnLogMessage("[t][ERROR][f][5]after finalize\n", LS_ERROR);

  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 3u);
  const testing_support::LogRecordMatcher record(".*");
  ASSERT_TRUE(record.ok());
  std::vector<std::string> m;
  ASSERT_TRUE(record.Match(lines[0], &m)) << lines[0];
  EXPECT_EQ(m[1], "00000001");
  EXPECT_GE(std::stod(m[2]), 0.0);
  EXPECT_LT(std::stod(m[2]), 60.0);
  // The id belongs to the thread that called OnLogMessage.
  EXPECT_EQ(std::stoul(m[3]), Thread::CurrentThreadId());
  EXPECT_EQ(m[4], "[t][INFO][f][1]first ");
  ASSERT_TRUE(record.Match(lines[1], &m)) << lines[1];
  EXPECT_EQ(m[1], "00000002");
  EXPECT_EQ(m[4], "[t][ERROR][f][3]two line feeds ");
  ASSERT_TRUE(record.Match(lines[2], &m)) << lines[2];
  EXPECT_EQ(m[1], "00000003");
  // Width 10 with nine decimals: the seconds are never padded below 10.
  EXPECT_EQ(lines[2].substr(9, 2), "0.");
}

TEST(LogSinkImpTest, ReinitializeTruncatesAndContinuesNumbering) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("reinit.log");
  LogSinkImp sink;
  ASSERT_TRUE(sink.Initialize(path.c_str(), LS_INFO));
  sink.OnLogMessage("one\n", LS_INFO);
  sink.OnLogMessage("two\n", LS_INFO);
  // Initialize is called on an open sink, without Finalize. The file starts empty again, but
  // numbers 1 and 2 stay used, so the next accepted line is 3. The new minimum applies at once.
  ASSERT_TRUE(sink.Initialize(path.c_str(), LS_WARNING));
  sink.OnLogMessage("info dropped\n", LS_INFO);
  sink.OnLogMessage("three\n", LS_WARNING);
  sink.Finalize();
  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 9), "00000003\t");
  EXPECT_NE(lines[0].find("] three \t"), std::string::npos);
}

TEST(LogSinkImpTest, FailedInitializeLeavesSinkClosed) {
  LogSinkImp sink;
  EXPECT_FALSE(sink.Initialize("/nonexistent-dir/x/y.log", LS_INFO));
  EXPECT_FALSE(sink.Initialize(nullptr, LS_INFO));
  sink.OnLogMessage("dropped\n", LS_ERROR);
  // Flushing and finalizing a sink with no open file must return, and Finalize still reports
  // success.
  sink.FlushQueue();
  EXPECT_TRUE(sink.Finalize());

  // Still usable afterwards; the dropped line took no number.
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("after_failure.log");
  ASSERT_TRUE(sink.Initialize(path.c_str(), LS_INFO));
  sink.OnLogMessage("kept\n", LS_INFO);
  sink.Finalize();
  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 9), "00000001\t");
}

TEST(LogSinkImpTest, FinalizeWritesEveryQueuedLineBeforeClosing) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.Join("drain.log");
  constexpr int kLines = 70000;  // more than the queue holds at once
  {
    LogSinkImp sink;
    ASSERT_TRUE(sink.Initialize(path.c_str(), LS_INFO));
    // The texts are all alike, so only the sequence numbers can reveal a lost or reordered line.
    // With a single caller, file order must equal number order.
    for (int i = 0; i < kLines; ++i) sink.OnLogMessage("x\n", LS_INFO);
    sink.Finalize();
  }
  const std::vector<std::string> lines = ReadLines(path);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
  char expected[16];
  for (int i = 0; i < kLines; ++i) {
    snprintf(expected, sizeof expected, "%08d\t", i + 1);
    ASSERT_EQ(lines[i].substr(0, 9), expected) << i;
  }
}

// The sink dies while still installed. If its address stayed behind, the next log line would call
// a destroyed object.
TEST(LogSinkImpTest, DestroyedSinkUninstallsItself) {
  {
    LogSinkImp sink;
    LogMessage::AddLogSink(&sink);
  }
  EXPECT_EQ(LogMessage::GetCurrentLogSink(), nullptr);
}

}  // namespace
}  // namespace vx_utility
