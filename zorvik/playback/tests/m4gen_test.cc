#include "zorvik/playback/m4gen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "vx_utility/byte_buffer.h"
#include "zorvik/playback/tests/media_fixtures.h"
#include "zorvik/playback/tests/mp4_file_reader.h"

namespace zorvik {
namespace {

using testing::BoxRef;
using testing::Mp4FileReader;

TEST(M4GenInterfaceTest, SlotOrder) {
  using NarrowList = bool (IM4Gen::*)(char*);
  using WideList = bool (IM4Gen::*)(wchar_t*);
  EXPECT_EQ(0, VtableSlot(static_cast<NarrowList>(&IM4Gen::SetInputFilenames)));
  EXPECT_EQ(1, VtableSlot(static_cast<WideList>(&IM4Gen::SetInputFilenames)));
  EXPECT_EQ(2, VtableSlot(&IM4Gen::SetOutputFilename));
  EXPECT_EQ(4, VtableSlot(&IM4Gen::SetCallbackFunc));
  EXPECT_EQ(7, VtableSlot(&IM4Gen::GetProgress));
  EXPECT_EQ(8, VtableSlot(&IM4Gen::ReleaseM4Gen));
  EXPECT_EQ(0, VtableSlot(&IM4GenLive::SetCallbackFunc));
  EXPECT_EQ(2, VtableSlot(&IM4GenLive::SetMuxingMode));
  EXPECT_EQ(3, VtableSlot(&IM4GenLive::FeedVideo));
  EXPECT_EQ(5, VtableSlot(&IM4GenLive::MuxPendingData));
  EXPECT_EQ(6, VtableSlot(&IM4GenLive::ReleaseM4GenLive));
  EXPECT_EQ(7, VtableSlot(&IM4GenLive::FeedVideoWithDts));
  EXPECT_EQ(8, VtableSlot(&IM4GenLive::SetAudioLeadLimit));
}

constexpr int64_t kFrame = 416667;  // 24 per second
constexpr int64_t kAacFrame = 213333;

std::vector<uint8_t> AccessUnit(bool key, size_t sliceBytes = 200) { return testing::AccessUnit(key, sliceBytes); }
std::vector<uint8_t> AdtsFrame() { return testing::AdtsFrame(); }

// Events as the generator reports them, with a wait for the final one.
class EventLog {
 public:
  static bool Callback(void* context, EM4GenEvent event, uint32_t value) {
    auto* self = static_cast<EventLog*>(context);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_events.emplace_back(event, value);
    if (event == M4GEN_EVENT_PROGRESS && self->m_cancelAt && value >= self->m_cancelAt) self->m_cancel->CancelMuxing();
    self->m_changed.notify_all();
    return true;
  }
  void CancelAt(IM4Gen* generator, uint32_t percent) {
    m_cancel = generator;
    m_cancelAt = percent;
  }
  // The first event from 1 to 4; 0 when none came within a minute.
  int WaitFinal() {
    std::unique_lock<std::mutex> lock(m_lock);
    int final = 0;
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& e : m_events) {
        if (e.first >= M4GEN_EVENT_COMPLETED && e.first <= M4GEN_EVENT_CANCELLED) final = e.first;
      }
      return final != 0;
    });
    return final;
  }
  std::vector<std::pair<int, uint32_t>> Events() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events;
  }
  int Count(EM4GenEvent event) {
    int n = 0;
    for (const auto& e : Events()) n += e.first == event;
    return n;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<int, uint32_t>> m_events;
  IM4Gen* m_cancel = nullptr;
  uint32_t m_cancelAt = 0;
};

class M4GenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.Valid()); }

  std::string Path(const std::string& name) { return m_dir.Path(name); }
  std::wstring Wide(const std::string& name) { return m_dir.Wide(name); }
  bool Exists(const std::string& name) { return access(Path(name).c_str(), F_OK) == 0; }

  // A recording set of `gops` groups of 12 frames with the audio beside.
  void WriteSet(const std::string& name, int gops) {
    FILE* video = fopen(Path(name + ".264").c_str(), "wb");
    FILE* audio = fopen(Path(name + ".aac").c_str(), "wb");
    vx_utility::ByteBufferWriter index(vx_utility::ByteBuffer::HOST_ORDER);
    auto entry = [&](uint32_t kind, size_t size, int64_t time) {
      index.WriteUInt32(kind);
      index.WriteUInt32(static_cast<uint32_t>(size));
      index.WriteUInt64(static_cast<uint64_t>(time));
    };
    const std::vector<uint8_t> frame = AdtsFrame();
    int64_t audioTime = 200000;
    for (int i = 0; i < gops * 12; ++i) {
      const int64_t videoTime = 30000 + i * kFrame;
      const std::vector<uint8_t> au = AccessUnit(i % 12 == 0);
      fwrite(au.data(), 1, au.size(), video);
      entry(0, au.size(), videoTime);
      for (; audioTime < videoTime + kFrame; audioTime += kAacFrame) {
        fwrite(frame.data(), 1, frame.size(), audio);
        entry(1, frame.size(), audioTime);
      }
    }
    fclose(video);
    fclose(audio);
    FILE* idx = fopen(Path(name + ".idx").c_str(), "wb");
    fwrite(index.bytes, 1, index.length, idx);
    fclose(idx);
  }
  std::wstring List(const std::vector<std::string>& names) {
    std::wstring list;
    for (const std::string& name : names) list += Wide(name) + L'\0';
    return list + L'\0';
  }
  // Samples per chunk of the nth track's stsc.
  static std::vector<uint32_t> Chunks(const Mp4FileReader& file, int trak) {
    std::vector<uint32_t> chunks;
    const BoxRef* stsc = file.Find("moov/trak/mdia/minf/stbl/stsc", trak);
    if (!stsc) return chunks;
    const uint64_t s = file.Body(*stsc);
    for (uint32_t i = 0; i < file.U32(s); ++i) chunks.push_back(file.U32(s + 8 + 12 * i));
    return chunks;
  }
  static uint32_t SampleCount(const Mp4FileReader& file, int trak) {
    const BoxRef* stsz = file.Find("moov/trak/mdia/minf/stbl/stsz", trak);
    return stsz ? file.U32(file.Body(*stsz) + 4) : 0;
  }
  std::unique_ptr<Mp4FileReader> Read(const std::string& name) {
    FILE* stream = fopen(Path(name).c_str(), "rb");
    if (!stream) return nullptr;
    std::unique_ptr<Mp4FileReader> file(new Mp4FileReader(stream));
    fclose(stream);
    return file;
  }

  testing::ScratchDir m_dir;
};

TEST_F(M4GenTest, FileModeMuxesSetsWithRisingProgress) {
  WriteSet("one", 2);
  WriteSet("two", 1);
  IM4Gen* generator = CreateM4Gen();
  ASSERT_NE(nullptr, generator);
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  std::wstring list = List({"one", "two"});
  ASSERT_TRUE(generator->SetInputFilenames(&list[0]));
  std::wstring out = Wide("out.mp4");
  ASSERT_TRUE(generator->SetOutputFilename(&out[0]));
  ASSERT_TRUE(generator->StartMuxing());
  EXPECT_EQ(M4GEN_EVENT_COMPLETED, log.WaitFinal());
  generator->ReleaseM4Gen();
  uint32_t last = 0;
  for (const auto& e : log.Events()) {
    if (e.first != M4GEN_EVENT_PROGRESS) continue;
    EXPECT_GT(e.second, last);
    last = e.second;
  }
  EXPECT_EQ(100u, last);
  std::unique_ptr<Mp4FileReader> file = Read("out.mp4");
  ASSERT_TRUE(file && file->Valid());
  EXPECT_EQ(36u, SampleCount(*file, 0));
  EXPECT_EQ((std::vector<uint32_t>{24, 12}), Chunks(*file, 0));
  EXPECT_EQ(2u, Chunks(*file, 1).size());
}

TEST_F(M4GenTest, MissingIndexIsSkippedWithItsPosition) {
  WriteSet("one", 1);
  WriteSet("two", 1);
  ASSERT_EQ(0, remove(Path("two.idx").c_str()));
  IM4Gen* generator = CreateM4Gen();
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  std::wstring list = List({"one", "two"});
  generator->SetInputFilenames(&list[0]);
  std::wstring out = Wide("out.mp4");
  generator->SetOutputFilename(&out[0]);
  ASSERT_TRUE(generator->StartMuxing());
  EXPECT_EQ(M4GEN_EVENT_COMPLETED_WITH_SKIPS, log.WaitFinal());
  generator->ReleaseM4Gen();
  bool sawError = false;
  for (const auto& e : log.Events()) sawError |= e.first == M4GEN_EVENT_ERROR && e.second == 1;
  EXPECT_TRUE(sawError);
  EXPECT_TRUE(Exists("out.mp4"));
}

TEST_F(M4GenTest, CancelDeletesTheFile) {
  WriteSet("one", 2);
  IM4Gen* generator = CreateM4Gen();
  EventLog log;
  log.CancelAt(generator, 50);
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  std::wstring list = List({"one"});
  generator->SetInputFilenames(&list[0]);
  std::wstring out = Wide("out.mp4");
  generator->SetOutputFilename(&out[0]);
  ASSERT_TRUE(generator->StartMuxing());
  EXPECT_EQ(M4GEN_EVENT_CANCELLED, log.WaitFinal());
  generator->ReleaseM4Gen();
  EXPECT_FALSE(Exists("out.mp4"));
}

TEST_F(M4GenTest, NarrowListIsUtf8) {
  WriteSet("s\xC3\xA4t", 1);
  IM4Gen* generator = CreateM4Gen();
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  std::string list = Path("s\xC3\xA4t") + '\0' + '\0';
  EXPECT_TRUE(generator->SetInputFilenames(&list[0]));
  std::string broken = Path("s\xC3") + '\0' + '\0';
  EXPECT_FALSE(generator->SetInputFilenames(&broken[0]));
  generator->SetInputFilenames(&list[0]);
  std::wstring out = Wide("out.mp4");
  generator->SetOutputFilename(&out[0]);
  ASSERT_TRUE(generator->StartMuxing());
  EXPECT_EQ(M4GEN_EVENT_COMPLETED, log.WaitFinal());
  generator->ReleaseM4Gen();
}

TEST_F(M4GenTest, LiveKeyFramesCutOneSegmentPerGroup) {
  std::wstring out = Wide("live.mp4");
  IM4GenLive* generator = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  const std::vector<uint8_t> frame = AdtsFrame();
  int64_t audioTime = 0;
  for (int i = 0; i < 36; ++i) {
    std::vector<uint8_t> au = AccessUnit(i % 12 == 0);
    ASSERT_TRUE(generator->FeedVideo(au.data(), static_cast<uint32_t>(au.size()), 10000 + i * kFrame));
    std::vector<uint8_t> copy = frame;
    for (; audioTime < (i + 1) * kFrame; audioTime += kAacFrame)
      ASSERT_TRUE(generator->FeedAudio(copy.data(), 27, audioTime));
  }
  generator->ReleaseM4GenLive();
  std::unique_ptr<Mp4FileReader> file = Read("live.mp4");
  ASSERT_TRUE(file && file->Valid());
  // The first key frame only gives the parameter sets; the two later ones
  // each close a group, and the release writes the last.
  EXPECT_EQ((std::vector<uint32_t>{12, 12, 12}), Chunks(*file, 0));
  const BoxRef* stss = file->Find("moov/trak/mdia/minf/stbl/stss");
  ASSERT_NE(nullptr, stss);
  EXPECT_EQ(3u, file->U32(file->Body(*stss)));
  EXPECT_EQ(13u, file->U32(file->Body(*stss) + 8));
}

// Pictures in decode order (I P B B ...): each keeps its place by decode
// time and is shown at its presentation time; a unit the drop mode leaves
// out is reported.
TEST_F(M4GenTest, LiveDecodeOrderGetsCompositionOffsetsAndDropsAreReported) {
  std::wstring out = Wide("reordered.mp4");
  IM4GenLive* generator = CreateM4GenLive(64, 64, 24, 100, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  generator->SetMuxingMode(EMUXING_MODE_DROP);
  // Frames shown 1, 3, 0, 0 ... frames after their decode time.
  const int64_t shown[] = {1, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0};
  const std::vector<uint8_t> frame = AdtsFrame();
  for (int i = 0; i < 12; ++i) {
    std::vector<uint8_t> au = AccessUnit(i == 0);
    const int64_t dts = i * kFrame;
    ASSERT_TRUE(generator->FeedVideoWithDts(au.data(), static_cast<uint32_t>(au.size()), dts, dts + shown[i] * kFrame));
    std::vector<uint8_t> copy = frame;
    ASSERT_TRUE(generator->FeedAudio(copy.data(), 27, i * kFrame));
  }
  generator->MuxPendingData();
  EXPECT_EQ(0, log.Count(M4GEN_EVENT_COMPLETED_WITH_SKIPS));
  std::vector<uint8_t> late = AccessUnit(false);
  ASSERT_TRUE(generator->FeedVideo(late.data(), static_cast<uint32_t>(late.size()), 5 * kFrame));
  generator->MuxPendingData();
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{M4GEN_EVENT_COMPLETED_WITH_SKIPS, 0}}), log.Events());
  generator->ReleaseM4GenLive();

  std::unique_ptr<Mp4FileReader> file = Read("reordered.mp4");
  ASSERT_TRUE(file && file->Valid());
  EXPECT_EQ(12u, SampleCount(*file, 0));
  const BoxRef* ctts = file->Find("moov/trak/mdia/minf/stbl/ctts", 0);
  ASSERT_NE(nullptr, ctts);
  const uint64_t body = file->Body(*ctts);
  std::vector<int64_t> offsets;
  for (uint32_t run = 0; run < file->U32(body); ++run) {
    for (uint32_t n = 0; n < file->U32(body + 4 + 8 * run); ++n) offsets.push_back(file->U32(body + 8 + 8 * run));
  }
  ASSERT_EQ(12u, offsets.size());
  // 90 kHz ticks on the decode times' grid: 3750 a frame.
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(shown[i] * 3750, offsets[i], 1) << i;
  EXPECT_EQ(nullptr, file->Find("moov/trak/mdia/minf/stbl/ctts", 1)) << "audio has none";
}

TEST_F(M4GenTest, LiveAudioOnlyFlushesAfterEachSecond) {
  std::wstring out = Wide("audio.mp4");
  IM4GenLive* generator = CreateM4GenLive(0, 0, 0, 0, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  std::vector<uint8_t> frame = AdtsFrame();
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(generator->FeedAudio(frame.data(), 27, i * kAacFrame));
  generator->ReleaseM4GenLive();
  std::unique_ptr<Mp4FileReader> file = Read("audio.mp4");
  ASSERT_TRUE(file && file->Valid());
  // Passes before frames 47, 94 and 141: more than 1 s after the last.
  EXPECT_EQ((std::vector<uint32_t>{47, 47, 47, 9}), Chunks(*file, 0));
}

TEST_F(M4GenTest, LiveAudioBufferGrowsAtOneKbps) {
  std::wstring out = Wide("grow.mp4");
  IM4GenLive* generator = CreateM4GenLive(0, 0, 0, 0, 48000, 2, 16, 1, &out[0]);
  ASSERT_NE(nullptr, generator);
  generator->SetMuxingMode(EMUXING_MODE_DROP);
  std::vector<uint8_t> frame = AdtsFrame();
  // 800 frames of 27 bytes exceed the 17,280-byte ring at 90 s x 1 kbps.
  for (int i = 0; i < 800; ++i) ASSERT_TRUE(generator->FeedAudio(frame.data(), 27, i * kAacFrame)) << i;
  EXPECT_EQ(800 * kAacFrame, generator->MuxPendingData());
  generator->ReleaseM4GenLive();
  std::unique_ptr<Mp4FileReader> file = Read("grow.mp4");
  ASSERT_TRUE(file && file->Valid());
  EXPECT_EQ(800u, SampleCount(*file, 0));
}

TEST_F(M4GenTest, LiveModeDecidesWhatHappensToAudioTooFarAhead) {
  struct Case {
    EMUXING_MODE mode;
    bool limited;
    uint32_t audioSamples;  // besides silence
  };
  // Without the limit the sound goes in at once, whatever the mode.
  for (const Case& c : {Case{EMUXING_MODE_KEEP, true, 1}, Case{EMUXING_MODE_DROP, true, 0},
                        Case{EMUXING_MODE_DROP, false, 1}}) {
    std::wstring out = Wide("ahead.mp4");
    IM4GenLive* generator = CreateM4GenLive(64, 64, 24, 100, 48000, 2, 16, 192, &out[0]);
    ASSERT_NE(nullptr, generator);
    generator->SetMuxingMode(c.mode);
    if (!c.limited) generator->SetAudioLeadLimit(false);
    std::vector<uint8_t> key = AccessUnit(true), frame = AdtsFrame();
    generator->FeedVideo(key.data(), static_cast<uint32_t>(key.size()), 0);
    generator->FeedAudio(frame.data(), 27, 20000000);
    generator->MuxPendingData();
    for (int i = 1; i <= 60; ++i) {
      std::vector<uint8_t> au = AccessUnit(false);
      generator->FeedVideo(au.data(), static_cast<uint32_t>(au.size()), i * kFrame);
    }
    generator->MuxPendingData();
    generator->ReleaseM4GenLive();
    std::unique_ptr<Mp4FileReader> file = Read("ahead.mp4");
    ASSERT_TRUE(file && file->Valid());
    const BoxRef* stsz = file->Find("moov/trak/mdia/minf/stbl/stsz", 1);
    ASSERT_NE(nullptr, stsz);
    uint32_t real = 0;
    for (uint32_t i = 0; i < file->U32(file->Body(*stsz) + 4); ++i) real += file->U32(file->Body(*stsz) + 8 + 4 * i) == 20;
    EXPECT_EQ(c.audioSamples, real) << c.mode << " limited " << c.limited;
  }
}

TEST_F(M4GenTest, FullDiskReportsOnceAndStopsTheFeed) {
  std::wstring out = L"/dev/full";
  IM4GenLive* generator = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  // The second key frame's pass writes the first group, more than stdio
  // holds back, and the key frame waits for that pass.
  std::vector<uint8_t> big = AccessUnit(true, 20000);
  EXPECT_TRUE(generator->FeedVideo(big.data(), static_cast<uint32_t>(big.size()), 0));
  EXPECT_TRUE(generator->FeedVideo(big.data(), static_cast<uint32_t>(big.size()), kFrame));
  std::vector<uint8_t> frame = AdtsFrame();
  EXPECT_FALSE(generator->FeedVideo(big.data(), static_cast<uint32_t>(big.size()), 2 * kFrame));
  EXPECT_FALSE(generator->FeedAudio(frame.data(), 27, 0));
  EXPECT_EQ(0, generator->MuxPendingData());
  generator->ReleaseM4GenLive();
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{M4GEN_EVENT_DISK_FULL, 112}}), log.Events());
}

// A live file released before any sample cannot be finished: the failure
// is reported and no file without its index is left behind; a device given
// as the output is never removed.
TEST_F(M4GenTest, LiveFileThatCannotBeFinishedIsReportedAndRemoved) {
  std::wstring out = Wide("empty.mp4");
  IM4GenLive* generator = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  ASSERT_TRUE(Exists("empty.mp4"));
  generator->ReleaseM4GenLive();
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{M4GEN_EVENT_ERROR, 0}}), log.Events());
  EXPECT_FALSE(Exists("empty.mp4"));

  // Through a link of the test's own, so that a fault removes only the link.
  ASSERT_EQ(0, symlink("/dev/null", Path("device.mp4").c_str()));
  std::wstring device = Wide("device.mp4");
  generator = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &device[0]);
  ASSERT_NE(nullptr, generator);
  generator->ReleaseM4GenLive();
  struct stat link;
  EXPECT_EQ(0, lstat(Path("device.mp4").c_str(), &link));
}

TEST_F(M4GenTest, LiveMetadataIsAppended) {
  const std::string metaPath = Path("meta.bin");
  FILE* meta = fopen(metaPath.c_str(), "wb");
  fwrite("0123456789", 1, 10, meta);
  fclose(meta);
  std::wstring out = Wide("meta.mp4"), wideMeta = Wide("meta.bin");
  IM4GenLive* generator = CreateM4GenLive(0, 0, 0, 0, 48000, 2, 16, 192, &out[0]);
  ASSERT_NE(nullptr, generator);
  EXPECT_TRUE(generator->SetMetaDataLive(&wideMeta[0]));
  std::vector<uint8_t> frame = AdtsFrame();
  generator->FeedAudio(frame.data(), 27, 0);
  generator->ReleaseM4GenLive();
  std::unique_ptr<Mp4FileReader> file = Read("meta.mp4");
  ASSERT_TRUE(file && file->Valid());
  const BoxRef* box = file->Find("meta");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(63u, box->size);
}

TEST_F(M4GenTest, OutputThatCannotBeOpenedEndsWithError) {
  WriteSet("one", 1);
  // A folder cannot be opened for writing: the run ends with event 3.
  ASSERT_EQ(0, mkdir(Path("taken").c_str(), 0700));
  IM4Gen* generator = CreateM4Gen();
  EventLog log;
  generator->SetCallbackFunc(&log, &EventLog::Callback);
  std::wstring list = List({"one"});
  generator->SetInputFilenames(&list[0]);
  std::wstring out = Wide("taken");
  generator->SetOutputFilename(&out[0]);
  ASSERT_TRUE(generator->StartMuxing());
  EXPECT_EQ(M4GEN_EVENT_COMPLETED_WITH_ERROR, log.WaitFinal());
  generator->ReleaseM4Gen();
  EXPECT_TRUE(Exists("taken"));
}

TEST(M4GenFactoryTest, RefusesWhatCannotWork) {
  std::wstring out = L"/nonexistent/dir/out.mp4";
  EXPECT_EQ(nullptr, CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &out[0]));
  std::wstring tmp = std::wstring(L"/tmp/m4gen_factory_unused.mp4");
  EXPECT_EQ(nullptr, CreateM4GenLive(0, 720, 24, 1500, 0, 2, 16, 192, &tmp[0]));
  remove("/tmp/m4gen_factory_unused.mp4");
  IM4Gen* generator = CreateM4Gen();
  ASSERT_NE(nullptr, generator);
  EXPECT_FALSE(generator->SetOutputFilename(nullptr));
  generator->ReleaseM4Gen();
}

}  // namespace
}  // namespace zorvik
