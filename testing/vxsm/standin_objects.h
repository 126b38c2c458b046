// Reference-counted value objects of the stand-in library, each counted
// while it lives so tests can see that nothing leaks.
#ifndef TESTING_VXSM_STANDIN_OBJECTS_H_
#define TESTING_VXSM_STANDIN_OBJECTS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "modules/PySealClient/vxsm_interfaces.h"

namespace vxsm {

std::atomic<int>& LiveObjects();

using Bytes = std::string;

template <typename Interface>
class RefCounted : public Interface {
 public:
  RefCounted() { LiveObjects().fetch_add(1); }
  ~RefCounted() override { LiveObjects().fetch_sub(1); }
  int32_t AddRef() const override { return m_refs.fetch_add(1) + 1; }
  int32_t Release() const override {
    int32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  int32_t QueryInterface(unsigned int, void**) override { return -1; }

 private:
  mutable std::atomic<int32_t> m_refs{1};
};

class CharString : public RefCounted<VXE2EE::BaseObject::ICharString> {
 public:
  explicit CharString(std::string text) : m_text(std::move(text)) {}
  const char* Text() const override { return m_text.c_str(); }

 private:
  std::string m_text;
};

template <typename Interface>
class BytesObject : public RefCounted<Interface> {
 public:
  explicit BytesObject(Bytes bytes) : m_bytes(std::move(bytes)) {}
  const uint8_t* Data() const override { return reinterpret_cast<const uint8_t*>(m_bytes.data()); }
  int32_t Size() const override { return static_cast<int32_t>(m_bytes.size()); }
  const Bytes& bytes() const { return m_bytes; }

 protected:
  Bytes m_bytes;
};

using Blob = BytesObject<VXE2EE::BaseObject::IBlob>;
using CryptoKey = BytesObject<VXE2EE::CryptoObject::ICryptoKey>;

class MutableBlob : public BytesObject<VXE2EE::BaseObject::IMutableBlob> {
 public:
  explicit MutableBlob(Bytes bytes) : BytesObject(std::move(bytes)) {}
  bool Resize(int32_t size) override {
    if (size < 0) return false;
    m_bytes.resize(static_cast<size_t>(size));
    return true;
  }
  int32_t Unused1() override { return -1; }
  uint8_t* WritableData() override { return reinterpret_cast<uint8_t*>(&m_bytes[0]); }
};

inline Bytes BytesOf(const uint8_t* data, int32_t length) {
  return data && length > 0 ? Bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : Bytes();
}

// Stores a new object through |out|; -1 for a missing out-pointer.
template <typename Interface, typename Object>
int32_t Hand(Object* object, Interface** out) {
  if (!out) {
    object->Release();
    return -1;
  }
  *out = object;
  return 0;
}

}  // namespace vxsm

#endif  // TESTING_VXSM_STANDIN_OBJECTS_H_
