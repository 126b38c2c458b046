/*
 * Checks the descriptor writer and reader through the file they share. Writer tests call the
 * recording events in order, then look at the file either as raw text or through ReadSessions,
 * which opens a fresh reader each time and so sees just what has reached the disk. Reader tests
 * skip the writer and put hand-built JSON in place, which lets them feed in malformed input. The
 * fixture's log capture tells one refusal from another where the return value is a plain false.
 */
#include "vxrtc/recording/speaker_record_descriptor.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace {

std::string ReadText(const std::string& path) {
  // Bytes go into the string unchanged, so leftovers after the JSON document count in size and
  // equality checks.
  const std::vector<uint8_t> bytes = test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  test::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class SpeakerRecordDescTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test works with a
    // path built from an empty folder.
    ASSERT_FALSE(folder_.path().empty());
    // Plain concatenation: the folder path has to end with a separator.
    path_ = folder_.path() + "SpeakeRecord.desc";
  }

  // What the reader makes of the file now.
  std::vector<SpeakerRecordSession> ReadSessions(SpeakerRecordOverall* overall) {
    SpeakerRecordDescReader reader;
    std::vector<SpeakerRecordSession> sessions;
    // A refused file gives an empty list and leaves overall as it was, so callers assert the list
    // size before they look at either.
    if (!reader.Initialize(path_)) return sessions;
    EXPECT_TRUE(reader.GetSpeakerRecordOverall(overall));
    SpeakerRecordSession session;
    // The count stored in the file drives the loop. A failed get is reported but still pushes an
    // entry, so the list size equals that count.
    for (uint32_t i = 0; i < overall->record_session_count; ++i) {
      EXPECT_TRUE(reader.GetSpeakerRecordSession(i, &session));
      sessions.push_back(session);
    }
    return sessions;
  }

  test::CaptureFolder folder_;
  std::string path_;
  // Gathers messages over the whole test: a count of 2 becomes 3 after one more such call, unless
  // the test clears it in between.
  testing::LogCapture log_;
};

TEST_F(SpeakerRecordDescTest, StartWritesTheStyledDocument) {
  SpeakerRecordDescWriter writer;
  ASSERT_TRUE(writer.Initialize(path_));
  // Initialize creates the file but writes no document; the first one comes with OnRecordStart.
  EXPECT_EQ("", ReadText(path_));
  // Of these three values only the channel count shows up in the document.
  writer.SetAudioFormat(1, 48000, 16);
  writer.OnRecordStart(5);
  // The comparison is byte-exact: keys in alphabetical order, three spaces per level, a newline at
  // the end. The key spellings are part of the format, and a new session has its end equal to its
  // start.
  EXPECT_EQ(
      "{\n"
      "   \"speaker_record_overall\" : {\n"
      "      \"audio_channel_count\" : 1,\n"
      "      \"contain_desktop\" : 0,\n"
      "      \"contain_video\" : 0,\n"
      "      \"record_session_count\" : 1\n"
      "   },\n"
      "   \"speaker_record_session\" : [\n"
      "      {\n"
      "         \"session_audio_frame_count\" : 0,\n"
      "         \"session_video_frame_count\" : 0,\n"
      "         \"session_video_switch_count\" : 0,\n"
      "         \"sessoin_end_timestamp_us\" : 5,\n"
      "         \"sessoin_start_timestamp_us\" : 5\n"
      "      }\n"
      "   ]\n"
      "}\n",
      ReadText(path_));
}

TEST_F(SpeakerRecordDescTest, VideoFramesAndStopReachTheFileOnlyAtTheNextRewrite) {
  SpeakerRecordDescWriter writer;
  ASSERT_TRUE(writer.Initialize(path_));
  writer.OnRecordStart(100);
  writer.OnVideoSwitch(false, 110);
  writer.OnRecordVideoFrame(120);
  writer.OnRecordVideoFrame(130);
  // Snapshot taken after the two video frames, to prove later that the stop leaves the file alone.
  const std::string before = ReadText(path_);
  SpeakerRecordOverall overall;
  std::vector<SpeakerRecordSession> sessions = ReadSessions(&overall);
  ASSERT_EQ(1u, sessions.size());
  // The camera switch is already in the file, yet this flag is not: a switch to video does not by
  // itself show up as recorded video.
  EXPECT_EQ(0u, overall.contain_video);
  EXPECT_EQ(0u, sessions[0].session_video_frame_count);
  EXPECT_EQ(1u, sessions[0].session_video_switch_count);
  // 110 is the time of the switch, the last event that rewrote the file. The frames at 120 and 130
  // have changed only the writer's memory.
  EXPECT_EQ(110, sessions[0].sessoin_end_timestamp_us);

  writer.OnRecordStop(140);
  EXPECT_EQ(before, ReadText(path_)) << "a stop does not rewrite";
  // Finalize writes out what memory holds: both video frames, the video flag and the end time 140
  // from the stop.
  EXPECT_TRUE(writer.Finalize());
  sessions = ReadSessions(&overall);
  ASSERT_EQ(1u, sessions.size());
  EXPECT_EQ(1u, overall.contain_video);
  EXPECT_EQ(0u, overall.contain_desktop);
  EXPECT_EQ(2u, sessions[0].session_video_frame_count);
  EXPECT_EQ(100, sessions[0].sessoin_start_timestamp_us);
  EXPECT_EQ(140, sessions[0].sessoin_end_timestamp_us);
}

TEST_F(SpeakerRecordDescTest, SessionsAudioAndDesktopFlags) {
  SpeakerRecordDescWriter writer;
  ASSERT_TRUE(writer.Initialize(path_));
  writer.OnVideoSwitch(true, 1);  // no session: the desktop flag stays 0
  writer.OnRecordStop(2);
  EXPECT_TRUE(log_.Contains("no aviable session"));
  writer.SetAudioFormat(1, 48000, 16);
  writer.OnRecordStart(10);
  writer.OnRecordAudioFrame(20);
  writer.OnRecordAudioFrame(15);  // an earlier time moves the end back
  writer.OnRecordStart(30);       // closes the first session at 30
  writer.OnVideoSwitch(true, 40);
  writer.OnRecordAudioFrame(50);

  SpeakerRecordOverall overall;
  std::vector<SpeakerRecordSession> sessions = ReadSessions(&overall);
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ(2u, overall.record_session_count);
  // The flags describe the whole file, the counts below a single session. The desktop switch at 40
  // sets the flag here but counts only for the second session.
  EXPECT_EQ(1u, overall.contain_desktop);
  EXPECT_EQ(1u, overall.audio_channel_count);
  EXPECT_EQ(10, sessions[0].sessoin_start_timestamp_us);
  // The end moved 10, 20, 15 and then 30, as a start closes the session still open with its own
  // time.
  EXPECT_EQ(30, sessions[0].sessoin_end_timestamp_us);
  EXPECT_EQ(2u, sessions[0].session_audio_frame_count);
  EXPECT_EQ(0u, sessions[0].session_video_switch_count);
  EXPECT_EQ(30, sessions[1].sessoin_start_timestamp_us);
  // No stop or Finalize was needed to see 50, because an audio frame rewrites the file at once.
  EXPECT_EQ(50, sessions[1].sessoin_end_timestamp_us);
  EXPECT_EQ(1u, sessions[1].session_audio_frame_count);
  EXPECT_EQ(1u, sessions[1].session_video_switch_count);
}

TEST_F(SpeakerRecordDescTest, UninitialisedWriterOnlyLogs) {
  SpeakerRecordDescWriter writer;
  writer.OnRecordStart(1);
  writer.OnRecordAudioFrame(2);
  EXPECT_EQ(2u, log_.Count("non-inited"));
  // The subfolder does not exist, so the open fails and the writer stays uninitialised; the next
  // start adds the third message.
  EXPECT_FALSE(writer.Initialize(folder_.path() + "missing/SpeakeRecord.desc"));
  EXPECT_TRUE(log_.Contains("failed to open file"));
  writer.OnRecordStart(3);
  EXPECT_EQ(3u, log_.Count("non-inited"));
}

TEST_F(SpeakerRecordDescTest, ReinitialisingWritesTheOldDocumentFirst) {
  const std::string second = folder_.path() + "second.desc";
  SpeakerRecordDescWriter writer;
  ASSERT_TRUE(writer.Initialize(path_));
  writer.OnRecordStart(1);
  writer.OnRecordVideoFrame(2);
  // The video frame was only in memory. Initializing again flushes it to the first path before the
  // writer moves on, hence the count of 1 below.
  ASSERT_TRUE(writer.Initialize(second));
  SpeakerRecordOverall overall;
  std::vector<SpeakerRecordSession> sessions = ReadSessions(&overall);
  ASSERT_EQ(1u, sessions.size());
  EXPECT_EQ(1u, sessions[0].session_video_frame_count);
  // The old session is not carried over into the new file.
  EXPECT_EQ("", ReadText(second));
}

TEST_F(SpeakerRecordDescTest, ShorterRewriteLeavesTailThatReadersIgnore) {
  SpeakerRecordDescWriter writer;
  ASSERT_TRUE(writer.Initialize(path_));
  writer.OnRecordStart(0);
  writer.OnRecordAudioFrame(123456789);
  // The end shrinks from nine digits to one while the other fields keep their width, so the new
  // text is 8 bytes shorter than the one it overwrites.
  writer.OnRecordAudioFrame(7);  // end goes back: the text gets shorter
  const std::string text = ReadText(path_);
  // Inner braces are indented, so the first brace alone at the start of a line closes the
  // document; whatever follows its 3 matched characters is left from the longer text.
  const size_t end = text.find("\n}\n");
  ASSERT_NE(std::string::npos, end);
  EXPECT_LT(end + 3, text.size()) << "the file is not truncated";
  SpeakerRecordOverall overall;
  std::vector<SpeakerRecordSession> sessions = ReadSessions(&overall);
  ASSERT_EQ(1u, sessions.size());
  EXPECT_EQ(7, sessions[0].sessoin_end_timestamp_us);
  EXPECT_EQ(2u, sessions[0].session_audio_frame_count);
}

// Values at the edges of what is accepted: a negative start, an end that needs more than 32 bits,
// and a count given as a decimal string.
const char kGoodSession[] =
    "{\"sessoin_start_timestamp_us\":-5,\"sessoin_end_timestamp_us\":9000000000,"
    "\"session_video_frame_count\":3,\"session_audio_frame_count\":4,\"session_video_switch_count\":\"2\"}";

// Both parts are pasted in as raw JSON, so a row can pass a number, null or a broken session where
// an object or array belongs.
std::string Document(const std::string& overall, const std::string& sessions) {
  return "{\"speaker_record_overall\":" + overall + ",\"speaker_record_session\":" + sessions + "}";
}

std::string Overall(const std::string& count, const std::string& contain_video = "1") {
  return "{\"record_session_count\":" + count + ",\"contain_video\":" + contain_video +
         ",\"contain_desktop\":0,\"audio_channel_count\":1}";
}

TEST_F(SpeakerRecordDescTest, ReaderRefusals) {
  const std::string good = kGoodSession;
  // Each row pairs a file text with messages that must all be logged, often the failing step and
  // then its caller. The session count must equal the array length exactly: 3 sessions against 2
  // and 1 against 4000000000 are both refused. Numbers must also fit their field, so -1 fails as a
  // frame count and 18446744073709551615 as a signed time.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> logs;
  } cases[] = {
      {"empty file", "", {"file size is not valid", "failed in ReadFromFile"}},
      {"not JSON", "{\"speaker_record_overall\":", {"failed in reader.parse", "failed in ReadFromFile"}},
      {"nested past the parser's limit", std::string(5000, '['), {"reader.parse threw", "failed in reader.parse"}},
      {"no overall", "{}", {"failed to get speaker_record_overall", "failed in ParseSpeakerRecordOverall"}},
      {"overall not an object", Document("7", "[]"), {"failed to get record_session_count"}},
      {"bad contain_video", Document(Overall("1", "\"x\""), "[" + good + "]"), {"failed to get contain_video"}},
      {"only the overall", "{\"speaker_record_overall\":" + Overall("0") + "}",
       {"failed to get speaker_record_session", "failed in ParseSpeakerRecrodSessions"}},
      {"no session started", Document(Overall("0"), "null"), {"sessions_value is not a array"}},
      {"more sessions than counted", Document(Overall("2"), "[" + good + "," + good + "," + good + "]"),
       {"sessions_value = 3 is not expected(2)"}},
      {"a count far above the array", Document(Overall("4000000000"), "[" + good + "]"),
       {"sessions_value = 1 is not expected(4000000000)"}},
      {"negative frame count",
       Document(Overall("1"),
                "[{\"sessoin_start_timestamp_us\":1,\"sessoin_end_timestamp_us\":1,\"session_video_frame_count\":0,"
                "\"session_audio_frame_count\":-1,\"session_video_switch_count\":0}]"),
       {"failed to get session_audio_frame_count", "failed in ParseSpeakerRecrodSession"}},
      {"start beyond 64 bits",
       Document(Overall("1"), "[{\"sessoin_start_timestamp_us\":18446744073709551615}]"),
       {"failed to get sessoin_start_timestamp_us"}},
      {"session not an object", Document(Overall("1"), "[3]"), {"failed to get sessoin_start_timestamp_us"}},
  };
  for (const auto& c : cases) {
    WriteText(path_, c.text);
    // Without this, a message from an earlier row could satisfy the current one.
    log_.Clear();
    SpeakerRecordDescReader reader;
    EXPECT_FALSE(reader.Initialize(path_)) << c.name;
    for (const std::string& line : c.logs) EXPECT_TRUE(log_.Contains(line)) << c.name << ": " << line;
    SpeakerRecordOverall overall;
    // A failed Initialize leaves the reader unusable, even when the overall part itself was well
    // formed.
    EXPECT_FALSE(reader.GetSpeakerRecordOverall(&overall)) << c.name;
  }
  SpeakerRecordDescReader reader;
  EXPECT_FALSE(reader.Initialize(folder_.path() + "missing.desc"));
}

TEST_F(SpeakerRecordDescTest, ReaderAcceptsDecimalStringsAndStrayTail) {
  // The text after the closing brace imitates what a shorter rewrite leaves behind; parsing ends
  // with the root object, so it does no harm.
  WriteText(path_, Document(Overall("1", "\"1\""), std::string("[") + kGoodSession + "]") + "\n  0, 0 ]\n}\n\x01");
  SpeakerRecordDescReader reader;
  ASSERT_TRUE(reader.Initialize(path_));
  SpeakerRecordOverall overall;
  ASSERT_TRUE(reader.GetSpeakerRecordOverall(&overall));
  EXPECT_EQ(1u, overall.contain_video);
  SpeakerRecordSession session;
  ASSERT_TRUE(reader.GetSpeakerRecordSession(0, &session));
  EXPECT_EQ(-5, session.sessoin_start_timestamp_us);
  EXPECT_EQ(9000000000, session.sessoin_end_timestamp_us);
  EXPECT_EQ(3u, session.session_video_frame_count);
  EXPECT_EQ(4u, session.session_audio_frame_count);
  EXPECT_EQ(2u, session.session_video_switch_count);
  // One session means index 0 is the only valid one.
  EXPECT_FALSE(reader.GetSpeakerRecordSession(1, &session));
  EXPECT_TRUE(log_.Contains("invalid index = 1"));
  EXPECT_TRUE(reader.Finalize());
  // Ensures the message checked below comes from the call made after Finalize.
  log_.Clear();
  EXPECT_FALSE(reader.GetSpeakerRecordSession(0, &session));
  EXPECT_TRUE(log_.Contains("non-inited"));
}

}  // namespace
}  // namespace vxrtc
