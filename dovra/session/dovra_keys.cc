// The controller's side of the end-to-end key exchange.
#include <cstring>
#include <queue>
#include <unordered_map>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "vx_utility/base64.h"

bool DovraNetwork::_IsEncryptEvent() {
  const int type = m_nEventType;
  return type == Dovra_Encrypt_Meeting || type == Dovra_Encrypt_VoiceCall || type == Dovra_Encrypt_GroupCall;
}

// The message type fixes what p1 points to: a std::string for KeyHolder_InitialMessage, with p2
// pointing to a uint32_t, and a std::vector<uint32_t> for the other three. The casts rely on that
// pairing. Messages outside encrypted events are ignored, and the answer is true in every case.
bool DovraNetwork::OnReceiveKeyHolderMessage(KeyHolderMessages type, void* p1, unsigned long, void* p2, unsigned long,
                                             void*, unsigned long) {
  if (!_IsEncryptEvent() || !p1) return true;
  switch (type) {
    case KeyHolder_InitialMessage:
      if (p2)
        m_pWSHandler->SendE2EEInitialMsg(static_cast<int>(*static_cast<uint32_t*>(p2)), *static_cast<std::string*>(p1));
      break;
    case KeyHolder_KeyNotGenerated:
      _ExtractRegisterdUsers(*static_cast<std::vector<uint32_t>*>(p1));
      break;
    case KeyHolder_KeyNotReceived: {
      const auto& ids = *static_cast<std::vector<uint32_t>*>(p1);
      m_pWSHandler->SendQryE2EEInitialMsg(std::vector<int>(ids.begin(), ids.end()));
      break;
    }
    case KeyHolder_KeyDecrypted: {
      const auto& ids = *static_cast<std::vector<uint32_t>*>(p1);
      for (uint32_t id : ids) m_pWSHandler->SendGeneralAck(3, static_cast<int>(id));
      // One batch call after the acknowledgements, so the participant list is reported once and
      // not once per id.
      _UpdateAuthenticationStatebatch(ids);
      break;
    }
  }
  return true;
}

// Splits the ids by their roster record: one with a vx_account goes to the application for
// verification, one without goes straight to key generation. An id that is not in the roster is
// dropped.
void DovraNetwork::_ExtractRegisterdUsers(const std::vector<uint32_t>& user_ids) {
  std::vector<int> verify;
  std::queue<uint32_t> generate;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    for (uint32_t id : user_ids) {
      for (const Dovra_ParticipantInfo& info : m_participantInfos) {
        if (static_cast<uint32_t>(info.id) != id) continue;
        if (info.vx_account[0] != '\0') {
          verify.push_back(info.id);
        } else {
          generate.push(id);
        }
        break;
      }
    }
  }
  // m_mtxParticipants is already released here. The application gets a plain int array, with its
  // length in the second number, that lives only until this method returns.
  if (!verify.empty()) {
    _toCallBack(nullptr, Dovra_RequestVerifyUser, Dovra_ErrNone, 0, static_cast<unsigned>(verify.size()),
                verify.data());
  }
  if (!generate.empty() && m_pKeyHandler) m_pKeyHandler->SetIDstoGenerateKey(generate);
}

// p_arg1 points to the count and p_arg2 to that many ints. A count of 0 or less leaves the queue
// empty, and the key handler is not called.
void DovraNetwork::_HandleParticipantIKList(const Dovra_ComboStructure& value) {
  if (!value.p_arg1 || !value.p_arg2 || !m_pKeyHandler) return;
  const int count = *static_cast<int*>(value.p_arg1);
  const int* ids = static_cast<int*>(value.p_arg2);
  std::queue<uint32_t> queue;
  for (int i = 0; i < count; ++i) queue.push(static_cast<uint32_t>(ids[i]));
  if (!queue.empty()) m_pKeyHandler->SetIDstoGenerateKey(queue);
}

void DovraNetwork::_SendVerifyFailedList(const Dovra_ComboStructure& value) {
  if (!value.p_arg2 || !value.p_arg1) return;
  const int count = *static_cast<int*>(value.p_arg1);
  int* ids = static_cast<int*>(value.p_arg2);
  for (int i = 0; i < count; ++i) {
    int target = ids[i];
    m_pWSHandler->SendP2PMsg(1, target, 0, 0, std::string());
    if (m_pKeyHandler) m_pKeyHandler->SetParticipantasFailed(static_cast<uint32_t>(target));
  }
}

void DovraNetwork::MarkAuthenticatedLocked(uint32_t user_id) {
  Dovra_ParticipantInfo* record = nullptr;
  for (Dovra_ParticipantInfo& info : m_participantInfos) {
    if (static_cast<uint32_t>(info.id) == user_id) {
      record = &info;
      break;
    }
  }
  MarkAuthenticatedLocked(user_id, record);
}

// The local user's record is replaced by m_myInfo as a whole, so a change made to the roster copy
// alone is lost; another user's record gets just the flag.
void DovraNetwork::MarkAuthenticatedLocked(uint32_t user_id, Dovra_ParticipantInfo* info) {
  if (!info) {
    printlogger("_UpdateAuthenticationState, can't find target user %d.\n", static_cast<int>(user_id));
  } else if (info->id == m_nClientID) {
    *info = m_myInfo;
  } else {
    info->is_authenticate = true;
    printlogger("_UpdateAuthenticationState, user %d update OK.\n", info->id);
  }
}

// Runs the callback with m_mtxParticipants held, which keeps the records in place meanwhile. The
// payload is the address of a pointer to the first record, and that pointer is null for an empty
// roster.
void DovraNetwork::ReportParticipantsLocked() {
  m_nParticipantCount = static_cast<int>(m_participantInfos.size());
  Dovra_ParticipantInfo* first = m_participantInfos.empty() ? nullptr : m_participantInfos.data();
  _toCallBack(nullptr, Dovra_UpdateParticipant, Dovra_ErrNone, static_cast<unsigned>(m_nParticipantCount), 0, &first);
}

void DovraNetwork::_UpdateAuthenticationState(const uint32_t& user_id) {
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  MarkAuthenticatedLocked(user_id);
  ReportParticipantsLocked();
}

void DovraNetwork::_UpdateAuthenticationStatebatch(const std::vector<uint32_t>& user_ids) {
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  // Indexed once rather than searched per id.
  std::unordered_map<uint32_t, size_t> positions;
  positions.reserve(m_participantInfos.size());
  for (size_t i = 0; i < m_participantInfos.size(); ++i) {
    // emplace keeps the first position when an id occurs twice, which matches the search loop of
    // the single-id MarkAuthenticatedLocked: with id 7 at positions 2 and 5, record 2 is marked.
    positions.emplace(static_cast<uint32_t>(m_participantInfos[i].id), i);
  }
  for (uint32_t id : user_ids) {
    const auto found = positions.find(id);
    MarkAuthenticatedLocked(id, found == positions.end() ? nullptr : &m_participantInfos[found->second]);
  }
  ReportParticipantsLocked();
}

bool DovraNetwork::Base64KeytoFingerprint(const char* key, int length, char* fingerprint, int* fingerprint_length) {
  // A negative length is refused before the cast to size_t, which would turn -1 into the largest
  // size_t value. Decoding then turns, for example, 44 characters ending in one padding sign into
  // 32 bytes.
  if (!key || !m_pKeyHandler || length < 0) return false;
  std::vector<unsigned char> bytes;
  if (!vx_utility::Base64::DecodeFromArray(key, static_cast<size_t>(length), vx_utility::Base64::DO_STRICT, &bytes,
                                           nullptr)) {
    return false;
  }
  return m_pKeyHandler->GetIKFP(bytes.data(), static_cast<unsigned>(bytes.size()), fingerprint, fingerprint_length);
}
