#include "dovra/session/key_handler.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>

#include "dovra/session/library_directory.h"
#include "dovra/session/log_output.h"
#include "vx_utility/Clock.h"

namespace {

constexpr int64_t kCycleMicroseconds = 2000000;
constexpr unsigned kStepMilliseconds = 100;

}  // namespace

void CKeyHolderObserverImp::OnPublicKeyGenerated(const uint8_t* key) {
  printlogger("OnPublicKeyGenerated.\n");
  m_handler->SetPublicPreKey(key);
}

bool CKeyHolderObserverImp::OnInitialMessage(const char* text, uint32_t user_id) {
  printlogger("OnInitialMessage to user %d.\n", static_cast<int>(user_id));
  std::string copy = text ? text : "";
  uint32_t target = user_id;
  m_handler->Report(KeyHolder_InitialMessage, &copy, copy.size(), &target, sizeof(target));
  return true;
}

CKeyHandler::CKeyHandler(const std::string& library_directory) {
  if (_LoadSentorDLL(library_directory)) InitKeyHolder();
  m_thread.SetName("dovra_keys");
  if (!m_thread.Start(this)) printlogger("Key handler thread create failed.\n");
}

CKeyHandler::~CKeyHandler() {
  m_thread.Stop();
  m_bReady = false;
  if (m_pKeyHolder && m_pReleaseSentor) m_pReleaseSentor(m_pKeyHolder);
  m_pKeyHolder = nullptr;
  delete m_pObserver;
  m_pObserver = nullptr;
  _UnloadSentorDLL();
}

bool CKeyHandler::_LoadSentorDLL(const std::string& library_directory) {
  if (m_hLibrary) {
    dlerror();
  } else {
    printlogger("Load libSentor.so...\n");
    std::string error;
    m_hLibrary = dovra::OpenBesideLibrary(library_directory, kLibraryName, &error);
    printlogger("Load libSentor.so finished.\n");
    if (!m_hLibrary) {
      printlogger("Error! libSentor.so load failed. : %s\n", error.c_str());
      return false;
    }
  }
  std::string error;
  m_pCreateSentor = reinterpret_cast<CreateSentorFn>(dovra::LookupEntry(m_hLibrary, "CreateSentor", &error));
  if (!m_pCreateSentor) {
    printlogger("Error! libSentor.so CreateInstance function get failed. : %s\n", error.c_str());
    return false;
  }
  m_pReleaseSentor = reinterpret_cast<ReleaseSentorFn>(dovra::LookupEntry(m_hLibrary, "ReleaseSentor", &error));
  if (!m_pReleaseSentor) {
    printlogger("Error! libSentor.so ReleaseInstance function get failed. : %s\n", error.c_str());
    return false;
  }
  m_pSetLogSink = reinterpret_cast<SentorSetLogSinkFn>(dovra::LookupEntry(m_hLibrary, "SentorSetLogSink", &error));
  if (!m_pSetLogSink) printlogger("Warning! libSentor.so SetLogSinkFn function get failed. : %s\n", error.c_str());
  return true;
}

void CKeyHandler::_UnloadSentorDLL() {
  if (m_hLibrary) dlclose(m_hLibrary);
  m_hLibrary = nullptr;
}

void CKeyHandler::InitKeyHolder() {
  delete m_pObserver;
  m_pObserver = nullptr;
  if (!m_pKeyHolder && (!m_pCreateSentor(&m_pKeyHolder) || !m_pKeyHolder)) {
    m_pKeyHolder = nullptr;
    printlogger("Failed to create key holder.\n");
    return;
  }
  m_pObserver = new CKeyHolderObserverImp(this);
  if (m_pKeyHolder->RegisterObserver(m_pObserver)) {
    m_bReady = true;
  } else {
    printlogger("Failed in pc->InitializePeerConnection.\n");
  }
}

void CKeyHandler::Run(vx_utility::Thread*) { _ThreadLoop(); }

void CKeyHandler::Stop() {
  std::lock_guard<std::mutex> lock(m_stopMutex);
  m_bStop = true;
  m_stopSignal.notify_all();
}

bool CKeyHandler::WaitUnlessStopped(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(m_stopMutex);
  return !m_stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bStop.load(); });
}

void CKeyHandler::SetKeyGenMessageCallback(KeyGenMessageCallback callback) { m_callback.Set(callback); }

void CKeyHandler::Report(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2) {
  m_callback.Call([&](KeyGenMessageCallback callback) { callback(type, p1, l1, p2, l2, nullptr, 0); });
}

void CKeyHandler::ReportList(KeyHolderMessages type, std::vector<uint32_t>& ids) {
  if (!ids.empty()) Report(type, &ids, 0, nullptr, 0);
}

void CKeyHandler::_ThreadLoop() {
  while (!m_bStop) {
    std::vector<uint32_t> not_generated;
    std::vector<uint32_t> not_received;
    {
      std::lock_guard<std::mutex> lock(m_keyLock);
      for (const auto& entry : m_states) {
        const E2EEStatus& status = entry.second.status;
        if (status.verify_failed) continue;
        if (!status.sending_key_generated) not_generated.push_back(entry.first);
        if (!status.sending_key_decrypted) not_received.push_back(entry.first);
      }
    }
    ReportList(KeyHolder_KeyNotGenerated, not_generated);
    ReportList(KeyHolder_KeyNotReceived, not_received);

    const int64_t start = vx_utility::MonotonicTimeInMicroseconds();
    for (;;) {
      const int64_t elapsed = vx_utility::MonotonicTimeInMicroseconds() - start;
      if (elapsed >= kCycleMicroseconds || m_bStop) break;
      if ((elapsed / 1000) % 500 == 0) {
        std::vector<uint32_t> decrypted;
        {
          std::lock_guard<std::mutex> lock(m_keyLock);
          decrypted.swap(m_decrypted);
        }
        ReportList(KeyHolder_KeyDecrypted, decrypted);
      }
      if (!WaitUnlessStopped(kStepMilliseconds)) break;
    }
  }
}

bool CKeyHandler::SetLoggerSinkInterface(void* sink) { return m_pSetLogSink && m_pSetLogSink(sink); }

sentor::CKeyHolder* CKeyHandler::GetKeyHolderInterface(void** out) {
  if (out) *out = m_pKeyHolder;
  return m_pKeyHolder;
}

bool CKeyHandler::SetParticipantIK(const uint32_t& user_id, const uint8_t* key) {
  if (!m_bReady || !key) return false;
  {
    std::lock_guard<std::mutex> lock(m_keyLock);
    auto inserted = m_states.emplace(user_id, Entry());
    Entry& entry = inserted.first->second;
    // A changed identity key is a different participant for verification.
    if (!inserted.second && std::memcmp(entry.identity_key.data(), key, kKeySize) != 0) {
      printlogger("SetParticipantIK: identity key of user %u changed.\n", user_id);
      entry.status = E2EEStatus();
      m_pendingMessages.erase(user_id);
    }
    std::memcpy(entry.identity_key.data(), key, kKeySize);
  }
  return m_pKeyHolder->SetParticipantIK(user_id, key);
}

bool CKeyHandler::SetParticipantPK(const uint32_t& user_id, const uint8_t* key) {
  return m_bReady && key && m_pKeyHolder->SetParticipantPK(user_id, key);
}

void CKeyHandler::SetMyIK(const uint8_t* public_key, const uint8_t* private_key) {
  if (!m_bReady || !public_key || !private_key) return;
  m_pKeyHolder->SetMyIK(public_key, private_key);
  m_bMyIK = true;
}

void CKeyHandler::SetMyUserId(const uint32_t& user_id) {
  if (m_bReady) m_pKeyHolder->SetMyUserId(user_id);
}

bool CKeyHandler::GetIKFP(const uint8_t* key, unsigned length, char* text, int* text_length) {
  return m_bReady && m_pKeyHolder->GetFingerprint(key, length, text, text_length);
}

void CKeyHandler::SetIDstoGenerateKey(std::queue<uint32_t> user_ids) {
  if (!m_bReady) return;
  for (; !user_ids.empty(); user_ids.pop()) {
    const uint32_t id = user_ids.front();
    m_pKeyHolder->GenerateSendingKey(id);
    std::lock_guard<std::mutex> lock(m_keyLock);
    auto it = m_states.find(id);
    if (it == m_states.end()) continue;
    E2EEStatus& status = it->second.status;
    status.sending_key_generated = true;
    auto pending = m_pendingMessages.find(id);
    if (status.sending_key_decrypted || pending == m_pendingMessages.end()) continue;
    status.sending_key_decrypted = m_pKeyHolder->DecryptSendingKey(id, pending->second.c_str());
    if (status.sending_key_decrypted) {
      m_pendingMessages.erase(pending);
      m_decrypted.push_back(id);
    }
  }
}

bool CKeyHandler::DecrptSendingKey(const uint32_t& sender_id, char* text) {
  if (!m_bReady || !text) return false;
  std::lock_guard<std::mutex> lock(m_keyLock);
  auto it = m_states.find(sender_id);
  if (it != m_states.end() && it->second.status.sending_key_generated) {
    it->second.status.sending_key_decrypted = m_pKeyHolder->DecryptSendingKey(sender_id, text);
    return it->second.status.sending_key_decrypted;
  }
  m_pendingMessages.emplace(sender_id, text);
  return false;
}

void CKeyHandler::SetParticipantasFailed(const uint32_t& user_id) {
  if (!m_bReady) return;
  std::lock_guard<std::mutex> lock(m_keyLock);
  auto it = m_states.find(user_id);
  if (it != m_states.end()) it->second.status.verify_failed = true;
}

bool CKeyHandler::GetParticipantStatus(const uint32_t& user_id) {
  if (!m_bReady) return false;
  std::lock_guard<std::mutex> lock(m_keyLock);
  auto it = m_states.find(user_id);
  return it != m_states.end() && it->second.status.sending_key_generated && it->second.status.sending_key_decrypted;
}

void CKeyHandler::RemoveParticipantFromMap(std::vector<uint32_t> user_ids) {
  if (!m_bReady) return;
  {
    std::lock_guard<std::mutex> lock(m_keyLock);
    for (uint32_t id : user_ids) {
      m_states.erase(id);
      m_pendingMessages.erase(id);
    }
  }
  m_pKeyHolder->RemoveParticipants(user_ids.data(), static_cast<uint32_t>(user_ids.size()));
}

void CKeyHandler::FlushAllkeys() {
  if (!m_bReady) return;
  {
    std::lock_guard<std::mutex> lock(m_keyLock);
    m_states.clear();
    m_pendingMessages.clear();
    m_decrypted.clear();
  }
  m_pKeyHolder->FlushAllKeys();
}

bool CKeyHandler::EncryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length) {
  return m_bReady && m_pKeyHolder->EncryptMessage(in, &length, out, out_length);
}

bool CKeyHandler::DecryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length) {
  return m_bReady && m_pKeyHolder->DecryptMessage(in, &length, out, out_length);
}

unsigned CKeyHandler::GetEncryptBufferSize(unsigned length) {
  return m_bReady ? m_pKeyHolder->GetEncryptBufferSize(length) : 0;
}

bool CKeyHandler::GenerateAnonymousKey(uint8_t* public_key, unsigned* public_length, uint8_t* private_key,
                                       unsigned* private_length) {
  return m_bReady && m_pKeyHolder->GenerateAnonymousKey(public_key, public_length, private_key, private_length);
}

void CKeyHandler::SetPublicPreKey(const uint8_t* key) {
  if (!key) return;
  std::lock_guard<std::mutex> lock(m_keyLock);
  std::memcpy(m_publicPreKey.data(), key, kKeySize);
  m_bPreKey = true;
}

bool CKeyHandler::GetPublicPreKey(uint8_t* out, unsigned* capacity) {
  if (!out || !capacity || *capacity < kKeySize) return false;
  std::lock_guard<std::mutex> lock(m_keyLock);
  if (!m_bPreKey) return false;
  std::memcpy(out, m_publicPreKey.data(), kKeySize);
  return true;
}
