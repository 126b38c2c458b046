// The module's answer to the library's requests for keys, session data and
// server round trips: every request on any of its faces becomes one call of
// the application's Python callable.
#ifndef MODULES_PYSEALCLIENT_CALLBACK_FACTORY_H_
#define MODULES_PYSEALCLIENT_CALLBACK_FACTORY_H_

#include <atomic>
#include <cstdint>

#include "modules/PySealClient/vxsm_interfaces.h"
#include "modules/common/py_callback.h"

namespace VXE2EE {
namespace Core {
namespace Impl {

class VXE2EECallbackFactory : public PyCallback,
                              public IVXE2EECallbackFactory,
                              public IVXE2EERemoteClient,
                              public IVXE2EEKeyStore,
                              public IVXE2EESessionCacheStore {
 public:
  // Stores the factory's IVXE2EECallbackFactory face, holding one reference
  // the caller owns, through |out|. |client| must outlive the factory's use.
  static bool CreateInstance(IVXE2EEClient* client, IVXE2EECallbackFactory** out);

  VXE2EECallbackFactory(IVXE2EEClient* client, int32_t* result);
  ~VXE2EECallbackFactory() override;

  int32_t GetRemoteClient(IVXE2EERemoteClient** out) override;
  int32_t GetKeyStore(IVXE2EEKeyStore** out) override;
  int32_t GetSessionCacheStore(IVXE2EESessionCacheStore** out) override;

  int32_t Register(BaseObject::ICharString* name, CryptoObject::ICryptoKey* key) override;
  int32_t QueryDeviceInfoList(BaseObject::ICharString* name, IVXE2EEDeviceInfoList* list) override;
  int32_t UpdateSessionInfo(BaseObject::ICharString* first, BaseObject::ICharString* second,
                            BaseObject::IBlob* value, uint64_t* time) override;
  int32_t QuerySessionInfo(BaseObject::ICharString* name, BaseObject::IMutableBlob* value,
                           uint64_t* time) override;

  int32_t SetKey(BaseObject::ICharString* name, BaseObject::IBlob* value) override;
  int32_t GetKey(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) override;

  int32_t SetSessionKey(BaseObject::ICharString* name, BaseObject::IBlob* value) override;
  int32_t GetSessionKey(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) override;
  int32_t RemoveSessionKey(BaseObject::ICharString* name) override;
  int32_t SetGroupChatInfo(BaseObject::ICharString* name, BaseObject::IBlob* value) override;
  int32_t GetGroupChatInfo(BaseObject::ICharString* name, BaseObject::IMutableBlob* value) override;
  int32_t RemoveGroupChatInfo(BaseObject::ICharString* name) override;

  int32_t AddRef() const override;
  int32_t Release() const override;
  int32_t QueryInterface(unsigned int reference, void** object) override;

 private:
  // A stored value: ("ss", operation, name) answered with a byte string.
  int32_t QueryValue(const char* operation, BaseObject::ICharString* name, BaseObject::IMutableBlob* value);
  // A notification whose answer is not used.
  int32_t Notify(const char* format, const char* operation, BaseObject::ICharString* name,
                 BaseObject::IBlob* value);
  // Adds one device of a device-list answer; false stops the query with |result|.
  bool AddDevice(IVXE2EEDeviceInfoList* list, const char* id, const char* public_key, int32_t* result);

  IVXE2EEClient* m_client = nullptr;
  mutable std::atomic<int32_t> m_refCount{0};
};

}  // namespace Impl
}  // namespace Core
}  // namespace VXE2EE

#endif  // MODULES_PYSEALCLIENT_CALLBACK_FACTORY_H_
