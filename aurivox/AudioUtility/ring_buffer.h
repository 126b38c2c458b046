#ifndef AURIVOX_AUDIOUTILITY_RING_BUFFER_H_
#define AURIVOX_AUDIOUTILITY_RING_BUFFER_H_

#include <cstdint>
#include <memory>

namespace aurivox {

// Bytes of fixed capacity; once full, new bytes overwrite the oldest.
class RingBuffer {
 public:
  // The array is allocated without throwing: capacity() is 0 when it failed.
  explicit RingBuffer(int capacity);

  // Returns the fill size before the call. A put longer than the capacity
  // keeps its last capacity bytes.
  int put_data(const uint8_t* data, int length);
  int get_data_size() const { return fill_; }
  // Copies min(length, fill) bytes, oldest first, and returns that count.
  int get_data(uint8_t* out, int length) const;
  void clear();

  int capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  int capacity_ = 0;
  int write_ = 0;
  int fill_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_RING_BUFFER_H_
