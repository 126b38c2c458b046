/*
 * Implements a byte array whose allocations never throw: a failure is logged and leaves the buffer
 * empty or as it was. SetData rewinds size and hands over to AppendData, which makes room through
 * EnsureCapacityWithHeadroom and then copies. Since size, capacity and data are open to users,
 * both check IsConsistent before they write.
 */
#include "vx_utility/raw_buffer.h"

#include <cstring>
#include <new>

#include "vx_utility/library_logging.h"

namespace vx_utility {

RawBuffer::RawBuffer() : size(0), capacity(0), data(nullptr) {}

RawBuffer::RawBuffer(uint32_t length) : size(0), capacity(0), data(nullptr) {
  // Zero length keeps data null with capacity 0, a state IsConsistent accepts.
  if (length == 0) return;
  data = new (std::nothrow) uint8_t[length]();
  if (!data) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %u bytes", length);
    return;
  }
  // Set only once the array exists, so a failed allocation leaves an empty, consistent buffer.
  size = capacity = length;
}

RawBuffer::RawBuffer(const uint8_t* bytes, uint32_t length) : RawBuffer() {
  if (length == 0) return;
  if (!bytes) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return;
  }
  data = new (std::nothrow) uint8_t[length];
  if (!data) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %u bytes", length);
    return;
  }
  memcpy(data, bytes, length);
  size = capacity = length;
}

RawBuffer::RawBuffer(RawBuffer&& other) noexcept
    : size(other.size), capacity(other.capacity), data(other.data) {
  // The source must let go of the array, or both destructors would delete it.
  other.size = other.capacity = 0;
  other.data = nullptr;
  if (!IsConsistent()) VX_UTILITY_LOG(LS_ERROR) << "it is not IsConsistent";
}

RawBuffer& RawBuffer::operator=(RawBuffer&& other) noexcept {
  // A self-move would otherwise delete the array and then adopt the dangling pointer.
  if (this == &other) return *this;
  if (!IsConsistent()) VX_UTILITY_LOG(LS_ERROR) << "it is not IsConsistent";
  if (!other.IsConsistent()) VX_UTILITY_LOG(LS_ERROR) << "buf is not IsConsistent";
  delete[] data;
  size = other.size;
  capacity = other.capacity;
  data = other.data;
  other.size = other.capacity = 0;
  other.data = nullptr;
  return *this;
}

RawBuffer::~RawBuffer() { delete[] data; }

bool RawBuffer::IsConsistent() const {
  return (data != nullptr || capacity == 0) && capacity >= size;
}

void RawBuffer::EnsureCapacityWithHeadroom(uint32_t n, bool headroom) {
  if (!IsConsistent()) VX_UTILITY_LOG(LS_ERROR) << "it is not IsConsistent";
  if (capacity >= n) return;

  uint64_t new_capacity = n;
  if (headroom) {
    // Summed in 64 bits, as 1.5 times a large capacity can pass UINT32_MAX. With capacity 100, n =
    // 101 grows to 150 and n = 200 to 200.
    const uint64_t grown = static_cast<uint64_t>(capacity) + capacity / 2;
    if (grown > new_capacity) new_capacity = grown;
    if (new_capacity > UINT32_MAX) new_capacity = UINT32_MAX;
  }
  uint8_t* grown_data =
      new (std::nothrow) uint8_t[static_cast<size_t>(new_capacity)]();
  if (!grown_data) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %llu bytes",
            static_cast<unsigned long long>(new_capacity));
    return;
  }
  // An inconsistent buffer may claim more bytes than its array holds: copy
  // only what is really there.
  uint32_t keep = size < capacity ? size : capacity;
  if (!data) keep = 0;
  if (keep > 0) memcpy(grown_data, data, keep);
  delete[] data;
  data = grown_data;
  capacity = static_cast<uint32_t>(new_capacity);
  if (!IsConsistent()) VX_UTILITY_LOG(LS_ERROR) << "it is not IsConsistent";
}

bool RawBuffer::AppendData(const uint8_t* bytes, uint32_t n) {
  if (!IsConsistent()) {
    VX_UTILITY_LOG(LS_ERROR) << "!IsConsistent";
    return false;
  }
  if (n == 0) return true;
  if (!bytes) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  // Written as a subtraction because size + n could itself wrap.
  if (n > UINT32_MAX - size) {
    VX_UTILITY_LOGF(LS_ERROR, "size %u + %u exceeds the largest buffer", size, n);
    return false;
  }
  const uint32_t new_size = size + n;
  // The source may lie inside this buffer's own array, which growing frees.
  const bool from_self = data && bytes >= data && bytes < data + capacity;
  // An offset stays meaningful after the array moves; the pointer would not.
  const size_t self_offset = from_self ? static_cast<size_t>(bytes - data) : 0;
  EnsureCapacityWithHeadroom(new_size, true);
  // Growing returns no status, so the capacity tells whether it worked; on failure the old bytes
  // and size are intact.
  if (capacity < new_size) {
    VX_UTILITY_LOG(LS_ERROR) << "failed in EnsureCapacityWithHeadroom";
    return false;
  }
  if (from_self) bytes = data + self_offset;
  // A source inside this array may overlap the destination, which memcpy does not allow.
  memmove(data + size, bytes, n);
  size = new_size;
  if (!IsConsistent()) {
    VX_UTILITY_LOG(LS_ERROR) << "!IsConsistent";
    return false;
  }
  return true;
}

bool RawBuffer::SetData(const uint8_t* bytes, uint32_t n) {
  if (!IsConsistent()) {
    VX_UTILITY_LOG(LS_ERROR) << "!IsConsistent";
    return false;
  }
  // The array is kept for reuse. If the append then fails, the buffer stays empty.
  size = 0;
  return AppendData(bytes, n);
}

}  // namespace vx_utility
