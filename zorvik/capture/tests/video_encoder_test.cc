/*
 * Drives the encoder through its IVEnc interface with a hand-moved clock and checks what reaches
 * the spew callback. Pictures and optional tickets go in by a feed call, and coded units come back
 * as tickets that the callback must free. A successful feed takes over the caller's picture
 * reference, while the failed one tested here leaves it with the caller. Real-time coding delivers
 * on another thread, so the tests flush with CloseData or CloseEncoder before they compare
 * results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/venc.h"

namespace zorvik {
namespace {

// Pins virtual functions to fixed table positions. Inserting or reordering methods in IVEnc shifts
// the slots and breaks callers built against the old layout, even though everything here would
// still compile.
TEST(VideoEncoderTest, SlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IVEnc::SetSpew));
  EXPECT_EQ(1, VtableSlot(&IVEnc::SetFormat));
  EXPECT_EQ(7, VtableSlot(&IVEnc::SetEnableHMFT));
  EXPECT_EQ(9, VtableSlot(&IVEnc::UsingHMFT));
  EXPECT_EQ(11, VtableSlot(&IVEnc::CloseEncoder));
  EXPECT_EQ(15, VtableSlot(&IVEnc::FeedLongMFSample));
  EXPECT_EQ(19, VtableSlot(&IVEnc::SetBitrate));
  EXPECT_EQ(21, VtableSlot(&IVEnc::GetWallTime));
}

// Time counts in 100 ns units: one millisecond adds 10000, so the start value 50000000 is 5 s.
// SleepMs moves the time on instead of blocking.
class FixedClock : public IPacingClock {
 public:
  int64_t Now() override { return m_now; }
  void SleepMs(unsigned ms) override { m_now += static_cast<int64_t>(ms) * 10000; }
  int64_t m_now = 50000000;
};

struct Collected {
  std::vector<std::vector<uint8_t>> units;
  std::vector<int64_t> times;
};

// Copies the bytes out before Free, since the ticket owns the buffer. It takes no lock, so a test
// may read the collected data only after a flush.
void Collect(void* context, CTicket* ticket) {
  auto* c = static_cast<Collected*>(context);
  c->units.emplace_back(ticket->GetBuffer(), ticket->GetBuffer() + ticket->GetDataSize());
  c->times.push_back(ticket->m_llTimeStamp);
  ticket->Free();
}

// Returns a picture with one reference, which the caller must release or hand to a successful
// feed. Planes are filled by stride times rows, so row padding is set too.
vxrtc::PlatformPixelBuffer* GreyPicture(uint32_t format, int w, int h) {
  vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Create(format, w, h);
  for (int i = 0; i < buffer->PlaneCount(); ++i) {
    memset(buffer->PlaneData(i), 128, static_cast<size_t>(buffer->PlaneStride(i)) * buffer->PlaneRows(i));
  }
  return buffer;
}

class VideoEncoderFixture : public testing::Test {
 protected:
  void SetUp() override {
    encoder = CreateVideoEncoderWithClock(&clock);
    encoder->SetSpew(Collect, &collected);
  }
  // Closes the encoder while the clock and the collected data it points to still exist; both are
  // members and outlive this call.
  void TearDown() override { encoder->CloseEncoder(); }

  FixedClock clock;
  Collected collected;
  IVEnc* encoder = nullptr;
};

TEST_F(VideoEncoderFixture, FramesFailUntilFormatIsSetAndTheCallerKeepsItsReference) {
  vxrtc::PlatformPixelBuffer* buffer = GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48);
  // No format is set yet, so the feed fails and the count stays at 1. The test must therefore
  // release the picture itself.
  EXPECT_EQ(-1, encoder->FeedMFSample(buffer, nullptr));
  EXPECT_EQ(1, buffer->RetainCount());
  buffer->Release();
  // A null picture is accepted with result 0 even before a format is set.
  EXPECT_EQ(0, encoder->FeedMFSample(nullptr, new CTicket(nullptr, 16)));
  EXPECT_TRUE(encoder->UsingHMFT());
  encoder->SetEnableHMFT(false);
  EXPECT_FALSE(encoder->UsingHMFT());
  EXPECT_FALSE(encoder->SetFormat(0, 48, 500, 48, 24, 0, kEncModeRealtime));
}

TEST_F(VideoEncoderFixture, EveryBufferFormatEncodesAtTheCodedSize) {
  ASSERT_TRUE(encoder->SetFormat(64, 48, 500, 48, 24, 0, kEncModeRealtime));
  const uint32_t formats[] = {vxrtc::kPixelFormatBGRA, vxrtc::kPixelFormat32ARGB, vxrtc::kPixelFormat420f,
                              vxrtc::kPixelFormatI420, vxrtc::kPixelFormat2vuy,   vxrtc::kPixelFormatYuvs};
  for (uint32_t format : formats) {
    // A different size is scaled to the coded size.
    EXPECT_EQ(0, encoder->FeedLongMFSample(GreyPicture(format, 33, 17), new CTicket(nullptr, 16), 0)) << format;
    // 416666 units are one frame at 24 fps, so each picture gets a later millisecond than the one
    // before.
    clock.m_now += 416666;
  }
  encoder->CloseData();  // real-time coding runs on the session's thread
  EXPECT_EQ(6u, collected.units.size());
}

TEST_F(VideoEncoderFixture, FirstUnitIsIdrWithParameterSetsAndTimesFollowTheClock) {
  ASSERT_TRUE(encoder->SetFormat(64, 48, 300, 48, 0, 0, kEncModeRealtime));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, encoder->FeedMFSample(GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48), nullptr));
    clock.m_now += 333333;
  }
  encoder->CloseData();
  ASSERT_EQ(3u, collected.units.size());
  const std::vector<uint8_t>& first = collected.units[0];
  // Stops the test before the byte at index 4 is read from a unit that is too short.
  ASSERT_GT(first.size(), 5u);
  EXPECT_EQ(0, memcmp(first.data(), "\0\0\0\1", 4));
  // After the four-byte start code comes the NAL header, whose low five bits are the type. Type 7
  // is a sequence parameter set, which here leads an IDR unit.
  EXPECT_EQ(7, first[4] & 0x1F);
  EXPECT_EQ(50000000, collected.times[0]);
  // 50000000 + 333333 = 50333333, cut to a whole millisecond gives 50330000.
  EXPECT_EQ(50330000, collected.times[1]);  // millisecond clock
  // The key frame request starts at 2; RefreshVideo(1) forces one again.
  encoder->RefreshVideo(1);
  ASSERT_EQ(0, encoder->FeedMFSample(GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48), nullptr));
  encoder->CloseData();
  EXPECT_EQ(7, collected.units.back()[4] & 0x1F);
}

TEST_F(VideoEncoderFixture, PicturesFedInOneMillisecondGetRisingTimes) {
  ASSERT_TRUE(encoder->SetFormat(64, 48, 300, 48, 0, 0, kEncModeRealtime));
  // A feeder catching up gives three pictures within one millisecond; then
  // the clock goes back by a second, as a reset clock would.
  for (int64_t step : {0, 1000, 2000, -10000000}) {
    clock.m_now = 50000000 + step;
    ASSERT_EQ(0, encoder->FeedMFSample(GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48), nullptr));
  }
  encoder->CloseData();
  // 50001000 cuts to 50000000, which is already used, so the second picture moves up one
  // millisecond to 50010000, and the third to 50020000. The step back of a second is taken as it
  // is and not held above the earlier times.
  EXPECT_EQ((std::vector<int64_t>{50000000, 50010000, 50020000, 40000000}), collected.times);
}

TEST_F(VideoEncoderFixture, ForcedInputTimesAreUsed) {
  ASSERT_TRUE(encoder->SetFormat(64, 48, 300, 48, 24, kSourceFormat420f, kEncModeOffline));
  encoder->SetForceUseInputPTS(true);
  ASSERT_EQ(0, encoder->FeedLongMFSample(GreyPicture(vxrtc::kPixelFormat420f, 64, 48), nullptr, 1234567));
  ASSERT_EQ(0, encoder->FeedLongMFSample(GreyPicture(vxrtc::kPixelFormat420f, 64, 48), nullptr, 1651234));
  encoder->CloseData();  // offline pictures may still be inside
  ASSERT_EQ(2u, collected.units.size());
  // 1234567 is no whole millisecond, so this also shows that forced times skip the rounding
  // applied to clock times.
  EXPECT_EQ(1234567, collected.times[0]);
  EXPECT_EQ(1651234, collected.times[1]);
  // The compressor takes frames again after CloseData.
  ASSERT_EQ(0, encoder->FeedLongMFSample(GreyPicture(vxrtc::kPixelFormat420f, 64, 48), nullptr, 2000000));
  encoder->CloseData();
  EXPECT_EQ(3u, collected.units.size());
}

// The mutex is needed because in real time the callback runs on the session's thread while the
// test thread reads the same lists.
struct Delivery {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<int64_t> times;
};

void Note(void* context, CTicket* ticket) {
  auto* d = static_cast<Delivery*>(context);
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->threads.insert(std::this_thread::get_id());
    d->times.push_back(ticket->m_llTimeStamp);
  }
  ticket->Free();
}

// Real time codes on the session's thread, so a feed does not wait for the
// coding; offline codes within the call. Either way nothing fed is lost at
// a flush or at the close, each picture is given back, and the times keep
// their order.
TEST_F(VideoEncoderFixture, RealTimeCodesOnASessionThreadAndLosesNothing) {
  for (eEncMode mode : {kEncModeRealtime, kEncModeOffline}) {
    SCOPED_TRACE(mode);
    Delivery delivery;
    // This encoder hides the fixture's member of the same name, which stays idle and is closed by
    // TearDown. Each mode gets a fresh one.
    IVEnc* encoder = CreateVideoEncoderWithClock(&clock);
    encoder->SetSpew(Note, &delivery);
    ASSERT_TRUE(encoder->SetFormat(64, 48, 300, 48, 24, 0, mode));
    vxrtc::PlatformPixelBuffer* kept = GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48);
    std::vector<int64_t> fed;
    for (int i = 0; i < 40; ++i) {
      // Pictures 0 to 19 have been fed, so the flush must have delivered exactly 20 before it
      // returns.
      if (i == 20) {
        encoder->CloseData();
        std::lock_guard<std::mutex> lock(delivery.mutex);
        EXPECT_EQ(20u, delivery.times.size());
      }
      if (i == 30) encoder->SetBitrate(600);
      // Picture 5 goes in with an extra reference, so the feed can consume one while the test
      // keeps its own. A count of 1 after the close proves the encoder gave its reference back.
      vxrtc::PlatformPixelBuffer* picture = i == 5 ? kept->Retain() : GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48);
      ASSERT_EQ(0, encoder->FeedMFSample(picture, nullptr));
      fed.push_back(clock.m_now);
      clock.m_now += 416666;
    }
    encoder->CloseEncoder();
    EXPECT_EQ(1, kept->RetainCount());
    kept->Release();
    for (int64_t& time : fed) time = time / 10000 * 10000;  // millisecond clock
    EXPECT_EQ(fed, delivery.times);
    const bool onCaller = delivery.threads.count(std::this_thread::get_id()) == 1;
    // Checks both directions: offline must deliver on the calling thread, and real time must not.
    EXPECT_EQ(mode == kEncModeOffline, onCaller);
  }
}

// A source running at 10 fps under a 24 fps set-up: real time forces an IDR
// once 2 s have passed, offline only the 48-frame interval makes one.
TEST_F(VideoEncoderFixture, SlowSourcesStillGetAnIdrEveryTwoSecondsInRealTimeOnly) {
  struct Case {
    eEncMode mode;
    std::vector<size_t> idrs;
  };
  // Pictures come 100 ms apart, so picture 20 lies exactly 2 s after the first and is not yet
  // forced; picture 21 is. The count restarts there, which gives 42 next. Offline ignores the time
  // and follows the 48-frame interval.
  const Case cases[] = {{kEncModeRealtime, {0, 21, 42}}, {kEncModeOffline, {0, 48}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    IVEnc* encoder = CreateVideoEncoderWithClock(&clock);
    Collected units;
    encoder->SetSpew(Collect, &units);
    ASSERT_TRUE(encoder->SetFormat(64, 48, 300, 48, 24, 0, c.mode));
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(0, encoder->FeedMFSample(GreyPicture(vxrtc::kPixelFormatBGRA, 64, 48), nullptr));
      clock.m_now += 1000000;
    }
    encoder->CloseData();
    std::vector<size_t> idrs;
    for (size_t i = 0; i < units.units.size(); ++i) {
      if ((units.units[i][4] & 0x1F) == 7) idrs.push_back(i);
    }
    EXPECT_EQ(c.idrs, idrs);
    encoder->CloseEncoder();
  }
}

}  // namespace
}  // namespace zorvik
