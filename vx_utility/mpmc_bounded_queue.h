#ifndef VX_UTILITY_MPMC_BOUNDED_QUEUE_H_
#define VX_UTILITY_MPMC_BOUNDED_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vx_utility {

// Bounded lock-free queue for any number of producers and consumers. Each
// cell carries a sequence number that tells whose turn it is: a producer may
// fill cell pos & mask when its sequence equals pos, a consumer may empty it
// when it equals pos + 1. Positions and sequences are 32-bit and compared as
// signed differences, so they wrap around 2^32 without harm.
template <typename T>
class mpmc_bounded_queue {
 public:
  // capacity is a power of two (others are rounded up; at least 2, since
  // one cell cannot tell full from empty). initial_position starts both
  // counters elsewhere than 0 (tests use it to cross the 2^32 wrap).
  explicit mpmc_bounded_queue(size_t capacity, uint32_t initial_position = 0)
      : m_buffer(new cell_t[RoundCapacity(capacity)]),
        m_buffer_mask(static_cast<uint32_t>(RoundCapacity(capacity) - 1)) {
    for (uint32_t i = 0; i <= m_buffer_mask; ++i) {
      // The one sequence congruent to i inside [initial, initial + capacity).
      m_buffer[i].sequence.store(
          initial_position + ((i - initial_position) & m_buffer_mask),
          std::memory_order_relaxed);
    }
    m_enqueue_pos.store(initial_position, std::memory_order_relaxed);
    m_dequeue_pos.store(initial_position, std::memory_order_relaxed);
  }

  mpmc_bounded_queue(const mpmc_bounded_queue&) = delete;
  mpmc_bounded_queue& operator=(const mpmc_bounded_queue&) = delete;

  // False when full; the item is moved from only on success.
  bool enqueue(T&& data) {
    uint32_t pos = 0;
    cell_t* cell = Claim(m_enqueue_pos, 0, &pos);
    if (!cell) return false;
    cell->data = std::move(data);
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // False when empty; otherwise the cell's content is moved into data.
  bool dequeue(T& data) {
    uint32_t pos = 0;
    cell_t* cell = Claim(m_dequeue_pos, 1, &pos);
    if (!cell) return false;
    data = std::move(cell->data);
    // Leave no moved-from resources behind in the cell.
    cell->data = T();
    cell->sequence.store(pos + m_buffer_mask + 1, std::memory_order_release);
    return true;
  }

  // Number of queued elements (enqueue position - dequeue position, at most
  // the capacity). Only a snapshot while other threads work on the queue.
  size_t size() const {
    const uint32_t dequeued = m_dequeue_pos.load(std::memory_order_acquire);
    const uint32_t enqueued = m_enqueue_pos.load(std::memory_order_acquire);
    const int32_t count = static_cast<int32_t>(enqueued - dequeued);
    if (count <= 0) return 0;
    return count > static_cast<int32_t>(capacity())
               ? capacity()
               : static_cast<size_t>(count);
  }

  bool empty() const { return size() == 0; }

  size_t capacity() const { return static_cast<size_t>(m_buffer_mask) + 1; }

 private:
  static size_t RoundCapacity(size_t requested) {
    size_t capacity = 2;
    while (capacity < requested && capacity < (size_t{1} << 31)) capacity <<= 1;
    return capacity;
  }

  struct cell_t {
    std::atomic<uint32_t> sequence;
    T data;
  };

  // Takes the next position of `counter` (the enqueue or the dequeue side)
  // once its cell's sequence reads that position + `ready` (0: empty, a
  // producer's turn; 1: filled, a consumer's turn) and returns the cell,
  // with the position taken in *pos. Null when that turn has not come yet:
  // the queue is full for producers, empty for consumers.
  cell_t* Claim(std::atomic<uint32_t>& counter, uint32_t ready,
                uint32_t* pos) {
    uint32_t current = counter.load(std::memory_order_relaxed);
    for (;;) {
      cell_t* cell = &m_buffer[current & m_buffer_mask];
      const uint32_t seq = cell->sequence.load(std::memory_order_acquire);
      const int32_t dif = static_cast<int32_t>(seq - (current + ready));
      if (dif == 0) {
        if (counter.compare_exchange_weak(current, current + 1,
                                          std::memory_order_relaxed)) {
          *pos = current;
          return cell;
        }
      } else if (dif < 0) {
        return nullptr;
      } else {
        current = counter.load(std::memory_order_relaxed);
      }
    }
  }

  static constexpr size_t kCacheLineSize = 64;
  using cacheline_pad_t = char[kCacheLineSize];

  cacheline_pad_t m_pad0;
  const std::unique_ptr<cell_t[]> m_buffer;
  const uint32_t m_buffer_mask;
  cacheline_pad_t m_pad1;
  std::atomic<uint32_t> m_enqueue_pos;
  cacheline_pad_t m_pad2;
  std::atomic<uint32_t> m_dequeue_pos;
  cacheline_pad_t m_pad3;
};

}  // namespace vx_utility

#endif  // VX_UTILITY_MPMC_BOUNDED_QUEUE_H_
