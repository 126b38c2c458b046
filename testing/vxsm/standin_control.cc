#include "testing/vxsm/standin_control.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/vxsm/standin_objects.h"

namespace vxsm {

namespace {

using VXE2EE::LibRef;
using namespace VXE2EE::Core;

struct Control {
  std::mutex lock;
  std::vector<std::string> calls;
  std::map<std::string, int32_t> failures;
  bool written_set = false;
  int32_t written = 0;
  bool thread_callbacks = false;
  bool init_callbacks = false;
  IVXE2EECallbackFactory* factory = nullptr;
};

Control& control() {
  static Control c;
  return c;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class Device : public RefCounted<DeviceInfo> {
 public:
  int32_t SetDeviceId(VXE2EE::BaseObject::ICharString* id) override {
    m_id = id && id->Text() ? id->Text() : "";
    return 0;
  }
  int32_t Unused1() override { return -1; }
  int32_t SetPublicKey(VXE2EE::CryptoObject::ICryptoKey* key) override {
    m_key = key ? BytesOf(key->Data(), key->Size()) : Bytes();
    return 0;
  }
  std::string Line() const { return m_id + ":" + Hex(m_key) + "\n"; }

 private:
  std::string m_id;
  Bytes m_key;
};

class DeviceList : public RefCounted<IVXE2EEDeviceInfoList> {
 public:
  ~DeviceList() override {
    for (Device* d : m_entries) d->Release();
  }
  int32_t NewEntry(DeviceInfo** out) override { return Hand(new Device(), out); }
  int32_t AddEntry(DeviceInfo* entry) override {
    if (!entry) return -1;
    entry->AddRef();
    m_entries.push_back(static_cast<Device*>(entry));
    return 0;
  }
  std::string Text() const {
    std::string text;
    for (const Device* d : m_entries) text += d->Line();
    return text;
  }

 private:
  std::vector<Device*> m_entries;
};

// Answer bytes of a query; what a blob held before the call stays visible.
const char kUntouched[] = "untouched";

int32_t Invoke(IVXE2EECallbackFactory* factory, const std::string& op, const char* a, const char* b,
               const Bytes& value, Bytes* out, uint64_t* time) {
  LibRef<IVXE2EERemoteClient> remote;
  LibRef<IVXE2EEKeyStore> keys;
  LibRef<IVXE2EESessionCacheStore> cache;
  if (factory->GetRemoteClient(remote.out()) < 0 || factory->GetKeyStore(keys.out()) < 0 ||
      factory->GetSessionCacheStore(cache.out()) < 0) {
    return -100;
  }
  LibRef<VXE2EE::BaseObject::ICharString> name;
  *name.out() = new CharString(a ? a : "");
  LibRef<VXE2EE::BaseObject::ICharString> second;
  *second.out() = new CharString(b ? b : "");
  LibRef<VXE2EE::BaseObject::IBlob> blob;
  *blob.out() = new Blob(value);
  LibRef<MutableBlob> target;
  *target.out() = new MutableBlob(kUntouched);
  int32_t r = -101;
  if (op == "Register") {
    LibRef<VXE2EE::CryptoObject::ICryptoKey> key;
    *key.out() = new CryptoKey(value);
    r = remote->Register(name.get(), key.get());
  } else if (op == "QueryDeviceInfoList") {
    LibRef<DeviceList> list;
    *list.out() = new DeviceList();
    r = remote->QueryDeviceInfoList(name.get(), list.get());
    *out = list->Text();
    return r;
  } else if (op == "UpdateSessionInfo") {
    r = remote->UpdateSessionInfo(name.get(), second.get(), blob.get(), time);
  } else if (op == "QuerySessionInfo") {
    r = remote->QuerySessionInfo(name.get(), target.get(), time);
  } else if (op == "SetKey") {
    r = keys->SetKey(name.get(), blob.get());
  } else if (op == "GetKey") {
    r = keys->GetKey(name.get(), target.get());
  } else if (op == "SetSessionKey") {
    r = cache->SetSessionKey(name.get(), blob.get());
  } else if (op == "GetSessionKey") {
    r = cache->GetSessionKey(name.get(), target.get());
  } else if (op == "RemoveSessionKey") {
    r = cache->RemoveSessionKey(name.get());
  } else if (op == "SetGroupChatInfo") {
    r = cache->SetGroupChatInfo(name.get(), blob.get());
  } else if (op == "GetGroupChatInfo") {
    r = cache->GetGroupChatInfo(name.get(), target.get());
  } else if (op == "RemoveGroupChatInfo") {
    r = cache->RemoveGroupChatInfo(name.get());
  }
  *out = target->bytes();
  return r;
}

// The factory with a reference of the caller's, or null.
IVXE2EECallbackFactory* TakeFactory() {
  std::lock_guard<std::mutex> hold(control().lock);
  IVXE2EECallbackFactory* f = control().factory;
  if (f) f->AddRef();
  return f;
}

const char* const kOperations[] = {"Register",      "QueryDeviceInfoList", "UpdateSessionInfo", "QuerySessionInfo",
                                   "SetKey",        "GetKey",              "SetSessionKey",     "GetSessionKey",
                                   "RemoveSessionKey", "SetGroupChatInfo", "GetGroupChatInfo",  "RemoveGroupChatInfo"};

}  // namespace

std::atomic<int>& LiveObjects() {
  static std::atomic<int> live{0};
  return live;
}

void Record(const std::string& line) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().calls.push_back(line);
}

int32_t Enter(const std::string& call, const std::string& detail) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().calls.push_back(detail.empty() ? call : call + " " + detail);
  auto it = control().failures.find(call);
  return it == control().failures.end() ? 0 : it->second;
}

bool ScriptedWritten(int32_t* written) {
  std::lock_guard<std::mutex> hold(control().lock);
  if (control().written_set) *written = control().written;
  return control().written_set;
}

bool ThreadCallbacksOn() {
  std::lock_guard<std::mutex> hold(control().lock);
  return control().thread_callbacks;
}

void SetCurrentFactory(IVXE2EECallbackFactory* factory) {
  if (factory) factory->AddRef();
  IVXE2EECallbackFactory* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(control().lock);
    old = control().factory;
    control().factory = factory;
  }
  if (old) Record("factory Release " + std::to_string(old->Release()));
}

bool InitCallbacksOn() {
  std::lock_guard<std::mutex> hold(control().lock);
  return control().init_callbacks;
}

void CallEveryFace() {
  LibRef<IVXE2EECallbackFactory> factory;
  *factory.out() = TakeFactory();
  if (!factory) return;
  for (const char* op : kOperations) {
    Bytes out;
    uint64_t time = 0;
    int32_t r = Invoke(factory.get(), op, "thread", "peer", Bytes("v", 1), &out, &time);
    Record(std::string("thread ") + op + " " + std::to_string(r));
  }
}

void CallEveryFaceFromThread() {
  std::thread caller(CallEveryFace);
  caller.join();
}

}  // namespace vxsm

using vxsm::control;

extern "C" {

__attribute__((visibility("default"))) void vxsm_test_reset() {
  std::lock_guard<std::mutex> hold(control().lock);
  control().calls.clear();
  control().failures.clear();
  control().written_set = false;
  control().thread_callbacks = false;
  control().init_callbacks = false;
}

// The record, one call a line; returns the full length.
__attribute__((visibility("default"))) int vxsm_test_calls(char* out, int capacity) {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(control().lock);
    for (const auto& c : control().calls) text += c + "\n";
  }
  if (out && capacity > 0) {
    size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}

__attribute__((visibility("default"))) int vxsm_test_live_objects() { return vxsm::LiveObjects().load(); }

__attribute__((visibility("default"))) void vxsm_test_fail(const char* call, int code) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().failures[call ? call : ""] = code;
}

__attribute__((visibility("default"))) void vxsm_test_written(int enabled, int written) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().written_set = enabled != 0;
  control().written = written;
}

__attribute__((visibility("default"))) void vxsm_test_thread_callbacks(int enabled) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().thread_callbacks = enabled != 0;
}

// Initialize then calls every face on the thread that initialises.
__attribute__((visibility("default"))) void vxsm_test_init_callbacks(int enabled) {
  std::lock_guard<std::mutex> hold(control().lock);
  control().init_callbacks = enabled != 0;
}

// Calls one operation of the current callback factory; |out| receives the
// answer bytes (a query's blob, or "id:hexkey\n" per device).
__attribute__((visibility("default"))) int vxsm_test_invoke(const char* op, const char* a, const char* b,
                                                            const uint8_t* value, int length, uint8_t* out,
                                                            int capacity, int* out_length,
                                                            unsigned long long* time) {
  VXE2EE::LibRef<VXE2EE::Core::IVXE2EECallbackFactory> factory;
  *factory.out() = vxsm::TakeFactory();
  if (!factory) return -100;
  vxsm::Bytes answer;
  uint64_t stamp = time ? *time : 0;
  int r = vxsm::Invoke(factory.get(), op ? op : "", a, b, vxsm::BytesOf(value, length), &answer, &stamp);
  if (time) *time = stamp;
  if (out_length) *out_length = static_cast<int>(answer.size());
  if (out && capacity > 0) memcpy(out, answer.data(), answer.size() < static_cast<size_t>(capacity) ? answer.size() : capacity);
  return r;
}

}  // extern "C"
