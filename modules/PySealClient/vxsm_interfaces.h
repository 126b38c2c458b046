// Object interfaces of the outside end-to-end library and of the callback
// faces the module hands it. Both sides call through these virtual tables by
// slot, so the order of every declaration here is binding: each object
// begins with the reference-counting head (two destructor entries, AddRef,
// Release, QueryInterface); "Unused" slots are operations the module never
// calls but which hold their place.
#ifndef MODULES_PYSEALCLIENT_VXSM_INTERFACES_H_
#define MODULES_PYSEALCLIENT_VXSM_INTERFACES_H_

#include <cstdint>

namespace VXE2EE {
namespace BaseObject {

class IRefCountedObject {
 public:
  virtual ~IRefCountedObject() = default;
  virtual int32_t AddRef() const = 0;
  virtual int32_t Release() const = 0;
  virtual int32_t QueryInterface(unsigned int reference, void** object) = 0;
};

class ICharString : public IRefCountedObject {
 public:
  virtual const char* Text() const = 0;
};

class IBlob : public IRefCountedObject {
 public:
  virtual const uint8_t* Data() const = 0;
  virtual int32_t Size() const = 0;
};

class IMutableBlob : public IRefCountedObject {
 public:
  virtual const uint8_t* Data() const = 0;
  virtual int32_t Size() const = 0;
  virtual bool Resize(int32_t size) = 0;
  virtual int32_t Unused1() = 0;
  virtual uint8_t* WritableData() = 0;
};

}  // namespace BaseObject

namespace CryptoObject {

class ICryptoKey : public BaseObject::IRefCountedObject {
 public:
  virtual const uint8_t* Data() const = 0;
  virtual int32_t Size() const = 0;
};

class CryptoObjectFactory : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t CreateString(const char* text, BaseObject::ICharString** out) = 0;
  virtual int32_t Unused1() = 0;
  virtual int32_t CreateBlob(const uint8_t* data, int32_t length, BaseObject::IBlob** out) = 0;
  virtual int32_t CreateMutableBlob(int32_t size, BaseObject::IMutableBlob** out) = 0;
  virtual int32_t CreateKey(int32_t kind, const uint8_t* data, int32_t length, ICryptoKey** out) = 0;
  virtual int32_t CreateStreamParameter(const uint8_t* data, int32_t length, BaseObject::IBlob** out) = 0;
};

class StreamEncryptor : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t Update(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) = 0;
  virtual int32_t Final(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written,
                        BaseObject::IBlob** first, BaseObject::IBlob** second) = 0;
};

class StreamDecryptor : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t Update(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) = 0;
  virtual int32_t Final(const uint8_t* input, int32_t length, uint8_t* output, int32_t* written) = 0;
};

}  // namespace CryptoObject

namespace Core {

class E2EEHelper : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t Base64Encode(const uint8_t* data, int32_t length, BaseObject::ICharString** out) = 0;
  virtual int32_t Base64Decode(const char* text, BaseObject::IBlob** out) = 0;
};

class DeviceInfo : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t SetDeviceId(BaseObject::ICharString* id) = 0;
  virtual int32_t Unused1() = 0;
  virtual int32_t SetPublicKey(CryptoObject::ICryptoKey* key) = 0;
};

class IVXE2EEDeviceInfoList : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t NewEntry(DeviceInfo** out) = 0;
  virtual int32_t AddEntry(DeviceInfo* entry) = 0;
};

class IVXE2EERemoteClient : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t Register(BaseObject::ICharString* name, CryptoObject::ICryptoKey* key) = 0;
  virtual int32_t QueryDeviceInfoList(BaseObject::ICharString* name, IVXE2EEDeviceInfoList* list) = 0;
  virtual int32_t UpdateSessionInfo(BaseObject::ICharString* first, BaseObject::ICharString* second,
                                    BaseObject::IBlob* value, uint64_t* time) = 0;
  virtual int32_t QuerySessionInfo(BaseObject::ICharString* name, BaseObject::IMutableBlob* value,
                                   uint64_t* time) = 0;
};

class IVXE2EEKeyStore : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t SetKey(BaseObject::ICharString* name, BaseObject::IBlob* value) = 0;
  virtual int32_t GetKey(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) = 0;
};

class IVXE2EESessionCacheStore : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t SetSessionKey(BaseObject::ICharString* name, BaseObject::IBlob* value) = 0;
  virtual int32_t GetSessionKey(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) = 0;
  virtual int32_t RemoveSessionKey(BaseObject::ICharString* name) = 0;
  virtual int32_t SetGroupChatInfo(BaseObject::ICharString* name, BaseObject::IBlob* value) = 0;
  virtual int32_t GetGroupChatInfo(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) = 0;
  virtual int32_t RemoveGroupChatInfo(BaseObject::ICharString* name) = 0;
};

class IVXE2EECallbackFactory : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t GetRemoteClient(IVXE2EERemoteClient** out) = 0;
  virtual int32_t GetKeyStore(IVXE2EEKeyStore** out) = 0;
  virtual int32_t GetSessionCacheStore(IVXE2EESessionCacheStore** out) = 0;
};

class IVXE2EEClient : public BaseObject::IRefCountedObject {
 public:
  virtual int32_t SetCallbackFactory(IVXE2EECallbackFactory* factory) = 0;
  virtual int32_t Initialize(BaseObject::ICharString* config, void* reserved1, void* reserved2) = 0;
  virtual int32_t Shutdown() = 0;
  virtual int32_t EncryptMessage(BaseObject::IBlob* plaintext, BaseObject::ICharString* id,
                                 BaseObject::IBlob** ciphertext, void* reserved) = 0;
  virtual int32_t DecryptMessage(BaseObject::IBlob* ciphertext, BaseObject::ICharString* id, uint64_t time,
                                 BaseObject::IBlob** plaintext, void* reserved) = 0;
  virtual int32_t RenewSession(BaseObject::ICharString* id, uint64_t time, void* reserved) = 0;
  virtual int32_t UpdateSession(BaseObject::ICharString* first, BaseObject::ICharString* second,
                                BaseObject::IBlob* value, uint64_t time, void* reserved) = 0;
  virtual int32_t CreateStreamEncryptor(CryptoObject::StreamEncryptor** out) = 0;
  virtual int32_t CreateStreamDecryptor(CryptoObject::ICryptoKey* key, BaseObject::IBlob* parameter,
                                        CryptoObject::StreamDecryptor** out) = 0;
  virtual int32_t Unused1() = 0;
  virtual int32_t ReadKey(BaseObject::IBlob* id, BaseObject::IMutableBlob* key) = 0;
  virtual int32_t GetCryptoObjectFactory(CryptoObject::CryptoObjectFactory** out) = 0;
  virtual int32_t GetHelper(E2EEHelper** out) = 0;
};

}  // namespace Core
}  // namespace VXE2EE

// The library's one entry: creates a client and stores it through |client|.
extern "C" typedef int32_t (*VXSMCreateInstanceFunc)(VXE2EE::Core::IVXE2EEClient** client);

namespace VXE2EE {

// Holds one reference to a library object and releases it when it goes, so
// every path out of an operation releases what it made.
template <typename T>
class LibRef {
 public:
  LibRef() = default;
  ~LibRef() { reset(); }
  LibRef(const LibRef&) = delete;
  LibRef& operator=(const LibRef&) = delete;

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  // Out-pointer for a library call; drops what was held.
  T** out() {
    reset();
    return &m_ptr;
  }
  void reset() {
    if (m_ptr) m_ptr->Release();
    m_ptr = nullptr;
  }

 private:
  T* m_ptr = nullptr;
};

}  // namespace VXE2EE

#endif  // MODULES_PYSEALCLIENT_VXSM_INTERFACES_H_
