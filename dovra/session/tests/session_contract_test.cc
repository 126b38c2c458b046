// The session interface is called by slot and its records are read field by
// field from another library, so the slot order and the record layout are
// the contract. Only the public header is included: it must stand alone.
#include "dovra/session/api/dovra_network.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "testing/support/vtable_slot.h"

namespace {

TEST(SessionContractTest, SlotOrder) {
  using I = IDovraNetwork;
  using SendRecord = bool (I::*)(Dovra_ChatMessage3*);
  using SendText = bool (I::*)(unsigned int, char*, int, int);
  // Slots 0 and 1 are the two destructors.
  const long slots[] = {
      VtableSlot(&I::SetMediaFactory),
      VtableSlot(&I::JoinEvent),
      VtableSlot(&I::LeaveEvent),
      VtableSlot(&I::SetDovraNetworkCallback),
      VtableSlot(&I::SetVideoParam),
      VtableSlot(&I::SetAudioParam),
      VtableSlot(&I::GetVideoParam),
      VtableSlot(&I::GetAudioParam),
      VtableSlot(&I::SetParticipantInfo),
      VtableSlot(&I::SetActiveParticipantNum),
      VtableSlot(&I::SetLocalEnabledDevice),
      VtableSlot(&I::QueryChatMsgCount),
      VtableSlot(&I::QueryChatMsg),
      VtableSlot(&I::SendChatMsg),
      VtableSlot(&I::PreJoinEvent),
      VtableSlot(&I::ConfirmJoin),
      VtableSlot(&I::Base64KeytoFingerprint),
      VtableSlot(&I::SendUserMsg),
      VtableSlot(&I::PhonelineInvite),
      VtableSlot(&I::PhonelineCancel),
      VtableSlot(&I::PhonelineDTMF),
      VtableSlot(&I::PhonelineCalleeReadyInMeeting),
      VtableSlot(&I::SetProxyInfo),
      VtableSlot(&I::BRRegister),
      VtableSlot(&I::BRMoveUser),
      VtableSlot(&I::BRMoveRoom),
      VtableSlot(&I::BRRename),
      VtableSlot(&I::BRBroadcastMsg),
      VtableSlot(&I::StartRollCall),
      VtableSlot(&I::StopRollCall),
      VtableSlot(&I::UpdateRCDur),
      VtableSlot(&I::ForwardOption),
      VtableSlot(&I::QueryChatMsgCount3),
      VtableSlot(&I::QueryChatMsg3),
      VtableSlot(static_cast<SendRecord>(&I::SendChatMsg3)),
      VtableSlot(static_cast<SendText>(&I::SendChatMsg3)),
      VtableSlot(&I::SendAnonymousChatMsg3),
      VtableSlot(&I::SendFileMsg3),
      VtableSlot(&I::InitFileUpload),
      VtableSlot(&I::CompleteFileUpload),
      VtableSlot(&I::CancelFileUpload),
      VtableSlot(&I::PreviewTest),
  };
  for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); ++i) EXPECT_EQ(static_cast<long>(i) + 2, slots[i]) << i;
  EXPECT_EQ(43, slots[sizeof(slots) / sizeof(slots[0]) - 1]) << "44 slots in all";
}

std::set<std::string> CompilerLayout() {
  std::set<std::string> lines;
#define DOVRA_SIZE_LINE(record, bytes) lines.insert(std::string(#record) + " sizeof " + std::to_string(sizeof(record)));
#define DOVRA_FIELD_LINE(record, field, offset) \
  lines.insert(std::string(#record) + " " #field " " + std::to_string(offsetof(record, field)));
  DOVRA_RECORD_SIZES(DOVRA_SIZE_LINE)
  DOVRA_RECORD_FIELDS(DOVRA_FIELD_LINE)
#undef DOVRA_SIZE_LINE
#undef DOVRA_FIELD_LINE
  return lines;
}

TEST(SessionContractTest, RecordLayoutEqualsPythonCtypes) {
  const std::string command = std::string(getenv("VX_PYTHON")) + " " + getenv("VX_SOURCE_DIR") +
                              "/dovra/session/tests/record_layout.py";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe) << command;
  std::set<std::string> python;
  char line[256];
  while (fgets(line, sizeof(line), pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    python.insert(text);
  }
  ASSERT_EQ(0, pclose(pipe)) << command;
  const std::set<std::string> ours = CompilerLayout();
  EXPECT_GT(python.size(), 100u);
  for (const std::string& entry : python) EXPECT_TRUE(ours.count(entry)) << "ctypes: " << entry;
  for (const std::string& entry : ours) EXPECT_TRUE(python.count(entry)) << "compiler: " << entry;
}

}  // namespace
