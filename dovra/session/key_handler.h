// CKeyHandler: the session's adapter around the key holder of libSentor. It
// tracks, per participant, whether this client generated its sending key for
// them, whether theirs was decrypted and whether the user rejected them, and
// runs one thread that turns missing steps into requests every two seconds.
#ifndef DOVRA_SESSION_KEY_HANDLER_H_
#define DOVRA_SESSION_KEY_HANDLER_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "dovra/platform/sentor/sentor.h"
#include "dovra/session/callback_gate.h"
#include "vx_utility/thread.h"

enum KeyHolderMessages : int {
  KeyHolder_InitialMessage = 0,
  KeyHolder_KeyNotGenerated = 1,
  KeyHolder_KeyNotReceived = 2,
  KeyHolder_KeyDecrypted = 3,
};

typedef void (*KeyGenMessageCallback)(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2,
                                      void* p3, unsigned long l3);

struct E2EEStatus {
  bool sending_key_generated = false;
  bool sending_key_decrypted = false;
  bool verify_failed = false;
};

class CKeyHandler;

class CKeyHolderObserverImp : public sentor::CKeyHolder::CKeyHolderObserver {
 public:
  explicit CKeyHolderObserverImp(CKeyHandler* handler) : m_handler(handler) {}
  void OnPublicKeyGenerated(const uint8_t* key) override;
  bool OnInitialMessage(const char* text, uint32_t user_id) override;

 private:
  CKeyHandler* m_handler;
};

class CKeyHandler : public vx_utility::Runnable {
 public:
  static constexpr const char* kLibraryName = "libSentor.so";
  static constexpr unsigned kKeySize = 44;
  static constexpr unsigned kPrivateKeySize = 48;

  // Loads libSentor.so from `library_directory` and starts the thread.
  explicit CKeyHandler(const std::string& library_directory);
  ~CKeyHandler() override;

  CKeyHandler(const CKeyHandler&) = delete;
  CKeyHandler& operator=(const CKeyHandler&) = delete;

  void Run(vx_utility::Thread* thread) override;
  void Stop() override;
  bool IsThreadStopped() const { return m_bStop.load(); }

  // Returns after every message already inside the previous callback ended
  // (unless called from inside one).
  void SetKeyGenMessageCallback(KeyGenMessageCallback callback);
  bool SetLoggerSinkInterface(void* sink);
  sentor::CKeyHolder* GetKeyHolderInterface(void** out);
  // Virtual where the roster handling calls them, so that tests can watch.
  virtual bool SetParticipantIK(const uint32_t& user_id, const uint8_t* key);
  virtual bool SetParticipantPK(const uint32_t& user_id, const uint8_t* key);
  void SetMyIK(const uint8_t* public_key, const uint8_t* private_key);
  bool HasMyIK() const { return m_bMyIK.load(); }
  void SetMyUserId(const uint32_t& user_id);
  virtual bool GetIKFP(const uint8_t* key, unsigned length, char* text, int* text_length);
  virtual void SetIDstoGenerateKey(std::queue<uint32_t> user_ids);
  bool DecrptSendingKey(const uint32_t& sender_id, char* text);
  void SetParticipantasFailed(const uint32_t& user_id);
  virtual bool GetParticipantStatus(const uint32_t& user_id);
  virtual void RemoveParticipantFromMap(std::vector<uint32_t> user_ids);
  void FlushAllkeys();
  // Virtual so that chat tests can stand in for the key holder.
  virtual bool EncryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length);
  virtual bool DecryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length);
  virtual unsigned GetEncryptBufferSize(unsigned length);
  bool GenerateAnonymousKey(uint8_t* public_key, unsigned* public_length, uint8_t* private_key,
                            unsigned* private_length);
  void SetPublicPreKey(const uint8_t* key);
  bool GetPublicPreKey(uint8_t* out, unsigned* capacity);

  bool ready() const { return m_bReady.load(); }

  // Hands one message to the callback (the observer's initial messages).
  void Report(KeyHolderMessages type, void* p1, unsigned long l1, void* p2, unsigned long l2);

 protected:
  // For stand-ins that watch the controller's calls: no key holder and no
  // key thread (a thread started here would race with a subclass's setup).
  struct NoKeyThread {};
  explicit CKeyHandler(NoKeyThread) {}

 private:
  typedef bool (*CreateSentorFn)(sentor::CKeyHolder** out);
  typedef bool (*ReleaseSentorFn)(sentor::CKeyHolder* holder);
  typedef bool (*SentorSetLogSinkFn)(void* sink);

  struct Entry {
    E2EEStatus status;
    std::array<uint8_t, kKeySize> identity_key{};
  };

  bool _LoadSentorDLL(const std::string& library_directory);
  void _UnloadSentorDLL();
  void InitKeyHolder();
  void _ThreadLoop();
  void ReportList(KeyHolderMessages type, std::vector<uint32_t>& ids);
  // Waits up to `milliseconds`; false once a stop was asked for.
  bool WaitUnlessStopped(unsigned milliseconds);

  dovra::CallbackGate<KeyGenMessageCallback> m_callback;
  void* m_hLibrary = nullptr;
  sentor::CKeyHolder* m_pKeyHolder = nullptr;
  CKeyHolderObserverImp* m_pObserver = nullptr;
  CreateSentorFn m_pCreateSentor = nullptr;
  ReleaseSentorFn m_pReleaseSentor = nullptr;
  SentorSetLogSinkFn m_pSetLogSink = nullptr;
  std::atomic<bool> m_bReady{false};
  std::atomic<bool> m_bMyIK{false};

  std::mutex m_keyLock;  // the state map, the pending messages, the decrypted list and the pre-key
  std::unordered_map<uint32_t, Entry> m_states;
  std::unordered_map<uint32_t, std::string> m_pendingMessages;
  std::vector<uint32_t> m_decrypted;
  std::array<uint8_t, kKeySize> m_publicPreKey{};
  bool m_bPreKey = false;

  vx_utility::Thread m_thread;
  std::mutex m_stopMutex;
  std::condition_variable m_stopSignal;
  std::atomic<bool> m_bStop{false};
};

#endif  // DOVRA_SESSION_KEY_HANDLER_H_
