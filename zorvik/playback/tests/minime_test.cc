// The live transcoder's factories, faces and geometry, without a stream.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/playback/minime_imp.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace zorvik {
namespace {

using testing::ScratchDir;
using testing::Wide;
using testing_support::LineSink;

// Exercises the transcoder through its two interfaces, its free geometry function and its picture
// pool, without feeding it a stream. Objects come from the Create functions and go back through
// the close method of the interface they were handed out as; after most closes the tests expect
// the instance count to be 0. Refusals are judged twice, by the return value and by the text that
// reached the log. That text is gathered by a sink which the fixture installs before each of its
// tests, so tests that read the log must use the fixture.
bool Logged(LineSink& sink, const std::string& text) {
  for (const std::string& line : sink.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class MinimeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  // The sink is a member of the fixture, so the logger must let go of it here, before the fixture
  // is destroyed; later log lines would otherwise go to a dead object.
  void TearDown() override { SetLogSink(nullptr); }
  LineSink m_sink;
};

// The slot of a virtual member function (Itanium C++ ABI: 1 + byte offset).
template <typename F>
size_t Slot(F member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } raw;
  // The memcpy below reads as many bytes as the struct holds, so a member pointer of another size
  // has to stop the build instead of giving a wrong slot.
  static_assert(sizeof(member) == sizeof(raw), "two words");
  memcpy(&raw, &member, sizeof(raw));
  // With 8-byte pointers the third virtual function sits at byte offset 16 and is stored as 17:
  // (17 - 1) / 8 = 2.
  return (raw.ptr - 1) / sizeof(void*);
}

// Callers compiled against these interfaces find each method by its slot, so a method inserted or
// moved would send them to the wrong one. Both interfaces count from 0, because each has its own
// table.
TEST(MinimeInterfaceTest, SlotsKeepTheirOrder) {
  EXPECT_EQ(Slot(&IMinime::SetCallback), 0u);
  EXPECT_EQ(Slot(&IMinime::ShrinkVideo), 1u);
  EXPECT_EQ(Slot(&IMinime::Halt), 2u);
  EXPECT_EQ(Slot(&IMinime::IsReady), 3u);
  EXPECT_EQ(Slot(&IMinime::GetProgress), 4u);
  EXPECT_EQ(Slot(&IMinime::CLoseMinime), 5u);
  EXPECT_EQ(Slot(&IShadowMe::SetShadowMeCallback), 0u);
  EXPECT_EQ(Slot(&IShadowMe::SetVideoZoomRect), 1u);
  EXPECT_EQ(Slot(&IShadowMe::FeedH264), 2u);
  EXPECT_EQ(Slot(&IShadowMe::FeedAAC), 3u);
  EXPECT_EQ(Slot(&IShadowMe::CloseShadowMe), 4u);
  EXPECT_EQ(Slot(&IShadowMe::GetDx9CapsType), 5u);
}

TEST(RotatedDestinationTest, PillarBoxesAndFitsTurnedPictures) {
  struct Case {
    int64_t srcW, srcH, outW, outH;
    unsigned angle;
    tagRECT expected;
  } cases[] = {
      {1280, 720, 640, 360, 0, {0, 0, 640, 360}},
      {1280, 720, 640, 360, 180, {0, 0, 640, 360}},
      // 720 x 360 / 1280 = 202 wide, centred.
      {1280, 720, 640, 360, 90, {219, 0, 421, 360}},
      {1280, 720, 640, 360, 270, {219, 0, 421, 360}},
      // A portrait source turned is wider than the output: fitted, full width.
      {720, 1280, 640, 360, 90, {0, 0, 640, 360}},
      {360, 1280, 640, 360, 90, {0, 90, 640, 270}},
      // A square output: the turned 16:9 picture keeps the output height.
      {1280, 720, 360, 360, 90, {79, 0, 281, 360}},
      // Turning a tall picture into a tall output fits it by width.
      {400, 1600, 200, 400, 270, {0, 175, 200, 225}},
  };
  for (const Case& c : cases) {
    // A quarter turn swaps the source's sides before fitting. For 360x1280 the turned picture is
    // 1280x360; at the full width of 640 it is 640 * 360 / 1280 = 180 high, and (360 - 180) / 2 =
    // 90 gives top 90 and bottom 270. The 400x1600 case gives 200 * 400 / 1600 = 50 high, from 175
    // to 225.
    const tagRECT r = RotatedDestination(c.srcW, c.srcH, c.outW, c.outH, c.angle);
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " angle " + std::to_string(c.angle));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    // The expectations above don't end the test, so for a wrong rectangle these still tell whether
    // it also leaves the output.
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, c.outW);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.bottom, c.outH);
  }
}

// Acquire itself takes no hold: a picture counts as in use only while someone has retained it. The
// test therefore fills the pool with Retain calls, not with Acquire calls.
TEST(PicturePoolTest, HandsOutOnlyPicturesNobodyElseHolds) {
  CMinimePicturePool pool(64, 32);
  CMinimePicturePool::Entry* first = pool.Acquire();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->picture->format(), vxrtc::kPixelFormat420f);
  // Free again: the same picture comes back.
  EXPECT_EQ(pool.Acquire(), first);
  // Held by an encoder: another one.
  first->picture->Retain();
  // This entry is compared but never retained, so the loop below may be given the same picture
  // again.
  CMinimePicturePool::Entry* second = pool.Acquire();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->picture, first->picture);
  std::vector<vxrtc::PlatformPixelBuffer*> held = {first->picture};
  // Starts at 1 because the first picture is already held; afterwards the list has exactly
  // kMaxPictures holds, one for each picture.
  for (size_t i = 1; i < CMinimePicturePool::kMaxPictures; ++i) {
    CMinimePicturePool::Entry* entry = pool.Acquire();
    ASSERT_NE(entry, nullptr);
    held.push_back(entry->picture->Retain());
  }
  // Every picture held and the pool full: none rather than a shared one.
  EXPECT_EQ(pool.Acquire(), nullptr);
  // With a single hold dropped from a full pool, only this picture can come back.
  held[2]->Release();
  CMinimePicturePool::Entry* again = pool.Acquire();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->picture, held[2]);
  // Its hold is already given back, so it leaves the list before the final loop releases the
  // others once each.
  held.erase(held.begin() + 2);
  for (vxrtc::PlatformPixelBuffer* picture : held) picture->Release();
}

TEST_F(MinimeTest, ShadowMeFactoriesRefuseNullPath) {
  EXPECT_EQ(CreateShadowMe(640, 360, 400, true, true, nullptr, nullptr), nullptr);
  EXPECT_TRUE(Logged(m_sink, "[CMinime] [CreateShadowMe] error - null pwOutFilename"));
  EXPECT_EQ(CreateShadowMe2(640, 360, 400, 2, true, true, nullptr, nullptr, nullptr, true), nullptr);
  EXPECT_TRUE(Logged(m_sink, "[CMinime] [CreateShadowMe2] [CMinime] error - NULL pwOutFilename"));
}

TEST_F(MinimeTest, FailedShadowMeLeavesNoPartialFile) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.File("too_big.mp4");
  std::wstring wide = Wide(path);
  // The generator takes the size and creates the file; no picture that big
  // can be made, so construction fails after it.
  EXPECT_EQ(CreateShadowMe2(20000, 360, 400, 2, true, true, nullptr, nullptr, &wide[0], false), nullptr);
  EXPECT_TRUE(Logged(m_sink, "[CMinime] [CreateShadowMe2] error - Cannot create and init ShadowMe"));
  EXPECT_FALSE(Exists(path));
  // The factory returned null, so nobody could close the object; a count of 0 shows that the
  // failed one was destroyed all the same.
  EXPECT_EQ(CMinime::m_nInstanceCount.load(), 0);
}

TEST_F(MinimeTest, ShadowMeInModeTwoRunsAndRefusesEmptyInput) {
  ScratchDir dir;
  const std::string path = dir.File("empty.mp4");
  std::wstring wide = Wide(path);
  // Only a second device manager: mode 2, which runs like mode 1.
  int manager = 0;
  IShadowMe* shadow = CreateShadowMe2(640, 360, 400, 2, true, true, nullptr, &manager, &wide[0], false);
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(Logged(m_sink, "eMode:2"));
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (InitVEncoder) warning! HMFT is disabled!"));
  // The interface pointer is cast down to the class behind it to read the state, which is 2 here
  // and 1 for an object from CreateMinime.
  EXPECT_EQ(static_cast<CMinime*>(shadow)->State(), 2u);
  EXPECT_EQ(shadow->GetDx9CapsType(), -1);
  // A null buffer with a length here, and a real buffer of length 0 below: the two halves of the
  // input check, each tried on one feed method.
  EXPECT_FALSE(shadow->FeedH264(nullptr, 10, 0));
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (FeedH264) error - invalid input, pBuf:"));
  unsigned char byte = 0;
  EXPECT_FALSE(shadow->FeedAAC(&byte, 0, 0));
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (FeedAAC) error - invalid input, pBuf:"));
  // Closing also ends the object's life, as the count shows, so the pointer must not be used after
  // this.
  shadow->CloseShadowMe();
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (CloseShadowMe) <<"));
  EXPECT_EQ(CMinime::m_nInstanceCount.load(), 0);
}

TEST_F(MinimeTest, ZoomRectRefusesAnglesOffTheRightAngles) {
  ScratchDir dir;
  std::wstring wide = Wide(dir.File("angles.mp4"));
  IShadowMe* shadow = CreateShadowMe(640, 360, 400, true, true, nullptr, &wide[0]);
  ASSERT_NE(shadow, nullptr);
  // Rectangle and object are the same as in the accepted call below, so the angle alone decides.
  EXPECT_FALSE(shadow->SetVideoZoomRect(0, 0, 100, 100, 45));
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (SetVideoZoomRect) warning - Set angle failed"));
  // Nothing was queued by the refusal: the next change is the first.
  EXPECT_TRUE(shadow->SetVideoZoomRect(0, 0, 100, 100, 270));
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (SetVideoZoomRect) << ( markedVPTS:0, VidPropList size: 1)"));
  shadow->CloseShadowMe();
}

TEST_F(MinimeTest, MinimeOnlyReportsReadiness) {
  int manager = 0;
  IMinime* minime = CreateMinime(1280, 720, 640, 360, 400, &manager, true);
  ASSERT_NE(minime, nullptr);
  EXPECT_TRUE(minime->IsReady());
  EXPECT_FALSE(minime->ShrinkVideo(nullptr, nullptr));
  EXPECT_EQ(minime->GetProgress(), 0u);
  EXPECT_TRUE(minime->Halt());
  // Halt returns true yet leaves readiness and state as they were.
  EXPECT_TRUE(minime->IsReady());
  EXPECT_EQ(static_cast<CMinime*>(minime)->State(), 1u);
  // 640 is 10 * 64, so there is no aligned width to report; 720 further down is rounded up to 12 *
  // 64 = 768.
  EXPECT_FALSE(Logged(m_sink, "[CMinime] (ctor) output width: 640"));
  minime->CLoseMinime();
  EXPECT_EQ(CMinime::m_nInstanceCount.load(), 0);
  // 720 is no multiple of 64: the aligned width is only logged.
  IMinime* odd = CreateMinime(1280, 720, 720, 405, 400, nullptr, false);
  ASSERT_NE(odd, nullptr);
  EXPECT_TRUE(Logged(m_sink, "[CMinime] (ctor) output width: 720, 64-bytes aligned output width is 768"));
  odd->CLoseMinime();
}

}  // namespace
}  // namespace zorvik
