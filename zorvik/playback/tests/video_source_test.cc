// Renderers and modules in other libraries call a video source by table
// position, so the slot order is the contract.
#include "zorvik/playback/video_source.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zorvik {
namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset
// of its slot in the table.
template <typename Method>
long Slot(Method method) {
  struct Representation {
    ptrdiff_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof(method) == sizeof(rep), "unexpected member pointer size");
  memcpy(&rep, &method, sizeof(rep));
  return static_cast<long>((rep.ptr - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(VideoSourceTest, SlotOrder) {
  EXPECT_EQ(2, Slot(&IVideoSource::retain));
  EXPECT_EQ(3, Slot(&IVideoSource::release));
  EXPECT_EQ(4, Slot(&IVideoSource::setDelegate));
  EXPECT_EQ(5, Slot(&IVideoSource::getMediaType));
  EXPECT_EQ(6, Slot(&IVideoSource::hasNewSample));
  EXPECT_EQ(7, Slot(&IVideoSource::getSample));
  EXPECT_EQ(8, Slot(&IVideoSource::delSample));
  EXPECT_EQ(9, Slot(&IVideoSource::getTime));
  EXPECT_EQ(2, Slot(&IVideoSourceDelegate::notifyPlaybackState));
  EXPECT_EQ(3, Slot(&IVideoSourceDelegate::notifyEvent));
}

}  // namespace
}  // namespace zorvik
