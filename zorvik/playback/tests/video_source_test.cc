// Renderers and modules in other libraries call a video source by table
// position, so the slot order is the contract.
#include "zorvik/playback/video_source.h"

#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"

namespace zorvik {
namespace {

TEST(VideoSourceTest, SlotOrder) {
  EXPECT_EQ(2, VtableSlot(&IVideoSource::retain));
  EXPECT_EQ(3, VtableSlot(&IVideoSource::release));
  EXPECT_EQ(4, VtableSlot(&IVideoSource::setDelegate));
  EXPECT_EQ(5, VtableSlot(&IVideoSource::getMediaType));
  EXPECT_EQ(6, VtableSlot(&IVideoSource::hasNewSample));
  EXPECT_EQ(7, VtableSlot(&IVideoSource::getSample));
  EXPECT_EQ(8, VtableSlot(&IVideoSource::delSample));
  EXPECT_EQ(9, VtableSlot(&IVideoSource::getTime));
  EXPECT_EQ(2, VtableSlot(&IVideoSourceDelegate::notifyPlaybackState));
  EXPECT_EQ(3, VtableSlot(&IVideoSourceDelegate::notifyEvent));
}

}  // namespace
}  // namespace zorvik
