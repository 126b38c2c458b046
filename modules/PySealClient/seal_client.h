// The Python face of the outside end-to-end library: loads it beside the
// module, initialises one client with the application's callable, and
// encrypts and decrypts messages and byte streams.
#ifndef MODULES_PYSEALCLIENT_SEAL_CLIENT_H_
#define MODULES_PYSEALCLIENT_SEAL_CLIENT_H_

#include <atomic>
#include <string>

#include "modules/PySealClient/vxsm_interfaces.h"
#include "modules/common/py_compat.h"

class PySealClient {
 public:
  // Loads the library at "<module dir>/../../Kernel/Dovra/libVXSM.so".
  PySealClient();
  // Loads the library at |library_path| (native callers).
  explicit PySealClient(const char* library_path);
  virtual ~PySealClient();
  PySealClient(const PySealClient&) = delete;
  PySealClient& operator=(const PySealClient&) = delete;

  // Both are refused, with a log line, while another call uses the client:
  // a stream call runs with the interpreter lock released, and the library
  // may call back into Python meanwhile, so waiting could deadlock.
  void DoInit(const char* config, PyObject* callback);
  void UnInit();

  PyObject* GetKeyPair();
  PyObject* EncryptMessage(const char* message, const char* id);
  PyObject* DecryptMessage(const char* data, const char* id, double time);
  PyObject* EncryptStream(PyObject* data, int size);
  PyObject* DecryptStream(PyObject* data, int size, const char* first, const char* second);
  int RenewSession(const char* id, double time);
  int UpdateSession(const char* first, const char* second, const char* value, double time);

 private:
  class CallInFlight;

  void Load(const std::string& path);
  // Releases the client and its objects.
  void Release();
  // True, with a log line naming entry, while a call uses the client.
  bool Busy(const char* entry) const;
  bool Ready() const { return m_client && m_helper && m_cryptoFactory; }
  // The bytes a stream operation uses: the data string's first |size|. When
  // false, |early| is the result to return at once (None, or null with the
  // argument error raised).
  bool StreamInput(PyObject* data, int size, const char* entry, const uint8_t** bytes, PyObject** early);

  void* m_lib = nullptr;
  VXE2EE::Core::IVXE2EEClient* m_client = nullptr;
  VXE2EE::Core::IVXE2EECallbackFactory* m_callbackFactory = nullptr;
  VXE2EE::CryptoObject::CryptoObjectFactory* m_cryptoFactory = nullptr;
  VXE2EE::Core::E2EEHelper* m_helper = nullptr;
  // Calls that use the objects above, counted while the interpreter lock is
  // held; DoInit counts as one while it builds them.
  std::atomic<int> m_callsInFlight{0};
};

#endif  // MODULES_PYSEALCLIENT_SEAL_CLIENT_H_
