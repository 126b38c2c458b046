#ifndef VX_UTILITY_RAW_BUFFER_H_
#define VX_UTILITY_RAW_BUFFER_H_

#include <cstdint>

namespace vx_utility {

// Owned, growable byte array that carries packets and frames between objects.
// Users read size, capacity and data directly and may set size up to
// capacity, typically right after EnsureCapacityWithHeadroom made room.
class RawBuffer {
 public:
  RawBuffer();
  // An array of exactly `length` bytes, all in use (zero-filled).
  explicit RawBuffer(uint32_t length);
  // An array of exactly `length` bytes holding a copy of `bytes`.
  RawBuffer(const uint8_t* bytes, uint32_t length);
  RawBuffer(RawBuffer&& other) noexcept;
  RawBuffer& operator=(RawBuffer&& other) noexcept;
  ~RawBuffer();

  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;

  // Grows the array to at least `n` bytes, or to 1.5 times the current
  // capacity when `headroom` is asked and that is larger. New bytes are
  // zeroed; the bytes in use are kept. Never shrinks.
  void EnsureCapacityWithHeadroom(uint32_t n, bool headroom);
  bool AppendData(const uint8_t* bytes, uint32_t n);
  bool SetData(const uint8_t* bytes, uint32_t n);

  // Data is present (or nothing is allocated) and size fits the capacity.
  bool IsConsistent() const;

  uint32_t size;
  uint32_t capacity;
  uint8_t* data;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_RAW_BUFFER_H_
