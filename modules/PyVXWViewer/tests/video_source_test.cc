// The viewer's frame source driven directly: refusals of getSample, copies
// of one-plane pictures, reset, and the last release with a delegate.
#include "modules/PyVXWViewer/video_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wviewer {
namespace {

using vxrtc::PlatformPixelBuffer;
using zorvik::_VIDEO_FRAME;

// Keeps the states in order of arrival, as plain ints that compare directly with VideoSource's
// enum.
class RecordingDelegate : public zorvik::IVideoSourceDelegate {
 public:
  void notifyPlaybackState(zorvik::_PLAYBACK_STATE state) override { states.push_back(state); }
  void notifyEvent() override {}
  std::vector<int> states;
};

// Playback time is fixed at 2.5, which a float holds exactly, so the widening to double in getTime
// loses nothing. The aspect ratio is recorded as a name without its value, which leaves one list
// showing the order of all events.
class FakeOwner : public VideoSourceOwner {
 public:
  float PlaybackTime() override { return 2.5f; }
  void SendEvent(const char* name) override { events.push_back(name); }
  void SendAspectRatio(float) override { events.push_back("Aspect Ratio"); }
  std::vector<std::string> events;
};

TEST(WebinarVideoSource, GetSampleRefusesWithoutPictureAndNullFrame) {
  FakeOwner owner;
  VideoSource* source = new VideoSource(&owner);
  _VIDEO_FRAME frame{};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(source->getSample(&frame));
  EXPECT_FALSE(source->getSample(nullptr));
  source->updatePixelBuffer(nullptr);
  EXPECT_EQ(
      "[ERROR] VideoSource::getSample() m_pixelbuffer is nil\n"
      "[ERROR] VideoSource::getSample() pFrame is nil\n"
      "[ERROR] VideoSource::updatePixelBuffer() pixelbuffer == nil\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ(nullptr, frame.data);
  // getSample fills in the time before it looks for a picture, so even the refused call leaves 2.5
  // here.
  EXPECT_DOUBLE_EQ(2.5, frame.currentTime);
  // A new source counts one reference, its creator's, so this release returns 0 and destroys it.
  EXPECT_EQ(0, source->release());
}

TEST(WebinarVideoSource, TwoPlanePictureFailsAndStaysNew) {
  VideoSource* source = new VideoSource(nullptr);
  PlatformPixelBuffer* nv12 = PlatformPixelBuffer::Create(vxrtc::kPixelFormat420f, 16, 8);
  ASSERT_NE(nullptr, nv12);
  source->updatePixelBuffer(nv12);
  // One reference is the test's from Create, the other the source's own.
  EXPECT_EQ(2, nv12->RetainCount());
  _VIDEO_FRAME frame{};
  // This format has two planes, which CopyPicture turns down before it allocates or copies
  // anything. The consumed count therefore does not move, and the picture still counts as new
  // below.
  EXPECT_FALSE(source->getSample(&frame));
  EXPECT_EQ(nullptr, frame.data);
  EXPECT_TRUE(source->hasNewSample(0.0));
  EXPECT_EQ(2, nv12->RetainCount());
  nv12->Release();
  source->release();
}

TEST(WebinarVideoSource, OnePlanePictureIsCopiedWholeWithItsStride) {
  VideoSource* source = new VideoSource(nullptr);
  PlatformPixelBuffer* bgra = PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, 5, 3);
  ASSERT_NE(nullptr, bgra);
  // Five BGRA pixels need 20 bytes, but the row stride is 64, so three rows make 192 bytes. That
  // is below 256, so each byte of the pattern is different and a shifted copy would show.
  const size_t bytes = static_cast<size_t>(bgra->PlaneStride(0)) * 3;
  for (size_t i = 0; i < bytes; ++i) bgra->PlaneData(0)[i] = static_cast<uint8_t>(i);
  source->updatePixelBuffer(bgra);
  // From here the source's reference alone keeps the picture alive.
  bgra->Release();
  _VIDEO_FRAME frame{};
  ASSERT_TRUE(source->getSample(&frame));
  EXPECT_EQ(5, frame.width);
  EXPECT_EQ(3, frame.height);
  EXPECT_EQ(64, frame.pitch[0]);
  EXPECT_EQ(0, frame.planeOffset[0]);
  EXPECT_DOUBLE_EQ(1.0 / 30.0, frame.duration);
  EXPECT_DOUBLE_EQ(0.0, frame.sampleTime);
  for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(static_cast<uint8_t>(i), static_cast<uint8_t*>(frame.data)[i]) << i;
  EXPECT_FALSE(source->hasNewSample(0.0));
  EXPECT_TRUE(source->delSample(&frame));
  EXPECT_EQ(nullptr, frame.data);
  source->release();
}

TEST(WebinarVideoSource, ResetClearsNewSampleAndNextPictureIsFirstAgain) {
  FakeOwner owner;
  VideoSource* source = new VideoSource(&owner);
  PlatformPixelBuffer* picture = PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 8, 8);
  source->updatePixelBuffer(picture);
  EXPECT_TRUE(source->hasNewSample(0.0));
  source->reset();
  EXPECT_FALSE(source->hasNewSample(0.0));
  // The same picture object goes in again. Since reset put the update count back to 0, it takes
  // the first-picture path and brings a second First Paint.
  source->updatePixelBuffer(picture);
  EXPECT_EQ((std::vector<std::string>{"First Paint", "First Paint"}), owner.events);
  picture->Release();
  source->setOwner(nullptr);
  source->release();
}

TEST(WebinarVideoSource, LastReleaseTellsTheDelegateStopped) {
  RecordingDelegate delegate;
  VideoSource* source = new VideoSource(nullptr);
  source->setDelegate(&delegate);
  // The count goes 1, 2, 1, 0, and the delegate must hear nothing until the last step.
  EXPECT_EQ(2, source->retain());
  EXPECT_EQ(1, source->release());
  EXPECT_TRUE(delegate.states.empty());
  EXPECT_EQ(0, source->release());
  EXPECT_EQ(std::vector<int>{VideoSource::kStopped}, delegate.states);
}

TEST(WebinarVideoSource, WithoutDelegateEveryNewSizeIsAFormatChange) {
  FakeOwner owner;
  VideoSource* source = new VideoSource(&owner);
  PlatformPixelBuffer* small = PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 8, 8);
  PlatformPixelBuffer* large = PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, 16, 8);
  source->updatePixelBuffer(small);
  // Without a delegate the stored media type stays at the first picture's 8x8. Both 16x8 pictures
  // are compared with that, so the repeated one is reported as a change too, and getMediaType
  // below still gives a width of 8.
  source->updatePixelBuffer(large);
  source->updatePixelBuffer(large);
  EXPECT_EQ((std::vector<std::string>{"First Paint", "Format Change", "Format Change"}), owner.events);
  zorvik::_VIDEO_MEDIATYPE type{};
  EXPECT_TRUE(source->getMediaType(&type));
  EXPECT_EQ(8u, type.width);
  small->Release();
  large->Release();
  source->setOwner(nullptr);
  source->release();
}

}  // namespace
}  // namespace wviewer
