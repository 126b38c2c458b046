// CQueueBuffer: a fixed-capacity byte buffer filled from the front and read
// in order; it never wraps, so once full it takes nothing until flush.
#ifndef DOVRA_PROTOCOLS_QUEUE_BUFFER_H_
#define DOVRA_PROTOCOLS_QUEUE_BUFFER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>

class CQueueBuffer {
 public:
  // *ok tells whether the buffer could be allocated.
  CQueueBuffer(uint32_t capacity, bool* ok);
  ~CQueueBuffer();

  CQueueBuffer(const CQueueBuffer&) = delete;
  CQueueBuffer& operator=(const CQueueBuffer&) = delete;

  // n, or 0 when nothing was written (no room after the write offset).
  uint32_t write(const unsigned char* data, uint32_t n);
  // n, or 0 when fewer than n bytes are available.
  uint32_t read(unsigned char* destination, uint32_t n);
  void flush();

 private:
  uint32_t m_nReadOffset = 0;
  uint32_t m_nWriteOffset = 0;
  uint32_t m_nAvailable = 0;
  const uint32_t m_nCapacity;
  std::unique_ptr<unsigned char[]> m_pBuffer;
  std::mutex m_lock;
  std::queue<uint32_t> m_writeSizes;
};

#endif  // DOVRA_PROTOCOLS_QUEUE_BUFFER_H_
