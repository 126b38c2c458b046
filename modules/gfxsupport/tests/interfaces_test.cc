// The frame-sink and callback-buffer interfaces are called by slot across
// deliverables; their order is the contract.
#include <gtest/gtest.h>

#include "modules/gfxsupport/callback_buffer.h"
#include "modules/gfxsupport/frame_sink.h"
#include "testing/support/vtable_slot.h"

namespace {

using vesk::IAllocator;

TEST(InterfacesTest, FrameSinkSlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IAllocator::AddRef));
  EXPECT_EQ(1, VtableSlot(&IAllocator::Release));
  EXPECT_EQ(2, VtableSlot(&IAllocator::ApplyTexture));
  EXPECT_EQ(3, VtableSlot(&IAllocator::WaitGetTexture));
  EXPECT_EQ(4, VtableSlot(&IAllocator::LuckTexture));
  EXPECT_EQ(5, VtableSlot(&IAllocator::ReleaseLuckTexture));
  EXPECT_EQ(6, VtableSlot(&IAllocator::GetRatio));
  EXPECT_EQ(7, VtableSlot(&IAllocator::GetColorDepth));
  EXPECT_EQ(8, VtableSlot(&IAllocator::GetCurrentImage));
  EXPECT_EQ(9, VtableSlot(&IAllocator::SetSourceSize));
  EXPECT_EQ(10, VtableSlot(&IAllocator::GetFrameNumber));
  EXPECT_EQ(11, VtableSlot(&IAllocator::GetWidth));
  EXPECT_EQ(12, VtableSlot(&IAllocator::GetHeight));
  EXPECT_EQ(13, VtableSlot(&IAllocator::GetStatus));
  EXPECT_EQ(14, VtableSlot(&IAllocator::DrawVideo));
  EXPECT_EQ(15, VtableSlot(&IAllocator::NotifyVsync));
  EXPECT_EQ(16, VtableSlot(&IAllocator::SetHint));
  EXPECT_EQ(17, VtableSlot(&IAllocator::GetFrameInfo));
  EXPECT_EQ(18, VtableSlot(&IAllocator::GetMixer));
  EXPECT_EQ(19, VtableSlot(&IAllocator::GetInputLayout));
  EXPECT_EQ(20, VtableSlot(&IAllocator::SetInputLayout));
  EXPECT_EQ(21, VtableSlot(&IAllocator::GetTextureWidth));
  EXPECT_EQ(22, VtableSlot(&IAllocator::GetTextureHeight));
  EXPECT_EQ(23, VtableSlot(&IAllocator::GetRatioEx));
  EXPECT_EQ(24, VtableSlot(&IAllocator::Backdoor));
  EXPECT_EQ(25, VtableSlot(&IAllocator::GetFrameNumberEx));
  EXPECT_EQ(26, VtableSlot(&IAllocator::GetPTS));
  EXPECT_EQ(27, VtableSlot(&IAllocator::GetTexture));
  EXPECT_EQ(28, VtableSlot(&IAllocator::GetOutputLayout));
  EXPECT_EQ(29, VtableSlot(&IAllocator::SetOutputLayout));
  EXPECT_EQ(sizeof(int32_t), sizeof(vesk::STEREO_INPUT_LAYOUT));
  EXPECT_EQ(8u, sizeof(vesk::DWORD));
  EXPECT_EQ(8u, sizeof(vesk::LONGLONG));
}

TEST(InterfacesTest, CallbackBufferSlotOrder) {
  EXPECT_EQ(0, VtableSlot(&ICallbackBuffer::AddRef));
  EXPECT_EQ(1, VtableSlot(&ICallbackBuffer::Release));
  EXPECT_EQ(2, VtableSlot(&ICallbackBuffer::HasNewContent));
  EXPECT_EQ(3, VtableSlot(&ICallbackBuffer::Fill));
  EXPECT_EQ(4, VtableSlot(&ICallbackBuffer::Resize));
}

}  // namespace
