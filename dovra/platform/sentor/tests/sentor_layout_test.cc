// libDovra and the engine call the key holder and its observer by slot.
#include <gtest/gtest.h>

#include "dovra/platform/sentor/sentor.h"
#include "testing/support/vtable_slot.h"

namespace sentor {
namespace {

TEST(SentorLayoutTest, KeyHolderSlotOrder) {
  // The engine's three, then the destructor's two slots.
  EXPECT_EQ(0, VtableSlot(&CKeyHolder::EncryptMessage));
  EXPECT_EQ(1, VtableSlot(&CKeyHolder::DecryptMessage));
  EXPECT_EQ(2, VtableSlot(&CKeyHolder::GetEncryptBufferSize));
  EXPECT_EQ(5, VtableSlot(&CKeyHolder::RegisterObserver));
  EXPECT_EQ(6, VtableSlot(&CKeyHolder::GenerateSendingKey));
  EXPECT_EQ(7, VtableSlot(&CKeyHolder::SetParticipantIK));
  EXPECT_EQ(8, VtableSlot(&CKeyHolder::SetParticipantPK));
  EXPECT_EQ(9, VtableSlot(&CKeyHolder::SetMyIK));
  EXPECT_EQ(10, VtableSlot(&CKeyHolder::GetFingerprint));
  EXPECT_EQ(11, VtableSlot(&CKeyHolder::SetMyUserId));
  EXPECT_EQ(12, VtableSlot(&CKeyHolder::RemoveParticipants));
  EXPECT_EQ(13, VtableSlot(&CKeyHolder::DecryptSendingKey));
  EXPECT_EQ(14, VtableSlot(&CKeyHolder::GenerateAnonymousKey));
  EXPECT_EQ(15, VtableSlot(&CKeyHolder::FlushAllKeys));
  EXPECT_EQ(0, VtableSlot(&CKeyHolder::CKeyHolderObserver::OnPublicKeyGenerated));
  EXPECT_EQ(1, VtableSlot(&CKeyHolder::CKeyHolderObserver::OnInitialMessage));
}

}  // namespace
}  // namespace sentor
