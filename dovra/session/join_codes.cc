#include "dovra/session/join_codes.h"

namespace dovra {

Dovra_Status MapJoinResultToState(int result, std::string* text) {
  struct Row {
    Dovra_Status status;
    const char* text;
  };
  Row row{Nstatus_Reserved, nullptr};
  switch (result) {
    case 1: case 2: case 3: case 23: case 24: row = {NStatus_Joined, nullptr}; break;
    case 25: row = {NStatus_WaitingRoom, nullptr}; break;
    case 4: row = {NStatus_JoinNeedMoreInfo, "Join need more info."}; break;
    case 5: case 22: row = {NStatus_MServerReject, "M reject."}; break;
    case 6: row = {NStatus_ServerBusy, "Server busy."}; break;
    case 7: row = {NStatus_NoSServerAvailable, "No S server."}; break;
    case 8: row = {NStatus_VersionUnsync, "Version unsync."}; break;
    case 9: row = {NStatus_SServerReject, "S reject."}; break;
    case 10: row = {NStatus_SServerAbnormal, "S abnormal."}; break;
    case 11: row = {NStatus_EventNotReady, "Event not ready."}; break;
    case 12: case 18: case 19: row = {NStatus_EventClosed, "Event closed."}; break;
    case 13: row = {NStatus_EventAbnormal, "Event abnormal."}; break;
    case 14: row = {NStatus_SServerTimeout, "S timeout."}; break;
    case 15: row = {NStatus_ReachParticipantLimit, "Participant limit reached."}; break;
    case 16: row = {NStatus_JoinTokenInvalid, "Jointoken invalid."}; break;
    case 17: row = {NStatus_JoinTypeInvalid, "Join type invalid."}; break;
    default: break;
  }
  if (text) *text = row.text ? row.text : "";
  return row.status;
}

Dovra_Status MapCloseReasonToState(int reason) {
  switch (reason) {
    case 2: return NStatus_NoSServerAvailable;
    case 3: return NStatus_ServerUpdate;
    case 5: return NStatus_JoinTypeInvalid;
    default: return reason >= 1 && reason <= 13 ? NStatus_EventClosed : Nstatus_Reserved;
  }
}

bool IsJoinedFailed(int result) { return result >= 4 && !(result >= 23 && result <= 25); }

bool IsJoinAccepted(int result) { return (result >= 1 && result <= 3) || (result >= 23 && result <= 25); }

bool IsFinalJoinFailure(int result) { return result == 8 || result == 12 || (result >= 15 && result <= 21); }

bool IsEncryptEventType(int type) {
  return type == Dovra_Encrypt_Meeting || type == Dovra_Encrypt_VoiceCall || type == Dovra_Encrypt_GroupCall;
}

bool IsCallEventType(int type) {
  return type == Dovra_VoiceCall || type == Dovra_GroupCall || type == Dovra_Encrypt_VoiceCall ||
         type == Dovra_Encrypt_GroupCall;
}

}  // namespace dovra
