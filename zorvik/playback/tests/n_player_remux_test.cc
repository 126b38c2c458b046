// The segment remuxer against ffmpeg: three HLS segments made by ffmpeg are
// remuxed and read back with ffprobe, compared picture by picture with
// ffmpeg's own concatenation, and refused when the list leads elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/mount_namespace.h"
#include "testing/support/vtable_slot.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/playback/tests/minime_fixture.h"
#include "zorvik/playback/vod_remux.h"

namespace zorvik {
namespace {

using testing::RunCommand;
using testing::ScratchDir;
using testing::SmallDisk;
using testing::Wide;
using testing_support::LineSink;

// Runs the remuxer on segments that ffmpeg makes and judges the MP4 with ffprobe and ffmpeg. A
// test puts copies of segments and a filelist.txt into a folder of its own, starts the remux,
// waits for the end notice, and only then stops it and reads the file. The notices are gathered
// under a lock, since they come while the test thread waits. Helpers turn a file into comparable
// lists of picture hashes, packets or times, and the tests hold these against ffmpeg's own join of
// the same segments.
struct Notice {
  int id;
  unsigned a;
  unsigned b;
};

// What the callback saw, and a wait for the end notice.
class Notices {
 public:
  static int Callback(void* context, EVODRemux_NotifyID id, unsigned a, unsigned b, void* p) {
    // The context is this object, so it must outlive the remuxer that calls it; the fixture
    // releases the remuxer in TearDown, before its members go.
    Notices* self = static_cast<Notices*>(context);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_list.push_back(Notice{id, a, b});
    // Stays set once any notice brings a pointer, so one check at the end covers them all.
    if (p) self->m_pointer = true;
    if (id == VODRemux_Notify_End) self->m_ended.notify_all();
    return 1;
  }
  bool WaitEnd() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate looks at the list itself, so an end notice that came before the wait isn't
    // missed. After 120 s the wait gives up and returns false.
    return m_ended.wait_for(lock, std::chrono::seconds(120), [this] {
      return !m_list.empty() && m_list.back().id == VODRemux_Notify_End;
    });
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::string out;
    // Only the id and the first number are written. Three segments read "(0,33)(0,66)(1,0)": 100 /
    // 3 and 200 / 3 cut to whole percent, then the end with result 0 instead of a notice of 100.
    for (const Notice& n : m_list) out += "(" + std::to_string(n.id) + "," + std::to_string(n.a) + ")";
    return out;
  }
  bool pointer() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pointer;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_list.clear();
    m_pointer = false;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_ended;
  std::vector<Notice> m_list;
  bool m_pointer = false;
};

std::string Shell(const std::string& command) {
  std::string out;
  // Error output is merged in and the exit status is dropped, so callers take an empty text to
  // mean that the tool had no complaint.
  RunCommand(command + " 2>&1", &out);
  return out;
}

double Duration(const std::string& path) {
  std::string out;
  RunCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'", &out);
  // If ffprobe prints no number this is 0, which the comparisons with real durations then catch.
  return atof(out.c_str());
}

// The hash column of ffmpeg's framemd5 of the decoded pictures.
std::vector<std::string> PictureHashes(const std::string& path) {
  std::string out;
  RunCommand("ffmpeg -v error -i '" + path + "' -map 0:v -f framemd5 -", &out);
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Header lines of framemd5 begin with '#'; the others describe one picture each.
    if (line.empty() || line[0] == '#') continue;
    // Any blank behind the last comma stays in the text, which does no harm as these hashes are
    // only compared with one another.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// The steps between a stream's successive decode times in whole ms, as
// ffprobe reads them from the file.
std::vector<long> DtsSteps(const std::string& path, const char* stream) {
  std::string out;
  RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                 " -show_entries packet=dts_time -of csv=p=0 '" + path + "'",
             &out);
  std::vector<long> steps;
  std::istringstream lines(out);
  double last = 0;
  bool first = true;
  for (std::string line; std::getline(lines, line);) {
    const double time = atof(line.c_str());
    // The first packet has no predecessor, so n packets give n - 1 steps. A step of 1/24 s, 41.67
    // ms, becomes 42.
    if (!first) steps.push_back(lround((time - last) * 1000));
    last = time;
    first = false;
  }
  return steps;
}

// One time line through the remuxed file: inside each segment every step
// between decode times is the one ffmpeg's concatenation keeps (the times
// of a segment are fixed once, before any of its units is fed), and at a
// join the time goes on by at least one unit's step (nothing overlaps).
void ExpectOneTimeLine(const std::string& concat, const std::string& out, const std::vector<std::string>& segments,
                       const char* stream) {
  SCOPED_TRACE(stream);
  const std::vector<long> expected = DtsSteps(concat, stream);
  const std::vector<long> steps = DtsSteps(out, stream);
  // Equal lengths are required before the loop, which indexes both lists with the same i.
  ASSERT_EQ(expected.size(), steps.size());
  ASSERT_FALSE(steps.empty());
  std::vector<size_t> joins;
  size_t packets = 0;
  // The last segment is left out, since no join follows it.
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    std::string count;
    RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                   " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + segments[i] + "'",
               &count);
    packets += static_cast<size_t>(atol(count.c_str()));
    // Step i lies between packets i and i + 1, so the join after n packets is step n - 1. With 48
    // pictures in each segment the joins are steps 47 and 95.
    joins.push_back(packets - 1);
  }
  // The first step of ffmpeg's file serves as the length of one unit, the least a join may
  // advance.
  const long unit = expected.front();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (std::find(joins.begin(), joins.end(), i) != joins.end()) {
      EXPECT_GE(steps[i], unit) << "join at step " << i;
    } else {
      EXPECT_EQ(expected[i], steps[i]) << "step " << i;
    }
  }
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary, so that CR and LF reach the file just as the test gives them.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

off_t FileSize(const std::string& path) {
  struct stat info;
  // -1 stands for a file that can't be found, which the refusal tests use to show that no output
  // was made.
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class RemuxTest : public ::testing::Test {
 protected:
  // The segments are made once and shared by the whole suite, so tests that damage a segment must
  // do so on the copy in their own folder.
  static void SetUpTestSuite() {
    s_dir = new ScratchDir();
    // Three 2 s segments of 24 fps pictures (a key frame each second, no B
    // frames) and a stereo 48 kHz tone.
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=24 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000 -t 6 -c:v libx264 -preset ultrafast -g 24 -bf 0 "
                          "-c:a aac -ac 2 -f hls -hls_time 2 -hls_list_size 0 -hls_segment_type mpegts "
                          "-hls_segment_filename '" +
                          s_dir->File("seg%d.ts") + "' '" + s_dir->File("index.m3u8") + "'";
    // Only noted here; SetUp turns a failure into a failed assertion for each test.
    s_made = RunCommand(command, nullptr) == 0;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_made) << "ffmpeg could not make the segments";
    SetLogSink(&m_sink);
    m_remuxer = CreateVODRemuxer();
    ASSERT_NE(nullptr, m_remuxer);
    m_remuxer->SetRemuxCallback(&Notices::Callback, &m_notices);
  }
  void TearDown() override {
    // The remuxer goes first, while the sink and the notices it may still use exist. The pointer
    // is null when a test has released it already.
    if (m_remuxer) m_remuxer->ReleaseRemuxer();
    SetLogSink(nullptr);
  }

  // A folder holding copies of the named segments and the list text.
  std::string Folder(const std::string& name, const std::vector<std::string>& segments, const std::string& list) {
    std::string folder = s_dir->File(name);
    mkdir(folder.c_str(), 0700);
    for (const std::string& segment : segments) {
      std::string copy = "cp '" + s_dir->File(segment) + "' '" + folder + "/" + segment + "'";
      EXPECT_EQ(0, RunCommand(copy, nullptr));
    }
    // The list is written as given, with nothing added, so a test controls line ends and bad names
    // itself.
    WriteText(folder + "/filelist.txt", list);
    return folder;
  }

  bool Start(const std::string& folder, const std::string& out) {
    std::wstring source = Wide(folder);
    std::wstring destination = Wide(out);
    // StartRemux takes writable pointers, and these two strings exist only until this function
    // returns.
    return m_remuxer->StartRemux(&source[0], &destination[0]);
  }

  bool Logged(const std::string& text) {
    for (const std::string& line : m_sink.Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static ScratchDir* s_dir;
  static bool s_made;
  LineSink m_sink;
  IVODRemux* m_remuxer = nullptr;
  Notices m_notices;
};

ScratchDir* RemuxTest::s_dir = nullptr;
bool RemuxTest::s_made = false;

// A method inserted or moved shifts the slots behind it, which callers already compiled still use.
TEST(RemuxInterface, SlotOrderIsFixed) {
  EXPECT_EQ(0, VtableSlot(&IVODRemux::SetRemuxCallback));
  EXPECT_EQ(1, VtableSlot(&IVODRemux::SetMetaData));
  EXPECT_EQ(2, VtableSlot(&IVODRemux::StartRemux));
  EXPECT_EQ(3, VtableSlot(&IVODRemux::StopRemux));
  EXPECT_EQ(4, VtableSlot(&IVODRemux::ReleaseRemuxer));
}

TEST_F(RemuxTest, ThreeSegmentsMatchFfmpegConcat) {
  const std::vector<std::string> segments{"seg0.ts", "seg1.ts", "seg2.ts"};
  std::string folder = Folder("three", segments, "seg0.ts\nseg1.ts\nseg2.ts\n");
  std::string out = s_dir->File("three.mp4");
  ASSERT_TRUE(Start(folder, out));
  // The wait comes before StopRemux because a stop can end the work early; after the end notice
  // the file holds all segments.
  ASSERT_TRUE(m_notices.WaitEnd());
  EXPECT_EQ("(0,33)(0,66)(1,0)", m_notices.Text());
  EXPECT_FALSE(m_notices.pointer());
  ASSERT_TRUE(m_remuxer->StopRemux());
  EXPECT_TRUE(Logged("[CnPlayer::StartRemux] file count: 3"));

  double sum = 0;
  for (const std::string& segment : segments) sum += Duration(s_dir->File(segment));
  // The container durations of the parts and of the whole needn't agree exactly, hence 0.1 s of
  // room.
  EXPECT_NEAR(sum, Duration(out), 0.1);
  EXPECT_EQ("", Shell("ffmpeg -v error -i '" + out + "' -f null -"));

  std::string concatList = s_dir->File("concat.txt");
  std::string concatText;
  for (const std::string& segment : segments) concatText += "file '" + s_dir->File(segment) + "'\n";
  WriteText(concatList, concatText);
  std::string concat = s_dir->File("concat.mp4");
  // Copies the streams without encoding them again, so the pictures in the reference file are
  // those of the segments.
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f concat -safe 0 -i '" + concatList + "' -c copy '" + concat + "'",
                          nullptr));
  std::vector<std::string> expected = PictureHashes(concat);
  // 6 s at 24 pictures a second. The fixed number also keeps two empty lists from passing as
  // equal.
  ASSERT_EQ(144u, expected.size());
  EXPECT_EQ(expected, PictureHashes(out));
  std::vector<std::string> paths;
  for (const std::string& segment : segments) paths.push_back(s_dir->File(segment));
  for (const char* stream : {"v", "a"}) ExpectOneTimeLine(concat, out, paths, stream);
}

// One line per packet of a stream as ffprobe reads it from the file: the
// flags, the size, the data's hash and the composition offset in ms (PTS
// minus DTS, which stays whatever the file's start or edit list).
std::vector<std::string> Packets(const std::string& path, const char* stream) {
  std::string out;
  RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                 " -show_data_hash md5 -show_entries packet=pts_time,dts_time,flags,size,data_hash -of csv=p=0 '" +
                 path + "'",
             &out);
  std::vector<std::string> packets;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    double pts = 0;
    double dts = 0;
    char rest[256] = {};
    // The two times are taken off the front and the rest of the line is kept as text. A line
    // without two numbers is still added, so the packet count stays right and the line shows up in
    // the comparison.
    if (sscanf(line.c_str(), "%lf,%lf,%255s", &pts, &dts, rest) != 3) {
      packets.push_back("unreadable: " + line);
      continue;
    }
    char offset[32];
    // A picture shown at 0.125 s and decoded at 0.042 s gets ",83".
    snprintf(offset, sizeof offset, ",%.0f", (pts - dts) * 1000);
    packets.push_back(rest + std::string(offset));
  }
  return packets;
}

// Segments with B-frames: pictures arrive in decode order, each with its own
// decode and presentation time.
TEST_F(RemuxTest, BFrameSegmentsMatchFfmpegConcatPacketForPacket) {
  const std::string dir = s_dir->File("bframes");
  mkdir(dir.c_str(), 0700);
  // Makes its own segments, because the shared ones are encoded without B-frames.
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000 -t 6 -c:v libx264 -preset ultrafast -g 24 -bf 2 "
                          "-c:a aac -ac 2 -f hls -hls_time 2 -hls_list_size 0 -hls_segment_type mpegts "
                          "-hls_segment_filename '" +
                              dir + "/seg%d.ts' '" + dir + "/index.m3u8'",
                          nullptr));
  WriteText(dir + "/filelist.txt", "seg0.ts\nseg1.ts\nseg2.ts\n");
  const std::string out = s_dir->File("bframes.mp4");
  ASSERT_TRUE(Start(dir, out));
  ASSERT_TRUE(m_notices.WaitEnd());
  EXPECT_EQ("(0,33)(0,66)(1,0)", m_notices.Text());
  ASSERT_TRUE(m_remuxer->StopRemux());
  // Checked besides the end notice: the log must not speak of a unit left out either.
  EXPECT_FALSE(Logged("dropped"));
  EXPECT_EQ("", Shell("ffmpeg -v error -i '" + out + "' -f null -"));

  std::string concatText;
  for (const char* segment : {"seg0.ts", "seg1.ts", "seg2.ts"}) concatText += "file '" + dir + "/" + segment + "'\n";
  WriteText(dir + "/concat.txt", concatText);
  const std::string concat = s_dir->File("bframes_concat.mp4");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f concat -safe 0 -i '" + dir + "/concat.txt' -c copy '" + concat + "'",
                          nullptr));
  const std::vector<std::string> video = Packets(concat, "v");
  ASSERT_EQ(144u, video.size());
  EXPECT_EQ(video, Packets(out, "v"));
  const std::vector<std::string> audio = Packets(concat, "a");
  // An AAC frame holds 1024 samples, so 6 s at 48 kHz is about 281 frames; 270 leaves some room
  // for the ends.
  ASSERT_GT(audio.size(), 270u);
  EXPECT_EQ(audio, Packets(out, "a"));
  const std::vector<std::string> pictures = PictureHashes(concat);
  ASSERT_EQ(144u, pictures.size());
  EXPECT_EQ(pictures, PictureHashes(out));
  const std::vector<std::string> paths = {dir + "/seg0.ts", dir + "/seg1.ts", dir + "/seg2.ts"};
  for (const char* stream : {"v", "a"}) ExpectOneTimeLine(concat, out, paths, stream);
}

// A stream's presentation times in seconds, in the file's packet order, as
// ffprobe reads them (edit lists applied).
std::vector<double> PresentationTimes(const std::string& path, const char* stream) {
  std::string out;
  RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                 " -show_entries packet=pts_time -of csv=p=0 '" + path + "'",
             &out);
  std::vector<double> times;
  std::istringstream lines(out);
  // Kept in packet order and not sorted, so with B-frames the times go up and down, and a changed
  // order would be noticed.
  for (std::string line; std::getline(lines, line);) times.push_back(atof(line.c_str()));
  return times;
}

// Reordered pictures whose sound starts before the first picture is shown,
// cut by ffmpeg from one stream: every packet keeps the time the segments
// give it, as ffmpeg's HLS demuxer keeps it, joins included (nothing is
// added between segments).
TEST_F(RemuxTest, BFrameSegmentsKeepTheTimesOfFfmpegsHlsDemuxer) {
  const std::string dir = s_dir->File("bjoin");
  mkdir(dir.c_str(), 0700);
  // Here 12 s are cut at 4 s, which still gives three segments and two joins.
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=24 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000 -t 12 -c:v libx264 -preset ultrafast -g 24 -bf 2 "
                          "-c:a aac -ac 2 -f hls -hls_time 4 -hls_list_size 0 -hls_segment_type mpegts "
                          "-hls_segment_filename '" +
                              dir + "/seg%d.ts' '" + dir + "/index.m3u8'",
                          nullptr));
  WriteText(dir + "/filelist.txt", "seg0.ts\nseg1.ts\nseg2.ts\n");
  const std::string out = s_dir->File("bjoin.mp4");
  ASSERT_TRUE(Start(dir, out));
  ASSERT_TRUE(m_notices.WaitEnd());
  EXPECT_EQ("(0,33)(0,66)(1,0)", m_notices.Text());
  ASSERT_TRUE(m_remuxer->StopRemux());
  EXPECT_FALSE(Logged("dropped"));
  // The segments were cut from one continuous stream, so the remuxer must find no break at the
  // joins.
  EXPECT_FALSE(Logged("time line restarts or jumps"));
  EXPECT_EQ("", Shell("ffprobe -v error '" + out + "'"));
  EXPECT_EQ("", Shell("ffmpeg -v error -i '" + out + "' -f null -"));

  const std::string hls = s_dir->File("bjoin_hls.mp4");
  // Reads through the playlist and not through a concat list, so the reference has the times of
  // ffmpeg's HLS demuxer.
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -i '" + dir + "/index.m3u8' -c copy '" + hls + "'", nullptr));
  // Both files keep whole ms; the 90 kHz ticks round within that.
  EXPECT_NEAR(Duration(hls), Duration(out), 0.002);
  for (const char* stream : {"v", "a"}) {
    SCOPED_TRACE(stream);
    const std::vector<double> expected = PresentationTimes(hls, stream);
    const std::vector<double> times = PresentationTimes(out, stream);
    // 12 s at 24 pictures a second is 288 pictures, and there are more sound frames than that, so
    // 280 holds for both streams.
    ASSERT_GT(expected.size(), 280u);
    ASSERT_EQ(expected.size(), times.size());
    // Each packet is compared by its own time, not by the step before it, so a small shift at a
    // join can't hide or add up.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(expected[i], times[i], 0.002) << "packet " << i;
  }
}

TEST_F(RemuxTest, LastLineWithoutLineEndAndCrLfLines) {
  // The CR must not become part of the name, or no such segment would be found, and the last name
  // counts without a line end.
  std::string folder = Folder("crlf", {"seg0.ts", "seg1.ts"}, "seg0.ts\r\nseg1.ts");
  std::string out = s_dir->File("crlf.mp4");
  ASSERT_TRUE(Start(folder, out));
  ASSERT_TRUE(m_notices.WaitEnd());
  EXPECT_EQ("(0,50)(1,0)", m_notices.Text());
  ASSERT_TRUE(m_remuxer->StopRemux());
  EXPECT_NEAR(Duration(s_dir->File("seg0.ts")) + Duration(s_dir->File("seg1.ts")), Duration(out), 0.1);
}

TEST_F(RemuxTest, SegmentCutMidPacketKeepsItsWholePackets) {
  std::string folder = Folder("cut", {"seg0.ts", "seg1.ts", "seg2.ts"}, "seg0.ts\nseg1.ts\nseg2.ts\n");
  off_t size = FileSize(folder + "/seg1.ts");
  ASSERT_GT(size, 1000);
  // Transport packets are 188 bytes. Taking off 1000 removes five whole ones (940 bytes) and 60
  // bytes of a sixth, so the file ends inside a packet.
  ASSERT_EQ(0, truncate((folder + "/seg1.ts").c_str(), size - 1000));
  std::string out = s_dir->File("cut.mp4");
  ASSERT_TRUE(Start(folder, out));
  ASSERT_TRUE(m_notices.WaitEnd());
  EXPECT_EQ("(0,33)(0,66)(1,0)", m_notices.Text());
  ASSERT_TRUE(m_remuxer->StopRemux());
  std::vector<std::string> pictures = PictureHashes(out);
  // The cut may cost the few pictures whose data was in the lost bytes, but no more than four, and
  // the third segment must still follow.
  EXPECT_GE(pictures.size(), 140u);
  EXPECT_LE(pictures.size(), 144u);
}

// Moves the times of the nth PES (from 0) of a stream id (0xE0 video, 0xC0
// audio) back by ticks of the 90 kHz clock, in place; false when that PES
// or its times are not found.
bool MoveTimesBack(const std::string& path, uint8_t streamId, int nth, uint32_t ticks) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<uint8_t> ts((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int seen = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    uint8_t* packet = &ts[at];
    // Wanted are packets with the sync byte 0x47, the flag that a PES starts here, and the flag
    // that there is a payload.
    if (packet[0] != 0x47 || !(packet[1] & 0x40) || !(packet[3] & 0x10)) continue;
    size_t payload = 4;
    // An adaptation field lies before the payload: one length byte and as many bytes as it says.
    if (packet[3] & 0x20) payload += 1 + packet[4];
    // 9 bytes of PES header and two times of 5 bytes must lie within this packet.
    if (payload + 19 > 188) continue;
    uint8_t* pes = packet + payload;
    // seen goes up only when start code and stream id have matched, because || stops at the first
    // true part; the count is thus of this stream's PES alone.
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != streamId || seen++ != nth) continue;
    // The top two bits tell which times are there: 3 for PTS and DTS, 2 for PTS only. Both are
    // moved alike, so the distance between them stays.
    const int fields = (pes[7] >> 6) == 3 ? 2 : (pes[7] >> 6) == 2 ? 1 : 0;
    if (fields == 0) return false;
    for (int i = 0; i < fields; ++i) {
      uint8_t* t = pes + 9 + 5 * i;
      // A time has 33 bits, stored as 3, 15 and 15 bits with a marker bit behind each group, so
      // the pieces are masked and shifted together.
      uint64_t time = (static_cast<uint64_t>(t[0] & 0x0E) << 29) | (t[1] << 22) | ((t[2] & 0xFE) << 14) |
                      (t[3] << 7) | (t[4] >> 1);
      // Stays within 33 bits: going 9000 back from 1000 gives 2^33 - 8000.
      time = (time - ticks) & ((1ull << 33) - 1);
      // The upper four bits and the marker of the first byte are kept; only the three time bits
      // change.
      t[0] = static_cast<uint8_t>((t[0] & 0xF1) | ((time >> 29) & 0x0E));
      t[1] = static_cast<uint8_t>(time >> 22);
      t[2] = static_cast<uint8_t>(((time >> 14) & 0xFE) | 1);
      t[3] = static_cast<uint8_t>(time >> 7);
      t[4] = static_cast<uint8_t>(((time << 1) & 0xFE) | 1);
    }
    // The changed bytes go over the old ones from the start; the length is the same, so nothing of
    // the old content remains.
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    return static_cast<bool>(file);
  }
  return false;
}

// The packets of a stream summed over the named files, as ffprobe counts
// them.
long PacketCount(const std::vector<std::string>& paths, const char* stream) {
  long total = 0;
  for (const std::string& path : paths) {
    std::string count;
    RunCommand(std::string("ffprobe -v error -select_streams ") + stream +
                   " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'",
               &count);
    total += atol(count.c_str());
  }
  return total;
}

// A damaged middle segment whose one unit's time goes back. A picture
// cannot go where it belongs: the generator leaves it out, and the remux
// ends with error 1 rather than success. Sound moves behind the frame
// before it: every frame is kept.
TEST_F(RemuxTest, UnitWhoseTimeGoesBack) {
  struct Case {
    const char* name;
    uint8_t streamId;
    int nth;
    uint32_t ticks;
    const char* notices;
    bool dropped;
  };
  // At 90000 ticks a second and 24 pictures a second one picture lasts 3750 ticks; 9000 ticks are
  // 100 ms.
  const Case cases[] = {
      {"video", 0xE0, 10, 3 * 3750, "(0,33)(0,66)(1,1)", true},  // three pictures back
      {"audio", 0xC0, 5, 9000, "(0,33)(0,66)(1,0)", false},      // 100 ms back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("back_") + c.name;
    const std::vector<std::string> segments = {"seg0.ts", "seg1.ts", "seg2.ts"};
    std::string folder = Folder(name, segments, "seg0.ts\nseg1.ts\nseg2.ts\n");
    ASSERT_TRUE(MoveTimesBack(folder + "/seg1.ts", c.streamId, c.nth, c.ticks));
    // The sink keeps its lines over both rows, so the checks compare with the counts taken before
    // this row.
    const int dropped = m_sink.Count("dropped");
    const int failed = m_sink.Count("[CnPlayer] Error - remux left units out of the file");
    std::string out = s_dir->File(name + ".mp4");
    ASSERT_TRUE(Start(folder, out));
    ASSERT_TRUE(m_notices.WaitEnd());
    EXPECT_EQ(c.notices, m_notices.Text());
    ASSERT_TRUE(m_remuxer->StopRemux());
    EXPECT_EQ(c.dropped, dropped < m_sink.Count("dropped"));
    EXPECT_EQ(failed + (c.dropped ? 1 : 0), m_sink.Count("[CnPlayer] Error - remux left units out of the file"));
    if (!c.dropped) {
      std::vector<std::string> paths;
      // Counts the folder's copies, the very files that were remuxed, damaged one included.
      for (const std::string& segment : segments) paths.push_back(folder + "/" + segment);
      EXPECT_EQ(PacketCount(paths, "a"), PacketCount({out}, "a"));
    }
    // What was kept still makes a file ffmpeg reads without a complaint.
    EXPECT_EQ("", Shell("ffmpeg -v error -i '" + out + "' -f null -"));
    // A remuxer accepts only one start, so the next row needs a new one. The old one is released
    // before the notices are cleared, so none of its notices can fall into the next row.
    m_remuxer->ReleaseRemuxer();
    m_remuxer = CreateVODRemuxer();
    ASSERT_NE(nullptr, m_remuxer);
    m_notices.Clear();
    m_remuxer->SetRemuxCallback(&Notices::Callback, &m_notices);
  }
}

TEST_F(RemuxTest, FullDiskDuringSecondSegmentEndsWithDiskFull) {
  off_t first = FileSize(s_dir->File("seg0.ts"));
  off_t second = FileSize(s_dir->File("seg1.ts"));
  ASSERT_GT(first, 0);
  // Room for the first segment and a quarter of the second.
  SmallDisk disk(s_dir->File("disk"), static_cast<unsigned>((first + second / 4) / 1024));
  // Only a mount refused with EPERM can leave the test here; any other error fails the assertion
  // below with its text.
  if (!disk.mounted() && disk.error() == EPERM && vx_testing::RanInMountNamespace()) return;
  ASSERT_TRUE(disk.mounted()) << strerror(disk.error());
  std::string folder = Folder("full", {"seg0.ts", "seg1.ts", "seg2.ts"}, "seg0.ts\nseg1.ts\nseg2.ts\n");
  ASSERT_TRUE(Start(folder, s_dir->File("disk/full.mp4")));
  ASSERT_TRUE(m_notices.WaitEnd());
  // The notice with 66 still comes although the second segment doesn't fit; the result 2 in the
  // end notice is what reports the full disk.
  EXPECT_EQ("(0,33)(0,66)(1,2)", m_notices.Text());
  EXPECT_TRUE(Logged("[CnPlayer] Error - remux disk full"));
  // A remux that failed by itself still has to be stopped, and the stop succeeds.
  EXPECT_TRUE(m_remuxer->StopRemux());
}

TEST_F(RemuxTest, OversizedSegmentEndsWithErrorWithoutReadingIt) {
  std::string folder = Folder("big", {"seg0.ts"}, "seg0.ts\nbig.ts\n");
  // Sparse: no disk space is used.
  WriteText(folder + "/big.ts", "");
  // 513 * 1024 * 1024 = 537919488 bytes, 1 MiB above the limit named in the log.
  ASSERT_EQ(0, truncate((folder + "/big.ts").c_str(), 513LL * 1024 * 1024));
  ASSERT_TRUE(Start(folder, s_dir->File("big.mp4")));
  ASSERT_TRUE(m_notices.WaitEnd());
  // The good first segment is done and reported as 50; the size of the second then ends the run
  // with result 1.
  EXPECT_EQ("(0,50)(1,1)", m_notices.Text());
  EXPECT_TRUE(Logged("[CnPlayer::Remux] Error - TS size 537919488 above the limit of 536870912 B"));
  EXPECT_TRUE(Logged("[CnPlayer] Error - Remux return 2"));
  EXPECT_TRUE(m_remuxer->StopRemux());
}

TEST_F(RemuxTest, StopAndReleaseWhileRemuxing) {
  std::string folder = Folder("cancel", {"seg0.ts", "seg1.ts", "seg2.ts"}, "seg0.ts\nseg1.ts\nseg2.ts\n");
  ASSERT_TRUE(Start(folder, s_dir->File("cancel.mp4")));
  EXPECT_TRUE(m_remuxer->StopRemux());
  std::string seen = m_notices.Text();
  // How far the remux got depends on timing, so each beginning of the full sequence is accepted. A
  // stop isn't reported as an error: an end notice, if there is one, has result 0.
  EXPECT_TRUE(seen == "" || seen == "(0,33)" || seen == "(0,33)(0,66)" || seen == "(0,33)(0,66)(1,0)") << seen;
  IVODRemux* second = CreateVODRemuxer();
  ASSERT_NE(nullptr, second);
  std::wstring source = Wide(folder);
  std::wstring destination = Wide(s_dir->File("released_early.mp4"));
  ASSERT_TRUE(second->StartRemux(&source[0], &destination[0]));
  // Released right after the start, with neither a stop nor a callback: the release must cope with
  // work still running.
  second->ReleaseRemuxer();
}

TEST_F(RemuxTest, ListNamesOutsideTheFolderAreRefused) {
  struct Case {
    const char* list;
    const char* logged;
  };
  // One bad line refuses the whole list, even behind a good name as in the first row. An empty
  // line in the middle counts as a bad name too.
  const Case cases[] = {
      {"seg0.ts\n../x.ts\n", "not a plain file name in filelist: \"../x.ts\""},
      {"/etc/hosts\n", "not a plain file name in filelist: \"/etc/hosts\""},
      {"seg0.ts\n\nseg1.ts\n", "not a plain file name in filelist: \"\""},
      {"..\n", "not a plain file name in filelist: \"..\""},
      {"sub\\seg0.ts\n", "not a plain file name in filelist: \"sub\\seg0.ts\""},
      {"seg0.ts\nmissing.ts\n", "[CnPlayer::StartRemux] Error - file does not exists:"},
      // The reader takes lines of at most 1023 bytes.
      {nullptr, "not a plain file name in filelist:"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(row);
    IVODRemux* remuxer = CreateVODRemuxer();
    ASSERT_NE(nullptr, remuxer);
    // 1100 letters and the ending are longer than one read of the list, so no complete name comes
    // out.
    std::string list = c.list ? c.list : std::string(1100, 'a') + ".ts\n";
    std::string folder = Folder("refused" + std::to_string(row), {"seg0.ts", "seg1.ts"}, list);
    std::string out = folder + "/out.mp4";
    std::wstring source = Wide(folder);
    std::wstring destination = Wide(out);
    EXPECT_FALSE(remuxer->StartRemux(&source[0], &destination[0]));
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    // The list is checked before the output is opened, so a refused start leaves no file. Each row
    // has its own folder, so an earlier row can't have made one.
    EXPECT_EQ(-1, FileSize(out));
    // The refused start still counts as a start, so StopRemux returns true.
    EXPECT_TRUE(remuxer->StopRemux());
    remuxer->ReleaseRemuxer();
    ++row;
  }
}

TEST_F(RemuxTest, StartIsRefusedOnceTriedAndWithoutArguments) {
  std::wstring none = Wide(s_dir->File("nowhere"));
  std::wstring out = Wide(s_dir->File("nowhere.mp4"));
  // A null argument doesn't use up the one start: the stop after it has nothing to stop. The
  // missing list on the next try does, so even a good folder is refused afterwards with state 1.
  EXPECT_FALSE(m_remuxer->StartRemux(nullptr, &out[0]));
  EXPECT_FALSE(m_remuxer->StopRemux());  // nothing started yet
  EXPECT_FALSE(m_remuxer->StartRemux(&none[0], &out[0]));
  EXPECT_TRUE(Logged("[CnPlayer::StartRemux] Error - cannot open src filelist:"));
  std::string folder = Folder("twice", {"seg0.ts"}, "seg0.ts\n");
  EXPECT_FALSE(Start(folder, s_dir->File("twice.mp4")));
  EXPECT_TRUE(Logged("[CnPlayer::StartRemux] Error - wrong remux state:1"));
  std::wstring meta = Wide(folder + "/meta.json");
  EXPECT_FALSE(m_remuxer->SetMetaData(&meta[0]));
  EXPECT_TRUE(m_remuxer->StopRemux());
  // The first stop led to state 2, from which there is no second stop.
  EXPECT_FALSE(m_remuxer->StopRemux());
  EXPECT_TRUE(Logged("[CnPlayer::StopRemux] Error - wrong remux state:2"));
}

TEST_F(RemuxTest, ReleasedWithoutStopStillCompletesTheFile) {
  std::string folder = Folder("released", {"seg0.ts"}, "seg0.ts\n");
  std::string out = s_dir->File("released.mp4");
  ASSERT_TRUE(Start(folder, out));
  ASSERT_TRUE(m_notices.WaitEnd());
  // A single segment gives no progress notice, because these come between segments; only the end
  // is reported.
  EXPECT_EQ("(1,0)", m_notices.Text());
  m_remuxer->ReleaseRemuxer();
  // Keeps TearDown from releasing the remuxer a second time.
  m_remuxer = nullptr;
  // ffmpeg can only read the file if its index was written, so the release must have completed it
  // before returning.
  EXPECT_EQ("", Shell("ffmpeg -v error -i '" + out + "' -f null -"));
  EXPECT_NEAR(Duration(s_dir->File("seg0.ts")), Duration(out), 0.1);
}

}  // namespace
}  // namespace zorvik
