#include "aurivox/AudioUtility/ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace aurivox {

RingBuffer::RingBuffer(int capacity) {
  if (capacity <= 0) return;
  data_.reset(new (std::nothrow) uint8_t[capacity]);
  if (data_) capacity_ = capacity;
}

int RingBuffer::put_data(const uint8_t* data, int length) {
  const int before = fill_;
  if (!data || length <= 0 || capacity_ == 0) return before;
  if (length > capacity_) {
    data += length - capacity_;
    length = capacity_;
  }
  const int first = std::min(length, capacity_ - write_);
  memcpy(data_.get() + write_, data, first);
  memcpy(data_.get(), data + first, length - first);
  write_ = (write_ + length) % capacity_;
  fill_ = std::min(capacity_, fill_ + length);
  return before;
}

int RingBuffer::get_data(uint8_t* out, int length) const {
  if (!out || length <= 0) return 0;
  const int count = std::min(length, fill_);
  if (count == 0) return 0;
  // Until the ring is full the oldest byte sits at the start of the array.
  const int start = fill_ < capacity_ ? 0 : write_;
  const int first = std::min(count, capacity_ - start);
  memcpy(out, data_.get() + start, first);
  memcpy(out + first, data_.get(), count - first);
  return count;
}

void RingBuffer::clear() {
  write_ = 0;
  fill_ = 0;
}

}  // namespace aurivox
