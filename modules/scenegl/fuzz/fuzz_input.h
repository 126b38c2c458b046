// What the renderer's fuzz targets share: the input read as bytes, ints and
// small coordinates, and the release of an "IInterpolator" capsule.
#ifndef MODULES_SCENEGL_FUZZ_FUZZ_INPUT_H_
#define MODULES_SCENEGL_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "modules/common/py_compat.h"
#include "vesk/interpolator/interpolator.h"

namespace scenegl_fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  float Small() { return static_cast<float>(static_cast<int8_t>(Byte())) * 4.0f; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

inline void ReleaseCapsule(PyObject* capsule) {
  static_cast<IInterpolator*>(PyCapsule_GetPointer(capsule, "IInterpolator"))->Release();
}

}  // namespace scenegl_fuzz

#endif  // MODULES_SCENEGL_FUZZ_FUZZ_INPUT_H_
