#include "modules/PySealClient/callback_factory.h"

#include <climits>
#include <cstring>
#include <new>

#include "modules/PySealClient/seal_values.h"
#include "modules/common/debug_print.h"

namespace VXE2EE {
namespace Core {
namespace Impl {

namespace {

using BaseObject::IBlob;
using BaseObject::ICharString;
using BaseObject::IMutableBlob;

// One new reference to a Python answer, dropped when it goes. Interpreter
// lock held throughout.
class Answer {
 public:
  explicit Answer(PyObject* obj) : m_obj(obj) {}
  ~Answer() { Py_XDECREF(m_obj); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  PyObject* get() const { return m_obj; }
  // No answer at all (raised, no callable) or None.
  bool Empty() const { return !m_obj || m_obj == Py_None; }

 private:
  PyObject* m_obj;
};

// Parses |answer| with a one-value format; a failure leaves no error behind.
template <typename... Out>
bool Parse(PyObject* answer, const char* format, Out... out) {
  if (PyArg_Parse(answer, format, out...)) return true;
  PyErr_Clear();
  return false;
}

int32_t CopyInto(IMutableBlob* blob, const char* data, Py_ssize_t size) {
  if (!blob || size > INT32_MAX || !blob->Resize(static_cast<int32_t>(size))) return -2;
  if (size > 0) memcpy(blob->WritableData(), data, static_cast<size_t>(size));
  return 0;
}

}  // namespace

bool VXE2EECallbackFactory::CreateInstance(IVXE2EEClient* client, IVXE2EECallbackFactory** out) {
  if (!out) return false;
  int32_t result = 0;
  auto* factory = new (std::nothrow) VXE2EECallbackFactory(client, &result);
  if (!factory) return false;
  factory->AddRef();
  factory->m_client = client;
  *out = factory;
  return true;
}

VXE2EECallbackFactory::VXE2EECallbackFactory(IVXE2EEClient*, int32_t* result) {
  if (result) *result = 0;
}

// The callable's reference goes in PyCallback's destructor, which takes the
// interpreter lock when this thread does not hold it.
VXE2EECallbackFactory::~VXE2EECallbackFactory() = default;

int32_t VXE2EECallbackFactory::AddRef() const { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t VXE2EECallbackFactory::Release() const {
  int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

int32_t VXE2EECallbackFactory::QueryInterface(unsigned int, void**) { return 0; }

int32_t VXE2EECallbackFactory::GetRemoteClient(IVXE2EERemoteClient** out) {
  if (!out) return -1;
  *out = this;
  AddRef();
  return 0;
}

int32_t VXE2EECallbackFactory::GetKeyStore(IVXE2EEKeyStore** out) {
  if (!out) return -1;
  *out = this;
  AddRef();
  return 0;
}

int32_t VXE2EECallbackFactory::GetSessionCacheStore(IVXE2EESessionCacheStore** out) {
  if (!out) return -1;
  *out = this;
  AddRef();
  return 0;
}

int32_t VXE2EECallbackFactory::Register(ICharString* name, CryptoObject::ICryptoKey* key) {
  PyAutoLock lock;
  // No callable, or one that raised, has registered nothing.
  if (!m_callback || !key) return -1;
  LibRef<E2EEHelper> helper;
  int32_t r = m_client->GetHelper(helper.out());
  if (r < 0) return r;
  LibRef<ICharString> encoded;
  r = helper->Base64Encode(key->Data(), key->Size(), encoded.out());
  if (r < 0) return r;
  Answer answer(CallBackAsObject("sss", "Register", seal::TextOf(name), seal::TextOf(encoded.get())));
  return answer.Empty() ? -1 : 0;
}

bool VXE2EECallbackFactory::AddDevice(IVXE2EEDeviceInfoList* list, const char* id, const char* public_key,
                                      int32_t* result) {
  LibRef<CryptoObject::CryptoObjectFactory> objects;
  LibRef<E2EEHelper> helper;
  LibRef<DeviceInfo> entry;
  LibRef<ICharString> id_text;
  if ((*result = m_client->GetCryptoObjectFactory(objects.out())) < 0) return false;
  if ((*result = m_client->GetHelper(helper.out())) < 0) return false;
  if ((*result = list->NewEntry(entry.out())) < 0) return false;
  if ((*result = objects->CreateString(id, id_text.out())) < 0) return false;
  if ((*result = entry->SetDeviceId(id_text.get())) < 0) return false;
  LibRef<IBlob> decoded;
  if (helper->Base64Decode(public_key, decoded.out()) < 0 || !decoded) {
    dprintf("[PYSEAL][ERROR] Invalid Base64Decode: publicKey=%s", seal::MaskedKey(public_key).c_str());
    *result = 0;
    return true;
  }
  LibRef<CryptoObject::ICryptoKey> key;
  if ((*result = objects->CreateKey(3, decoded->Data(), decoded->Size(), key.out())) < 0) return false;
  if ((*result = entry->SetPublicKey(key.get())) < 0) return false;
  if ((*result = list->AddEntry(entry.get())) < 0) return false;
  *result = 0;
  return true;
}

int32_t VXE2EECallbackFactory::QueryDeviceInfoList(ICharString* name, IVXE2EEDeviceInfoList* list) {
  PyAutoLock lock;
  Answer answer(CallBackAsObject("ss", "QueryDeviceInfoList", seal::TextOf(name)));
  if (answer.Empty() || !PyList_Check(answer.get()) || !list) return -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(answer.get()); ++i) {
    // A strong reference: the callable's list may still be changed by
    // Python code that runs while the entry is made.
    Answer item(Py_NewRef(PyList_GET_ITEM(answer.get(), i)));
    const char* id = nullptr;
    const char* public_key = nullptr;
    if (!Parse(item.get(), "(ss)", &id, &public_key)) return -1;
    int32_t result = 0;
    if (!AddDevice(list, id, public_key, &result)) return result;
  }
  return 0;
}

int32_t VXE2EECallbackFactory::UpdateSessionInfo(ICharString* first, ICharString* second, IBlob* value,
                                                 uint64_t* time) {
  PyAutoLock lock;
  LibRef<E2EEHelper> helper;
  int32_t r = m_client->GetHelper(helper.out());
  if (r < 0) return r;
  LibRef<ICharString> encoded;
  r = helper->Base64Encode(value ? value->Data() : nullptr, value ? value->Size() : 0, encoded.out());
  if (r < 0) return r;
  Answer answer(CallBackAsObject("ssss", "UpdateSessionInfo", seal::TextOf(first), seal::TextOf(second),
                                 seal::TextOf(encoded.get())));
  double number = 0;
  uint64_t stamp = 0;
  if (answer.Empty() || !Parse(answer.get(), "d", &number) || !seal::TimeFromDouble(number, &stamp) || !time) {
    return -1;
  }
  *time = stamp;
  return 0;
}

int32_t VXE2EECallbackFactory::QuerySessionInfo(ICharString* name, IMutableBlob* value, uint64_t* time) {
  PyAutoLock lock;
  Answer answer(CallBackAsObject("ss", "QuerySessionInfo", seal::TextOf(name)));
  const char* text = nullptr;
  double number = 0;
  uint64_t stamp = 0;
  if (answer.Empty() || !Parse(answer.get(), "(sd)", &text, &number) || !seal::TimeFromDouble(number, &stamp) ||
      !time) {
    return -1;
  }
  LibRef<E2EEHelper> helper;
  int32_t r = m_client->GetHelper(helper.out());
  if (r < 0) return r;
  LibRef<IBlob> decoded;
  r = helper->Base64Decode(text, decoded.out());
  if (r < 0) return r;
  if (!decoded) return -1;
  r = CopyInto(value, reinterpret_cast<const char*>(decoded->Data()), decoded->Size());
  if (r < 0) return r;
  *time = stamp;
  return 0;
}

int32_t VXE2EECallbackFactory::QueryValue(const char* operation, ICharString* name, IMutableBlob* value) {
  PyAutoLock lock;
  Answer answer(CallBackAsObject("ss", operation, seal::TextOf(name)));
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (answer.Empty() || !Parse(answer.get(), "s#", &data, &size)) return -1;
  return CopyInto(value, data, size);
}

int32_t VXE2EECallbackFactory::Notify(const char* format, const char* operation, ICharString* name, IBlob* value) {
  PyAutoLock lock;
  if (!m_callback) return 0;
  const uint8_t* data = value ? value->Data() : nullptr;
  Py_ssize_t size = value && data ? value->Size() : 0;
  // The answer is not used, but a callable that raised has not stored the
  // value: that is a failure the library must hear of.
  Answer answer(CallBackAsObject(format, operation, seal::TextOf(name), data, size));
  return answer.get() ? 0 : -1;
}

int32_t VXE2EECallbackFactory::SetKey(ICharString* name, IBlob* value) {
  return Notify("ssy#", "SetKey", name, value);
}

int32_t VXE2EECallbackFactory::GetKey(ICharString* name, IMutableBlob* value) {
  return QueryValue("GetKey", name, value);
}

int32_t VXE2EECallbackFactory::SetSessionKey(ICharString* name, IBlob* value) {
  return Notify("ssy#", "SetSessionKey", name, value);
}

int32_t VXE2EECallbackFactory::GetSessionKey(ICharString* name, IMutableBlob* value) {
  return QueryValue("GetSessionKey", name, value);
}

int32_t VXE2EECallbackFactory::RemoveSessionKey(ICharString* name) {
  return Notify("ss", "RemoveSessionKey", name, nullptr);
}

int32_t VXE2EECallbackFactory::SetGroupChatInfo(ICharString* name, IBlob* value) {
  return Notify("ssy#", "SetGroupChatInfo", name, value);
}

int32_t VXE2EECallbackFactory::GetGroupChatInfo(ICharString* name, IMutableBlob* value) {
  return QueryValue("GetGroupChatInfo", name, value);
}

int32_t VXE2EECallbackFactory::RemoveGroupChatInfo(ICharString* name) {
  return Notify("ss", "RemoveGroupChatInfo", name, nullptr);
}

}  // namespace Impl
}  // namespace Core
}  // namespace VXE2EE
