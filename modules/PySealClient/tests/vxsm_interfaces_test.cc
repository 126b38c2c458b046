// The outside library and the module call each other's objects by table
// position, so the slot order of every interface is the contract.
#include "modules/PySealClient/vxsm_interfaces.h"

#include <gtest/gtest.h>

#include "modules/PySealClient/callback_factory.h"
#include "testing/support/vtable_slot.h"

namespace {

using namespace VXE2EE;
using namespace VXE2EE::BaseObject;
using namespace VXE2EE::CryptoObject;
using namespace VXE2EE::Core;

TEST(VxsmInterfacesTest, CommonHeadFollowsTwoDestructorEntries) {
  EXPECT_EQ(2, VtableSlot(&IRefCountedObject::AddRef));
  EXPECT_EQ(3, VtableSlot(&IRefCountedObject::Release));
  EXPECT_EQ(4, VtableSlot(&IRefCountedObject::QueryInterface));
  EXPECT_EQ(5, VtableSlot(&ICharString::Text));
  EXPECT_EQ(6, VtableSlot(&IBlob::Size));
  EXPECT_EQ(7, VtableSlot(&IMutableBlob::Resize));
  EXPECT_EQ(9, VtableSlot(&IMutableBlob::WritableData));
  EXPECT_EQ(6, VtableSlot(&ICryptoKey::Size));
}

TEST(VxsmInterfacesTest, LibraryObjectSlots) {
  EXPECT_EQ(5, VtableSlot(&IVXE2EEClient::SetCallbackFactory));
  EXPECT_EQ(7, VtableSlot(&IVXE2EEClient::Shutdown));
  EXPECT_EQ(12, VtableSlot(&IVXE2EEClient::CreateStreamEncryptor));
  EXPECT_EQ(15, VtableSlot(&IVXE2EEClient::ReadKey));
  EXPECT_EQ(17, VtableSlot(&IVXE2EEClient::GetHelper));
  EXPECT_EQ(5, VtableSlot(&CryptoObjectFactory::CreateString));
  EXPECT_EQ(7, VtableSlot(&CryptoObjectFactory::CreateBlob));
  EXPECT_EQ(10, VtableSlot(&CryptoObjectFactory::CreateStreamParameter));
  EXPECT_EQ(6, VtableSlot(&E2EEHelper::Base64Decode));
  EXPECT_EQ(6, VtableSlot(&StreamEncryptor::Final));
  EXPECT_EQ(6, VtableSlot(&StreamDecryptor::Final));
  EXPECT_EQ(6, VtableSlot(&IVXE2EEDeviceInfoList::AddEntry));
  EXPECT_EQ(7, VtableSlot(&DeviceInfo::SetPublicKey));
}

TEST(VxsmInterfacesTest, CallbackFaceSlots) {
  EXPECT_EQ(7, VtableSlot(&IVXE2EECallbackFactory::GetSessionCacheStore));
  EXPECT_EQ(5, VtableSlot(&IVXE2EERemoteClient::Register));
  EXPECT_EQ(8, VtableSlot(&IVXE2EERemoteClient::QuerySessionInfo));
  EXPECT_EQ(6, VtableSlot(&IVXE2EEKeyStore::GetKey));
  EXPECT_EQ(10, VtableSlot(&IVXE2EESessionCacheStore::RemoveGroupChatInfo));
}

TEST(VxsmInterfacesTest, FactoryOwnTableOrder) {
  using Impl::VXE2EECallbackFactory;
  // Its own table continues PyCallback's (two destructor entries).
  EXPECT_EQ(2, VtableSlot(&VXE2EECallbackFactory::GetRemoteClient));
  EXPECT_EQ(5, VtableSlot(&VXE2EECallbackFactory::Register));
  EXPECT_EQ(12, VtableSlot(&VXE2EECallbackFactory::GetSessionKey));
  EXPECT_EQ(16, VtableSlot(&VXE2EECallbackFactory::RemoveGroupChatInfo));
  EXPECT_EQ(17, VtableSlot(&VXE2EECallbackFactory::AddRef));
  EXPECT_EQ(18, VtableSlot(&VXE2EECallbackFactory::Release));
  EXPECT_EQ(19, VtableSlot(&VXE2EECallbackFactory::QueryInterface));
}

}  // namespace
