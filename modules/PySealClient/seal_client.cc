#include "modules/PySealClient/seal_client.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "modules/PySealClient/callback_factory.h"
#include "modules/PySealClient/seal_streams.h"
#include "modules/PySealClient/seal_values.h"
#include "modules/common/binding/convert.h"
#include "modules/common/binding/errors.h"
#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"
#include "modules/common/py_callback.h"

using VXE2EE::LibRef;
using VXE2EE::BaseObject::IBlob;
using VXE2EE::BaseObject::ICharString;
using VXE2EE::BaseObject::IMutableBlob;

namespace {

// Logs entry and exit of a scope.
class AutoLogFunc {
 public:
  explicit AutoLogFunc(const char* name) : m_name(name) { dprintf("[%s] >>> IN", m_name.c_str()); }
  virtual ~AutoLogFunc() { dprintf("[%s] <<< OUT", m_name.c_str()); }
  AutoLogFunc(const AutoLogFunc&) = delete;
  AutoLogFunc& operator=(const AutoLogFunc&) = delete;

 private:
  std::string m_name;
};

// Only its address matters: it locates the module's own file.
void dummyvxsmfunc() {}

const uint8_t kKeyIdentifiers[2][8] = {
    {0xCF, 0x10, 0xB0, 0x02, 0x42, 0x0B, 0xF2, 0x7D},
    {0x86, 0x78, 0x58, 0x1A, 0xDA, 0x76, 0xB1, 0xC8},
};

const int kNotInitialised = -7;

std::string TextCopy(ICharString* text) { return seal::TextOf(text); }

int SessionResult(int32_t r) { return r >= 0 ? 0 : r; }

}  // namespace

// Marks the client as in use for the scope: DoInit and UnInit refuse to
// replace its objects meanwhile.
class PySealClient::CallInFlight {
 public:
  explicit CallInFlight(PySealClient* client) : m_client(client) { ++m_client->m_callsInFlight; }
  ~CallInFlight() { --m_client->m_callsInFlight; }
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;

 private:
  PySealClient* m_client;
};

PySealClient::PySealClient() {
  AutoLogFunc log("PySealClient");
  Load(ModuleDirectoryOf(reinterpret_cast<const void*>(&dummyvxsmfunc)) + "/../../Kernel/Dovra/libVXSM.so");
}

PySealClient::PySealClient(const char* library_path) {
  AutoLogFunc log("PySealClient");
  Load(library_path ? library_path : "");
}

PySealClient::~PySealClient() {
  AutoLogFunc log("~PySealClient");
  Release();
  if (m_lib) dlclose(m_lib);
}

void PySealClient::Load(const std::string& path) {
  printf(">>> dllPath=%s\n", path.c_str());
  fflush(stdout);
  m_lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

void PySealClient::DoInit(const char* config, PyObject* callback) {
  AutoLogFunc log("DoInit");
  if (Busy("DoInit")) return;
  // A callback that the library makes while it initialises must not free
  // what is being built.
  CallInFlight in_flight(this);
  Release();
  auto create = m_lib ? reinterpret_cast<VXSMCreateInstanceFunc>(dlsym(m_lib, "VXSMCreateInstance")) : nullptr;
  if (!create) return;
  // Every step is checked: a half-made client must not look initialised.
  if (create(&m_client) < 0 || !m_client ||
      !VXE2EE::Core::Impl::VXE2EECallbackFactory::CreateInstance(m_client, &m_callbackFactory)) {
    dprintf("[PYSEAL][ERROR] DoInit: the library gave no client");
    Release();
    return;
  }
  static_cast<VXE2EE::Core::Impl::VXE2EECallbackFactory*>(m_callbackFactory)->SetCallback(callback);
  LibRef<ICharString> config_text;
  if (m_client->SetCallbackFactory(m_callbackFactory) < 0 || m_client->GetCryptoObjectFactory(&m_cryptoFactory) < 0 ||
      !m_cryptoFactory || m_client->GetHelper(&m_helper) < 0 || !m_helper ||
      m_cryptoFactory->CreateString(config ? config : "", config_text.out()) < 0 ||
      m_client->Initialize(config_text.get(), nullptr, nullptr) < 0) {
    dprintf("[PYSEAL][ERROR] DoInit: the library refused to initialise");
    Release();
  }
}

void PySealClient::UnInit() {
  AutoLogFunc log("UnInit");
  if (!Busy("UnInit")) Release();
}

bool PySealClient::Busy(const char* entry) const {
  if (m_callsInFlight.load() == 0) return false;
  dprintf("[PYSEAL][ERROR] %s: refused while another call uses the client", entry);
  return true;
}

void PySealClient::Release() {
  if (m_cryptoFactory) m_cryptoFactory->Release();
  m_cryptoFactory = nullptr;
  if (m_helper) m_helper->Release();
  m_helper = nullptr;
  if (m_callbackFactory) m_callbackFactory->Release();
  m_callbackFactory = nullptr;
  if (m_client) {
    m_client->Shutdown();
    m_client->Release();
    m_client = nullptr;
  }
}

PyObject* PySealClient::GetKeyPair() {
  AutoLogFunc log("GetKeyPair");
  if (!Ready()) Py_RETURN_NONE;
  std::string texts[2];
  bool ok = true;
  {
    CallInFlight in_flight(this);
    PyAutoUnlock unlock;
    for (int i = 0; i < 2 && ok; ++i) {
      LibRef<IBlob> id;
      LibRef<IMutableBlob> key;
      LibRef<ICharString> encoded;
      ok = m_cryptoFactory->CreateBlob(kKeyIdentifiers[i], 8, id.out()) >= 0 &&
           m_cryptoFactory->CreateMutableBlob(0, key.out()) >= 0 && key && m_client->ReadKey(id.get(), key.get()) >= 0 &&
           m_helper->Base64Encode(key->Data(), key->Size(), encoded.out()) >= 0;
      if (ok) texts[i] = TextCopy(encoded.get());
    }
  }
  if (!ok) Py_RETURN_NONE;
  return Py_BuildValue("(ss)", texts[0].c_str(), texts[1].c_str());
}

PyObject* PySealClient::EncryptMessage(const char* message, const char* id) {
  AutoLogFunc log("EncryptMessage");
  if (!Ready() || !message) Py_RETURN_NONE;
  std::string encoded;
  bool ok = false;
  {
    CallInFlight in_flight(this);
    PyAutoUnlock unlock;
    // The library gets the text with its terminating NUL.
    size_t length = strnlen(message, 0x7fffffff);
    LibRef<IBlob> plaintext;
    LibRef<ICharString> id_text;
    LibRef<IBlob> ciphertext;
    LibRef<ICharString> text;
    ok = m_cryptoFactory->CreateBlob(reinterpret_cast<const uint8_t*>(message), static_cast<int32_t>(length + 1),
                                     plaintext.out()) >= 0 &&
         m_cryptoFactory->CreateString(id, id_text.out()) >= 0 &&
         m_client->EncryptMessage(plaintext.get(), id_text.get(), ciphertext.out(), nullptr) >= 0 && ciphertext &&
         m_helper->Base64Encode(ciphertext->Data(), ciphertext->Size(), text.out()) >= 0;
    if (ok) encoded = TextCopy(text.get());
  }
  if (!ok) Py_RETURN_NONE;
  return PyUnicode_FromString(encoded.c_str());
}

PyObject* PySealClient::DecryptMessage(const char* data, const char* id, double time) {
  AutoLogFunc log("DecryptMessage");
  uint64_t stamp = 0;
  if (!Ready() || !seal::TimeFromDouble(time, &stamp)) Py_RETURN_NONE;
  std::string message;
  bool ok = false;
  {
    CallInFlight in_flight(this);
    PyAutoUnlock unlock;
    LibRef<ICharString> id_text;
    LibRef<IBlob> ciphertext;
    LibRef<IBlob> plaintext;
    ok = m_cryptoFactory->CreateString(id, id_text.out()) >= 0 && m_helper->Base64Decode(data, ciphertext.out()) >= 0 &&
         m_client->DecryptMessage(ciphertext.get(), id_text.get(), stamp, plaintext.out(), nullptr) >= 0 && plaintext;
    if (ok) {
      // Up to the first NUL, and never past the blob's end.
      const char* bytes = reinterpret_cast<const char*>(plaintext->Data());
      size_t size = bytes && plaintext->Size() > 0 ? static_cast<size_t>(plaintext->Size()) : 0;
      const void* nul = size ? memchr(bytes, 0, size) : nullptr;
      std::string bounded(bytes ? bytes : "", nul ? static_cast<const char*>(nul) - bytes : size);
      LibRef<ICharString> text;
      ok = m_cryptoFactory->CreateString(bounded.c_str(), text.out()) >= 0;
      if (ok) message = TextCopy(text.get());
    }
  }
  if (!ok) Py_RETURN_NONE;
  PyObject* result = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "strict");
  if (!result) {
    PyErr_Clear();
    dprintf("[PYSEAL][ERROR] DecryptMessage: the plaintext is no UTF-8 text (%zu bytes)", message.size());
    Py_RETURN_NONE;
  }
  return result;
}

bool PySealClient::StreamInput(PyObject* data, int size, const char* entry, const uint8_t** bytes,
                               PyObject** early) {
  const char* text = nullptr;
  Py_ssize_t length = 0;
  if (vxwrap::AsCharPtr(data, &text, &length) != vxwrap::kOk) {
    *early = vxwrap::ArgError(vxwrap::kErrorType, entry, 2, "char const *");
    return false;
  }
  if (size < 0 || size > length) {
    dprintf("[PYSEAL][ERROR] %s: size %d outside the %zd bytes given", entry, size, length);
    *early = Py_NewRef(Py_None);
    return false;
  }
  if (!Ready()) {
    *early = Py_NewRef(Py_None);
    return false;
  }
  *bytes = reinterpret_cast<const uint8_t*>(text);
  return true;
}

PyObject* PySealClient::EncryptStream(PyObject* data, int size) {
  const uint8_t* bytes = nullptr;
  PyObject* early = nullptr;
  if (!StreamInput(data, size, "PySealClient_EncryptStream", &bytes, &early)) return early;
  seal::EncryptedStream out;
  bool ok = false;
  {
    CallInFlight in_flight(this);
    PyAutoUnlock unlock;
    ok = seal::EncryptStream(m_client, m_helper, bytes, size, &out);
  }
  if (!ok) Py_RETURN_NONE;
  return Py_BuildValue("ssy#", out.first.c_str(), out.second.c_str(), out.data.data(),
                       static_cast<Py_ssize_t>(out.data.size()));
}

PyObject* PySealClient::DecryptStream(PyObject* data, int size, const char* first, const char* second) {
  const uint8_t* bytes = nullptr;
  PyObject* early = nullptr;
  if (!StreamInput(data, size, "PySealClient_DecryptStream", &bytes, &early)) return early;
  std::string out;
  bool ok = false;
  {
    CallInFlight in_flight(this);
    PyAutoUnlock unlock;
    ok = seal::DecryptStream(m_client, m_cryptoFactory, m_helper, bytes, size,
                             first, second, &out);
  }
  if (!ok) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

int PySealClient::RenewSession(const char* id, double time) {
  uint64_t stamp = 0;
  if (!Ready() || !seal::TimeFromDouble(time, &stamp)) return kNotInitialised;
  CallInFlight in_flight(this);
  PyAutoUnlock unlock;
  LibRef<ICharString> id_text;
  int32_t r = m_cryptoFactory->CreateString(id, id_text.out());
  if (r < 0) return r;
  return SessionResult(m_client->RenewSession(id_text.get(), stamp, nullptr));
}

int PySealClient::UpdateSession(const char* first, const char* second, const char* value, double time) {
  AutoLogFunc log("UpdateSession");
  uint64_t stamp = 0;
  if (!Ready() || !seal::TimeFromDouble(time, &stamp)) return kNotInitialised;
  CallInFlight in_flight(this);
  PyAutoUnlock unlock;
  LibRef<ICharString> first_text;
  LibRef<ICharString> second_text;
  LibRef<IBlob> blob;
  int32_t r = m_cryptoFactory->CreateString(first, first_text.out());
  if (r < 0) return r;
  if ((r = m_cryptoFactory->CreateString(second, second_text.out())) < 0) return r;
  if ((r = m_helper->Base64Decode(value, blob.out())) < 0) return r;
  return SessionResult(m_client->UpdateSession(first_text.get(), second_text.get(), blob.get(), stamp, nullptr));
}
