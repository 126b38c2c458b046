// The stand-in client and its factories: messages and streams over OpenSSL,
// every call recorded in order.
#include <cstring>

#include "testing/vxsm/standin_control.h"
#include "testing/vxsm/standin_crypto.h"
#include "testing/vxsm/standin_objects.h"

namespace vxsm {

namespace {

using VXE2EE::LibRef;
using VXE2EE::BaseObject::IBlob;
using VXE2EE::BaseObject::ICharString;
using VXE2EE::BaseObject::IMutableBlob;
using VXE2EE::CryptoObject::ICryptoKey;
using namespace VXE2EE::Core;

const uint8_t kKeyIds[2][8] = {
    {0xCF, 0x10, 0xB0, 0x02, 0x42, 0x0B, 0xF2, 0x7D},
    {0x86, 0x78, 0x58, 0x1A, 0xDA, 0x76, 0xB1, 0xC8},
};

// The device's two keys: fixed, so tests can check what crosses.
Bytes DeviceKey(int index) {
  Bytes key(32, '\0');
  for (int i = 0; i < 32; ++i) key[static_cast<size_t>(i)] = static_cast<char>(index * 101 + i * 7 + 1);
  return key;
}

std::string Text(const ICharString* s) { return s && s->Text() ? s->Text() : ""; }

// Where a stream step starts, relative to the stream's first step.
std::string At(const uint8_t* base, const uint8_t* p) { return "+" + std::to_string(p - base); }

class ObjectFactory : public RefCounted<VXE2EE::CryptoObject::CryptoObjectFactory> {
 public:
  int32_t CreateString(const char* text, ICharString** out) override {
    if (int32_t f = Enter("CreateString", text ? text : "")) return f;
    return Hand(new CharString(text ? text : ""), out);
  }
  int32_t Unused1() override { return -1; }
  int32_t CreateBlob(const uint8_t* data, int32_t length, IBlob** out) override {
    if (int32_t f = Enter("CreateBlob", std::to_string(length))) return f;
    return Hand(new Blob(BytesOf(data, length)), out);
  }
  int32_t CreateMutableBlob(int32_t size, IMutableBlob** out) override {
    if (int32_t f = Enter("CreateMutableBlob", std::to_string(size))) return f;
    return Hand(new MutableBlob(Bytes(static_cast<size_t>(size < 0 ? 0 : size), '\0')), out);
  }
  int32_t CreateKey(int32_t kind, const uint8_t* data, int32_t length, ICryptoKey** out) override {
    if (int32_t f = Enter("CreateKey", std::to_string(kind) + " " + std::to_string(length))) return f;
    return Hand(new CryptoKey(BytesOf(data, length)), out);
  }
  int32_t CreateStreamParameter(const uint8_t* data, int32_t length, IBlob** out) override {
    if (int32_t f = Enter("CreateStreamParameter", std::to_string(length))) return f;
    return Hand(new Blob(BytesOf(data, length)), out);
  }
};

class Helper : public RefCounted<E2EEHelper> {
 public:
  int32_t Base64Encode(const uint8_t* data, int32_t length, ICharString** out) override {
    if (int32_t f = Enter("Base64Encode", std::to_string(length))) return f;
    return Hand(new CharString(vxsm::Base64Encode(BytesOf(data, length))), out);
  }
  int32_t Base64Decode(const char* text, IBlob** out) override {
    if (int32_t f = Enter("Base64Decode")) return f;
    Bytes bytes;
    if (!text || !vxsm::Base64Decode(text, &bytes)) return -4;
    return Hand(new Blob(bytes), out);
  }
};

// Update and the written count it reports (scripted, or all it was given).
template <typename Interface>
class Stream : public RefCounted<Interface> {
 public:
  Stream(const Bytes& key, const Bytes& iv) : m_key(key), m_iv(iv), m_cipher(key, iv) {}
  int32_t Update(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) override {
    if (int32_t f = Step("Update", input, length, output)) return f;
    if (!m_cipher.Apply(input, length, output) || !written) return -6;
    if (!ScriptedWritten(written)) *written = length;
    return 0;
  }

 protected:
  int32_t Last(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) {
    if (int32_t f = Step("Final", input, length, output)) return f;
    if (!m_cipher.Apply(input, length, output) || !written) return -6;
    *written = length;
    return 0;
  }

  Bytes m_key;
  Bytes m_iv;

 private:
  // Records the step with its offsets from the stream's first step.
  int32_t Step(const char* name, const uint8_t* input, int32_t length, uint8_t* output) {
    if (!m_in) m_in = input;
    if (!m_out) m_out = output;
    return Enter(name, At(m_in, input) + " " + At(m_out, output) + " " + std::to_string(length));
  }

  CtrStream m_cipher;
  const uint8_t* m_in = nullptr;
  const uint8_t* m_out = nullptr;
};

class Encryptor : public Stream<VXE2EE::CryptoObject::StreamEncryptor> {
 public:
  Encryptor() : Stream(RandomBytes(32), RandomBytes(16)) {}
  int32_t Final(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written, IBlob** first,
                IBlob** second) override {
    if (ThreadCallbacksOn()) CallEveryFaceFromThread();
    int32_t r = Last(input, length, output, written);
    if (r < 0) return r;
    if (Hand(new Blob(m_key), first) < 0) return -1;
    return Hand(new Blob(m_iv), second);
  }
};

class Decryptor : public Stream<VXE2EE::CryptoObject::StreamDecryptor> {
 public:
  Decryptor(const Bytes& key, const Bytes& iv) : Stream(key, iv) {}
  int32_t Final(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) override {
    return Last(input, length, output, written);
  }
};

class Client : public RefCounted<IVXE2EEClient> {
 public:
  ~Client() override { DropFaces(); }

  int32_t SetCallbackFactory(IVXE2EECallbackFactory* factory) override {
    if (int32_t f = Enter("SetCallbackFactory")) return f;
    DropFaces();
    if (!factory) return -1;
    // Kept through every face, so each is released on its own later.
    factory->GetRemoteClient(&m_remote);
    factory->GetKeyStore(&m_keys);
    factory->GetSessionCacheStore(&m_cache);
    SetCurrentFactory(factory);
    return 0;
  }
  int32_t Initialize(ICharString* config, void*, void*) override {
    int32_t f = Enter("Initialize", Text(config));
    if (f == 0 && InitCallbacksOn()) CallEveryFace();
    return f;
  }
  int32_t Shutdown() override {
    int32_t f = Enter("Shutdown");
    DropFaces();
    return f;
  }
  int32_t EncryptMessage(IBlob* plaintext, ICharString* id, IBlob** ciphertext, void*) override {
    Bytes plain = plaintext ? BytesOf(plaintext->Data(), plaintext->Size()) : Bytes();
    bool nul = !plain.empty() && plain.back() == '\0';
    if (int32_t f = Enter("EncryptMessage", std::to_string(plain.size()) + (nul ? " nul" : " no-nul"))) return f;
    Bytes sealed;
    if (!SealMessage(DeviceKey(0), Text(id), plain, &sealed)) return -6;
    return Hand(new Blob(sealed), ciphertext);
  }
  int32_t DecryptMessage(IBlob* ciphertext, ICharString* id, uint64_t time, IBlob** plaintext, void*) override {
    if (int32_t f = Enter("DecryptMessage", std::to_string(time))) return f;
    Bytes plain;
    if (!ciphertext || !OpenMessage(DeviceKey(0), Text(id), BytesOf(ciphertext->Data(), ciphertext->Size()), &plain)) {
      return -6;
    }
    return Hand(new Blob(plain), plaintext);
  }
  int32_t RenewSession(ICharString* id, uint64_t time, void*) override {
    return Enter("RenewSession", Text(id) + " " + std::to_string(time));
  }
  int32_t UpdateSession(ICharString* first, ICharString* second, IBlob* value, uint64_t time, void*) override {
    return Enter("UpdateSession", Text(first) + " " + Text(second) + " " +
                                      std::to_string(value ? value->Size() : -1) + " " + std::to_string(time));
  }
  int32_t CreateStreamEncryptor(VXE2EE::CryptoObject::StreamEncryptor** out) override {
    if (int32_t f = Enter("CreateStreamEncryptor")) return f;
    return Hand(new Encryptor(), out);
  }
  int32_t CreateStreamDecryptor(ICryptoKey* key, IBlob* parameter, VXE2EE::CryptoObject::StreamDecryptor** out) override {
    if (int32_t f = Enter("CreateStreamDecryptor")) return f;
    if (!key || !parameter || key->Size() != 32 || parameter->Size() != 16) return -5;
    return Hand(new Decryptor(BytesOf(key->Data(), key->Size()), BytesOf(parameter->Data(), parameter->Size())), out);
  }
  int32_t Unused1() override { return -1; }
  int32_t ReadKey(IBlob* id, IMutableBlob* key) override {
    if (int32_t f = Enter("ReadKey")) return f;
    for (int i = 0; i < 2; ++i) {
      if (id && key && id->Size() == 8 && memcmp(id->Data(), kKeyIds[i], 8) == 0) {
        Bytes bytes = DeviceKey(i);
        if (!key->Resize(static_cast<int32_t>(bytes.size()))) return -2;
        memcpy(key->WritableData(), bytes.data(), bytes.size());
        return 0;
      }
    }
    return -3;
  }
  int32_t GetCryptoObjectFactory(VXE2EE::CryptoObject::CryptoObjectFactory** out) override {
    if (int32_t f = Enter("GetCryptoObjectFactory")) return f;
    return Hand(new ObjectFactory(), out);
  }
  int32_t GetHelper(E2EEHelper** out) override {
    if (int32_t f = Enter("GetHelper")) return f;
    return Hand(new Helper(), out);
  }

 private:
  void DropFaces() {
    if (m_remote) Record("Release remote " + std::to_string(m_remote->Release()));
    if (m_keys) Record("Release keystore " + std::to_string(m_keys->Release()));
    if (m_cache) Record("Release session " + std::to_string(m_cache->Release()));
    m_remote = nullptr;
    m_keys = nullptr;
    m_cache = nullptr;
    SetCurrentFactory(nullptr);
  }

  IVXE2EERemoteClient* m_remote = nullptr;
  IVXE2EEKeyStore* m_keys = nullptr;
  IVXE2EESessionCacheStore* m_cache = nullptr;
};

}  // namespace

}  // namespace vxsm

extern "C" __attribute__((visibility("default"))) int32_t VXSMCreateInstance(VXE2EE::Core::IVXE2EEClient** client) {
  if (int32_t f = vxsm::Enter("VXSMCreateInstance")) return f;
  if (!client) return -1;
  *client = new vxsm::Client();
  return 0;
}

// The device's key bytes, for tests to compare with what crossed.
extern "C" __attribute__((visibility("default"))) int vxsm_test_key(int index, uint8_t* out) {
  if (index < 0 || index > 1 || !out) return -1;
  vxsm::Bytes key = vxsm::DeviceKey(index);
  memcpy(out, key.data(), key.size());
  return static_cast<int>(key.size());
}
