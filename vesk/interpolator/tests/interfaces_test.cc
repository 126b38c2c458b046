// The renderer and the bindings call interpolators and managers by slot.
#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"
#include "vesk/interpolator/interpolator.h"
#include "vesk/interpolator/simple_interpolators.h"

namespace {

TEST(InterpolatorInterfacesTest, InterpolatorSlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IInterpolator::AddRef));
  EXPECT_EQ(1, VtableSlot(&IInterpolator::Release));
  EXPECT_EQ(2, VtableSlot(&IInterpolator::CalValue));
  EXPECT_EQ(3, VtableSlot(&IInterpolator::GetValue));
  EXPECT_EQ(4, VtableSlot(&IInterpolator::OnActived));
  EXPECT_EQ(5, VtableSlot(&IInterpolator::Ready));
  EXPECT_EQ(6, VtableSlot(&IInterpolator::Reset));
  EXPECT_EQ(7, VtableSlot(&IInterpolator::Stop));
  EXPECT_EQ(8, VtableSlot(&IInterpolator::Start));
  EXPECT_EQ(9, VtableSlot(&IInterpolator::Pause));
  EXPECT_EQ(10, VtableSlot(&IInterpolator::IsStable));
  EXPECT_EQ(11, VtableSlot(&IInterpolator::SetManager));
  EXPECT_EQ(12, VtableSlot(&IInterpolator::GetManager));
  // Two destructor slots, then the null interpolator's setter.
  EXPECT_EQ(15, VtableSlot(&NullInterpolator::SetValue));
}

TEST(InterpolatorInterfacesTest, ManagerSlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IInterpolatorManager::Lock));
  EXPECT_EQ(1, VtableSlot(&IInterpolatorManager::Unlock));
  EXPECT_EQ(2, VtableSlot(&IInterpolatorManager::Active));
  EXPECT_EQ(3, VtableSlot(&IInterpolatorManager::AddToActiveList));
  EXPECT_EQ(4, VtableSlot(&IInterpolatorManager::RemoveFromActiveList));
  EXPECT_EQ(5, VtableSlot(&IInterpolatorManager::AddRenderEvent));
  EXPECT_EQ(6, VtableSlot(&IInterpolatorManager::RemoveRenderEvent));
  EXPECT_EQ(7, VtableSlot(&IInterpolatorManager::UnlockRenderEvent));
}

}  // namespace
