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

TEST(SessionContractTest, SlotOrder) {
  using I = IDovraNetwork;
  using SendRecord = bool (I::*)(Dovra_ChatMessage3*);
  using SendText = bool (I::*)(unsigned int, char*, int, int);
  // Slots 0 and 1 are the two destructors.
  const long slots[] = {
      Slot(&I::SetMediaFactory),
      Slot(&I::JoinEvent),
      Slot(&I::LeaveEvent),
      Slot(&I::SetDovraNetworkCallback),
      Slot(&I::SetVideoParam),
      Slot(&I::SetAudioParam),
      Slot(&I::GetVideoParam),
      Slot(&I::GetAudioParam),
      Slot(&I::SetParticipantInfo),
      Slot(&I::SetActiveParticipantNum),
      Slot(&I::SetLocalEnabledDevice),
      Slot(&I::QueryChatMsgCount),
      Slot(&I::QueryChatMsg),
      Slot(&I::SendChatMsg),
      Slot(&I::PreJoinEvent),
      Slot(&I::ConfirmJoin),
      Slot(&I::Base64KeytoFingerprint),
      Slot(&I::SendUserMsg),
      Slot(&I::PhonelineInvite),
      Slot(&I::PhonelineCancel),
      Slot(&I::PhonelineDTMF),
      Slot(&I::PhonelineCalleeReadyInMeeting),
      Slot(&I::SetProxyInfo),
      Slot(&I::BRRegister),
      Slot(&I::BRMoveUser),
      Slot(&I::BRMoveRoom),
      Slot(&I::BRRename),
      Slot(&I::BRBroadcastMsg),
      Slot(&I::StartRollCall),
      Slot(&I::StopRollCall),
      Slot(&I::UpdateRCDur),
      Slot(&I::ForwardOption),
      Slot(&I::QueryChatMsgCount3),
      Slot(&I::QueryChatMsg3),
      Slot(static_cast<SendRecord>(&I::SendChatMsg3)),
      Slot(static_cast<SendText>(&I::SendChatMsg3)),
      Slot(&I::SendAnonymousChatMsg3),
      Slot(&I::SendFileMsg3),
      Slot(&I::InitFileUpload),
      Slot(&I::CompleteFileUpload),
      Slot(&I::CancelFileUpload),
      Slot(&I::PreviewTest),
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
