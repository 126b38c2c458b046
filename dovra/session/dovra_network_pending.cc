// Session operations whose handling comes with the rooms and the phone
// line: until then each one logs that
// it is unavailable and fails, and the components' messages are dropped.
#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

bool Unavailable(const char* operation) {
  printlogger("DovraNetwork::%s is not available in this build.\n", operation);
  return false;
}

}  // namespace

bool DovraNetwork::PhonelineInvite(char*, char*, char*, int, char*, char*) { return Unavailable("PhonelineInvite"); }
bool DovraNetwork::PhonelineCancel() { return Unavailable("PhonelineCancel"); }
bool DovraNetwork::PhonelineDTMF(int) { return Unavailable("PhonelineDTMF"); }
bool DovraNetwork::PhonelineCalleeReadyInMeeting() { return Unavailable("PhonelineCalleeReadyInMeeting"); }
bool DovraNetwork::SetProxyInfo(char*, unsigned int, char*, char*) { return Unavailable("SetProxyInfo"); }
bool DovraNetwork::BRRegister(int, Dovra_BRListInfo*, int) { return Unavailable("BRRegister"); }
bool DovraNetwork::BRMoveUser(int, int*, char*) { return Unavailable("BRMoveUser"); }
bool DovraNetwork::BRMoveRoom(int, char**, char*) { return Unavailable("BRMoveRoom"); }
bool DovraNetwork::BRRename(char*, char*) { return Unavailable("BRRename"); }
bool DovraNetwork::BRBroadcastMsg(char*) { return Unavailable("BRBroadcastMsg"); }
bool DovraNetwork::StartRollCall(int, int, Dovra_RollCallFieldInfo*) { return Unavailable("StartRollCall"); }
bool DovraNetwork::StopRollCall() { return Unavailable("StopRollCall"); }
bool DovraNetwork::UpdateRCDur(int) { return Unavailable("UpdateRCDur"); }
bool DovraNetwork::ForwardOption(int, int*, int, int, char**, int, int) { return Unavailable("ForwardOption"); }
bool DovraNetwork::InitFileUpload(char*, char*, int, int) { return Unavailable("InitFileUpload"); }
bool DovraNetwork::CompleteFileUpload() { return Unavailable("CompleteFileUpload"); }
bool DovraNetwork::CancelFileUpload() { return Unavailable("CancelFileUpload"); }

bool DovraNetwork::OnReceiveQMessage(VXQMessages, void*, unsigned long) { return true; }

// Parameters 51 and 58 hand over to the emotion report and the waiting-room
// list, which come with the rooms.
void DovraNetwork::_HandleReportEmotion(const Dovra_ComboStructure&) { Unavailable("_HandleReportEmotion"); }
void DovraNetwork::_HandleWRAllowList(const Dovra_ComboStructure&) { Unavailable("_HandleWRAllowList"); }
