// The decoder and renderer in process, without a sound server: interface
// layout, refusals, video-only playback, the pull face and its lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "vx_utility/logging.h"
#include "zorvik/capture/h264_access_unit.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/avf_player.h"
#include "zorvik/playback/platform/h264_decoder.h"
#include "zorvik/playback/tests/wishow_test_media.h"

namespace zorvik {
namespace testing {
namespace {

using vxrtc::PlatformPixelBuffer;
constexpr auto kBound = std::chrono::seconds(60);

class Lines : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text += text;
  }
  void SetDumpScopeLog(bool) override {}
  std::string Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string text;
    text.swap(m_text);
    return text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
};

// What the frame callback saw.
struct Pictures {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<long long> times;
  std::function<void()> onPicture;

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return times.size() >= count; });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return times.size();
  }
  static void OnPicture(void* context, unsigned, void*, unsigned, unsigned char* picture, long long time) {
    auto* self = static_cast<Pictures*>(context);
    if (!picture) return;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->times.push_back(time);
    }
    self->changed.notify_all();
    if (self->onPicture) self->onPicture();
  }
};

class States : public IVideoSourceDelegate {
 public:
  void notifyPlaybackState(_PLAYBACK_STATE state) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_states.push_back(state);
  }
  void notifyEvent() override {}
  std::vector<int> Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_states;
  }

 private:
  std::mutex m_mutex;
  std::vector<int> m_states;
};

bool Feed(IWiShow* player, AccessUnit& unit, long long pts) {
  return player->FeedVideoData(unit.bytes.data(), static_cast<unsigned>(unit.bytes.size()), pts);
}

class WiShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseNoSoundServer();
    SetLogSink(&m_lines);
  }
  void TearDown() override { SetLogSink(nullptr); }

  IWiShow* MakeVideoPlayer() {
    return CreateWiShow(nullptr, 1, 1, nullptr, &Pictures::OnPicture, &m_pictures, nullptr, nullptr, false, false);
  }

  Lines m_lines;
  Pictures m_pictures;
};

TEST(WiShowLayoutTest, SlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IWiShow::StartStreaming));
  EXPECT_EQ(1, VtableSlot(&IWiShow::FlushData));
  EXPECT_EQ(2, VtableSlot(&IWiShow::Run));
  EXPECT_EQ(3, VtableSlot(&IWiShow::Pause));
  EXPECT_EQ(4, VtableSlot(&IWiShow::StopStreaming));
  EXPECT_EQ(5, VtableSlot(&IWiShow::CloseWiShow));
  EXPECT_EQ(6, VtableSlot(&IWiShow::GetDemuxPosition));
  EXPECT_EQ(7, VtableSlot(&IWiShow::GetPlayingPosition));
  EXPECT_EQ(8, VtableSlot(&IWiShow::FeedVideoData));
  EXPECT_EQ(9, VtableSlot(&IWiShow::FeedVideoDataEx));
  EXPECT_EQ(10, VtableSlot(static_cast<bool (IWiShow::*)(unsigned char*, unsigned, long long)>(
                    &IWiShow::FeedAudioData)));
  EXPECT_EQ(11, VtableSlot(static_cast<bool (IWiShow::*)(unsigned, unsigned char*, unsigned, long long)>(
                    &IWiShow::FeedAudioData)));
  EXPECT_EQ(12, VtableSlot(&IWiShow::AddAudioStream));
  EXPECT_EQ(13, VtableSlot(&IWiShow::GetDShowEvent));
  EXPECT_EQ(14, VtableSlot(&IWiShow::UpdateDisplayRectangle));
  EXPECT_EQ(15, VtableSlot(&IWiShow::SeekToPosition));
  EXPECT_EQ(16, VtableSlot(&IWiShow::Snapshot));
  EXPECT_EQ(17, VtableSlot(&IWiShow::Mute));
  EXPECT_EQ(18, VtableSlot(&IWiShow::Unmute));
  EXPECT_EQ(19, VtableSlot(&IWiShow::IsMute));
  EXPECT_EQ(20, VtableSlot(&IWiShow::RepaintVideo));
  EXPECT_EQ(21, VtableSlot(&IWiShow::ResetVideoRenderer));
  EXPECT_EQ(22, VtableSlot(&IWiShow::SetWiShowOption));
  // The player's own table goes on with its destructor pair, then the
  // source face getter.
  EXPECT_EQ(25, VtableSlot(&AVFPlayer::getVideoSource));
}

TEST_F(WiShowTest, RefusesBadInputWithItsLogLine) {
  IWiShow* player = MakeVideoPlayer();
  ASSERT_NE(nullptr, player);
  std::vector<uint8_t> noStartCode = {1, 2, 3, 4, 5};
  std::vector<uint8_t> delimiterOnly = {0, 0, 0, 1, 9, 0xF0};
  std::vector<uint8_t> big(70000, 0);
  const char* star = "*";
  struct Case {
    const char* name;
    std::function<bool()> call;
    bool result;
    const char* line;
  } cases[] = {
      {"no start code", [&] { return player->FeedVideoData(noStartCode.data(), 5, 0); }, false, "error - no start code"},
      {"no SPS, PPS or slice", [&] { return player->FeedVideoData(delimiterOnly.data(), 6, 0); }, false,
       "error - Unknown video data"},
      {"null video ends the video", [&] { return player->FeedVideoData(nullptr, 0, 0); }, true, "error - no buffer"},
      {"layer 1", [&] { auto f = MakeAdts(0xF3, 0x4C, 0x80, 17, 10); return player->FeedAudioData(f.data(), 17, 0); },
       false, "not ADTS frequence"},
      {"CRC over two blocks", [&] { auto f = MakeAdts(0xF0, 0x4C, 0x80, 17, 10); f[6] = 0xFD;
         return player->FeedAudioData(f.data(), 17, 0); },
       false, "ADTS frame of 2 blocks with CRC not supported"},
      {"CRC cut short", [&] { auto f = MakeAdts(0xF8, 0x4C, 0x80, 8, 1); return player->FeedAudioData(f.data(), 8, 0); },
       false, "frame of 8 bytes is shorter than its header and CRC"},
      {"shorter than a header", [&] { auto f = MakeAdts(0xF9, 0x4C, 0x80, 5, 0); return player->FeedAudioData(f.data(), 5, 0); },
       false, "not ADTS frequence"},
      {"32000 Hz", [&] { auto f = MakeAdts(0xF9, 0x54, 0x80, 17, 10); return player->FeedAudioData(f.data(), 17, 0); },
       false, "sampling rate not supported"},
      {"AAC Main", [&] { auto f = MakeAdts(0xF9, 0x0C, 0x80, 17, 10); return player->FeedAudioData(f.data(), 17, 0); },
       false, "sampling rate not supported"},
      {"channel configuration 0", [&] { auto f = MakeAdts(0xF9, 0x4C, 0x00, 17, 10); return player->FeedAudioData(f.data(), 17, 0); },
       false, "channel configuration 0 not supported"},
      {"length field and size differ", [&] { auto f = MakeAdts(0xF9, 0x4C, 0x80, 40, 10); return player->FeedAudioData(f.data(), 17, 0); },
       false, "frame length 40 differs from size 17"},
      {"over 65536 bytes", [&] { auto f = MakeAdts(0xF9, 0x4C, 0x80, 8191, 70000 - 7); return player->FeedAudioData(f.data(), 70000, 0); },
       false, "is too long"},
      {"PCM before option 8", [&] { return player->FeedAudioData(0, big.data(), 1920, 0); }, false,
       "error - mAudioQueue is NULL"},
      {"PCM without a buffer", [&] { return player->FeedAudioData(0, nullptr, 1920, 0); }, false,
       "error - pBuffer is NULL"},
      {"option 8 without a value", [&] { return player->SetWiShowOption(kWiShowOptionOutputDevice, nullptr); }, false,
       "without a value"},
      {"option 4 without a value", [&] { return player->SetWiShowOption(kWiShowOptionEventCallback, nullptr); }, false,
       "without a value"},
      {"option 8 without a sound server", [&] { return player->SetWiShowOption(kWiShowOptionOutputDevice, &star); }, false,
       "Fail to new AudioQueue"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_lines.Take();
    EXPECT_EQ(c.result, c.call());
    EXPECT_NE(std::string::npos, m_lines.Take().find(c.line));
  }
  int record = 0;
  EXPECT_TRUE(player->SetWiShowOption(kWiShowOptionMienly, &record));
  EXPECT_TRUE(player->SetWiShowOption(static_cast<WiShowOptions>(99), &record));
  EXPECT_FALSE(player->FeedVideoDataEx(nullptr, 0, 0, 0, 0));
  EXPECT_EQ(0, player->Snapshot(nullptr));
  EXPECT_EQ(0, player->AddAudioStream(0));
  EXPECT_EQ(0, player->ResetVideoRenderer(nullptr, nullptr, nullptr));
  EXPECT_TRUE(player->GetDShowEvent(nullptr));
  player->CloseWiShow();
}

// Both IDs, with and without a CRC: the ID does not change decoding.
TEST_F(WiShowTest, TakesAdtsOfEitherIdWithOrWithoutCrc) {
  IWiShow* player = MakeVideoPlayer();
  ASSERT_NE(nullptr, player);
  const uint8_t secondBytes[] = {0xF9, 0xF1, 0xF8, 0xF0};
  for (uint8_t b1 : secondBytes) {
    SCOPED_TRACE(static_cast<int>(b1));
    m_lines.Take();
    auto f = MakeAdts(b1, 0x4C, 0x80, 19, 12);
    EXPECT_TRUE(player->FeedAudioData(f.data(), 19, 0));
    EXPECT_EQ(std::string::npos, m_lines.Take().find("(FeedAudioData)  error"));
  }
  player->CloseWiShow();
}

TEST_F(WiShowTest, VideoOnlyDeliversPicturesAsDecodedAndPositionsAgree) {
  std::vector<AccessUnit> units = MakeH264(160, 120, 48);
  ASSERT_EQ(48u, units.size()) << "ffmpeg with libx264 is needed";
  IWiShow* player = MakeVideoPlayer();
  ASSERT_NE(nullptr, player);
  EXPECT_TRUE(player->StartStreaming());
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_TRUE(Feed(player, units[i], static_cast<long long>(i) * 10000000 / 24));
  }
  ASSERT_TRUE(m_pictures.WaitFor(48));
  // Times in whole seconds, truncated.
  std::vector<long long> expected(24, 0);
  expected.resize(48, 1);
  EXPECT_EQ(expected, m_pictures.times);
  EXPECT_EQ(47LL * 10000000 / 24, player->GetDemuxPosition());
  EXPECT_EQ(player->GetDemuxPosition(), player->GetPlayingPosition());
  player->CloseWiShow();
}

TEST_F(WiShowTest, NothingIsDecodedBeforeTheFirstIdrAndParameterSetsAloneOnlySetTheFormat) {
  std::vector<AccessUnit> units = MakeH264(160, 120, 24);
  ASSERT_EQ(24u, units.size()) << "ffmpeg with libx264 is needed";
  ASSERT_TRUE(units[0].idr);
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatH264, nullptr, &Pictures::OnPicture, &m_pictures, false, false);
  ASSERT_NE(nullptr, player);
  States states;
  player->setDelegate(&states);
  for (size_t i = 1; i < units.size(); ++i) EXPECT_TRUE(Feed(player, units[i], static_cast<long long>(i)));
  // The SPS and PPS in front of the first IDR slice, without the slice.
  AccessUnit sets;
  const std::vector<uint8_t>& first = units[0].bytes;
  for (size_t i = 4; i + 4 < first.size(); ++i) {
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) != 7 &&
        (first[i + 3] & 0x1F) != 8) {
      sets.bytes.assign(first.begin(), first.begin() + static_cast<long>(i));
      break;
    }
  }
  ASSERT_FALSE(sets.bytes.empty());
  EXPECT_TRUE(Feed(player, sets, 0));
  _VIDEO_MEDIATYPE type;
  ASSERT_TRUE(player->getMediaType(&type));
  EXPECT_EQ(0u, type.width);
  EXPECT_TRUE(states.Get().empty());
  for (size_t i = 0; i < units.size(); ++i) EXPECT_TRUE(Feed(player, units[i], static_cast<long long>(i)));
  ASSERT_TRUE(m_pictures.WaitFor(24));
  EXPECT_EQ(24u, m_pictures.count());
  ASSERT_TRUE(player->getMediaType(&type));
  EXPECT_EQ(160u, type.width);
  EXPECT_EQ(120u, type.height);
  EXPECT_EQ(30.0f, type.frameRate);
  EXPECT_EQ(static_cast<uint32_t>(kVideoLayoutYV12), type.layout);
  player->Pause();
  player->Pause();
  player->Run();
  player->Run();
  player->StopStreaming();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 1, 3}), states.Get());
  player->CloseWiShow();
}

TEST_F(WiShowTest, PulledPictureIsYV12InPlaneOrderYCrCb) {
  std::vector<AccessUnit> units = MakeH264(160, 120, 2);
  ASSERT_EQ(2u, units.size()) << "ffmpeg with libx264 is needed";
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatH264, nullptr, &Pictures::OnPicture, &m_pictures, false, false);
  ASSERT_NE(nullptr, player);
  IVideoSource* source = player->getVideoSource();
  // Paused, the picture stays queued where the pull face finds it.
  player->Pause();
  ASSERT_TRUE(Feed(player, units[0], 0));
  _VIDEO_FRAME frame;
  ASSERT_TRUE(source->getSample(&frame));
  EXPECT_FALSE(source->hasNewSample(1e9));

  // The same unit through the decoder alone, as I420.
  std::unique_ptr<H264Decoder> decoder;
  PlatformPixelBuffer* reference = nullptr;
  {
    std::vector<uint8_t> sps, pps, sample;
    for (const NalUnit& nal : SplitAnnexB(units[0].bytes.data(), units[0].bytes.size())) {
      const int type = nal.data[0] & 0x1F;
      if (type == 7) sps.assign(nal.data, nal.data + nal.size);
      if (type == 8) pps.assign(nal.data, nal.data + nal.size);
      if (type == 5) {
        const uint8_t length[4] = {0, static_cast<uint8_t>(nal.size >> 16), static_cast<uint8_t>(nal.size >> 8),
                                   static_cast<uint8_t>(nal.size)};
        sample.insert(sample.end(), length, length + 4);
        sample.insert(sample.end(), nal.data, nal.data + nal.size);
      }
    }
    AvcFormat format;
    ASSERT_TRUE(BuildAvcFormat(sps, pps, &format));
    EXPECT_EQ(160, format.width);
    decoder = H264Decoder::Create(format, vxrtc::kPixelFormatI420);
    ASSERT_TRUE(decoder);
    decoder->Decode(sample.data(), sample.size(), 0, [&](int, PlatformPixelBuffer* p, int64_t) { reference = p; });
    decoder->Flush([&](int, PlatformPixelBuffer* p, int64_t) {
      if (!reference) reference = p; else if (p) p->Release();
    });
  }
  ASSERT_NE(nullptr, reference);
  EXPECT_EQ(160, frame.width);
  EXPECT_EQ(120, frame.height);
  EXPECT_DOUBLE_EQ(1.0 / 24, frame.duration);
  const int planes[3] = {0, 2, 1};
  const int rows[3] = {120, 60, 60};
  const int widths[3] = {160, 80, 80};
  const auto* data = static_cast<const uint8_t*>(frame.data);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(reference->PlaneStride(planes[p]), frame.pitch[p]);
    for (int r = 0; r < rows[p]; ++r) {
      ASSERT_EQ(0, memcmp(data + frame.planeOffset[p] + static_cast<int64_t>(r) * frame.pitch[p],
                          reference->PlaneData(planes[p]) + static_cast<size_t>(r) * reference->PlaneStride(planes[p]),
                          static_cast<size_t>(widths[p])));
    }
  }
  reference->Release();
  EXPECT_TRUE(source->delSample(&frame));
  EXPECT_EQ(nullptr, frame.data);

  player->Run();
  ASSERT_TRUE(m_pictures.WaitFor(1));
  // Delivered and not yet handed out; not for a time before the picture's.
  std::this_thread::yield();
  EXPECT_FALSE(source->hasNewSample(-1.0));
  player->CloseWiShow();
}

// An access unit as the decoder takes it: every NAL unit behind a four-byte
// length.
std::vector<uint8_t> AvccSample(const AccessUnit& unit, std::vector<uint8_t>* sps, std::vector<uint8_t>* pps) {
  std::vector<uint8_t> sample;
  for (const NalUnit& nal : SplitAnnexB(unit.bytes.data(), unit.bytes.size())) {
    const int type = nal.data[0] & 0x1F;
    if (type == 7 && sps->empty()) sps->assign(nal.data, nal.data + nal.size);
    if (type == 8 && pps->empty()) pps->assign(nal.data, nal.data + nal.size);
    const uint8_t length[4] = {static_cast<uint8_t>(nal.size >> 24), static_cast<uint8_t>(nal.size >> 16),
                               static_cast<uint8_t>(nal.size >> 8), static_cast<uint8_t>(nal.size)};
    sample.insert(sample.end(), length, length + 4);
    sample.insert(sample.end(), nal.data, nal.data + nal.size);
  }
  return sample;
}

// The bytes of every plane of a picture, row by row.
std::string PictureBytes(PlatformPixelBuffer* picture) {
  std::string bytes;
  const int widths[3] = {picture->width(), (picture->width() + 1) / 2, (picture->width() + 1) / 2};
  const int heights[3] = {picture->height(), (picture->height() + 1) / 2, (picture->height() + 1) / 2};
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < heights[p]; ++r) {
      const uint8_t* row = picture->PlaneData(p) + static_cast<size_t>(r) * picture->PlaneStride(p);
      bytes.append(reinterpret_cast<const char*>(row), static_cast<size_t>(widths[p]));
    }
  }
  return bytes;
}

// Decodes every unit, flushing after the given ones, and collects each
// picture by its time (a time seen twice is kept twice).
std::multimap<int64_t, std::string> DecodeWithFlushes(const std::vector<AccessUnit>& units,
                                                      const std::vector<size_t>& flushAfter) {
  std::vector<uint8_t> sps, pps;
  std::vector<std::vector<uint8_t>> samples;
  for (const AccessUnit& unit : units) samples.push_back(AvccSample(unit, &sps, &pps));
  AvcFormat format;
  std::multimap<int64_t, std::string> pictures;
  if (!BuildAvcFormat(sps, pps, &format)) return pictures;
  std::unique_ptr<H264Decoder> decoder = H264Decoder::Create(format, vxrtc::kPixelFormatI420);
  if (!decoder) return pictures;
  auto keep = [&](int, PlatformPixelBuffer* picture, int64_t pts) {
    pictures.emplace(pts, picture ? PictureBytes(picture) : std::string());
    if (picture) picture->Release();
  };
  for (size_t i = 0; i < samples.size(); ++i) {
    decoder->Decode(samples[i].data(), samples[i].size(), static_cast<int64_t>(i), keep);
    if (std::find(flushAfter.begin(), flushAfter.end(), i) != flushAfter.end()) decoder->Flush(keep);
  }
  decoder->Flush(keep);
  return pictures;
}

// A flush hands out what the decoder holds and keeps its reference
// pictures: the pictures after it are those of a run without flushes.
TEST(H264DecoderTest, FlushKeepsReferencePictures) {
  for (int bFrames : {0, 2}) {
    SCOPED_TRACE(bFrames);
    std::vector<AccessUnit> units = MakeH264(320, 240, 60, bFrames);
    ASSERT_EQ(60u, units.size()) << "ffmpeg with libx264 is needed";
    const std::multimap<int64_t, std::string> whole = DecodeWithFlushes(units, {});
    ASSERT_EQ(60u, whole.size());
    // Mid-picture-group flushes, twice in a row, and one just before an IDR.
    const std::multimap<int64_t, std::string> flushed = DecodeWithFlushes(units, {5, 6, 13, 23, 30, 31, 47});
    ASSERT_EQ(whole.size(), flushed.size());
    for (auto a = whole.begin(), b = flushed.begin(); a != whole.end(); ++a, ++b) {
      ASSERT_EQ(a->first, b->first);
      ASSERT_FALSE(b->second.empty()) << "picture " << b->first;
      ASSERT_TRUE(a->second == b->second) << "picture " << a->first << " differs";
    }
  }
}

TEST_F(WiShowTest, RendererReferenceKeepsThePlayerAfterClose) {
  AVFPlayer* player = AVFPlayer::Create(0, kVideoFormatH264, nullptr, nullptr, nullptr, false, false);
  ASSERT_NE(nullptr, player);
  IVideoSource* source = player->getVideoSource();
  EXPECT_EQ(2, source->retain());
  player->CloseWiShow();
  _VIDEO_MEDIATYPE type;
  EXPECT_TRUE(source->getMediaType(&type));
  EXPECT_EQ(0.0, source->getTime());
  EXPECT_EQ(0, source->release());
}

TEST_F(WiShowTest, FrameCallbackMayCloseThePlayer) {
  std::vector<AccessUnit> units = MakeH264(160, 120, 4);
  ASSERT_EQ(4u, units.size()) << "ffmpeg with libx264 is needed";
  IWiShow* player = MakeVideoPlayer();
  ASSERT_NE(nullptr, player);
  std::mutex mutex;
  std::condition_variable changed;
  bool ownerDone = false;
  bool closed = false;
  // The callback closes the player once the owner has made its last call,
  // so the object ends on the video thread.
  m_pictures.onPicture = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed || !changed.wait_for(lock, kBound, [&] { return ownerDone; })) return;
    player->CloseWiShow();
    closed = true;
    changed.notify_all();
  };
  for (size_t i = 0; i < units.size(); ++i) Feed(player, units[i], static_cast<long long>(i) * kFramePeriod);
  std::unique_lock<std::mutex> lock(mutex);
  ownerDone = true;
  changed.notify_all();
  ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return closed; }));
}

}  // namespace
}  // namespace testing
}  // namespace zorvik
