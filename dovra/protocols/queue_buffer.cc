#include "dovra/protocols/queue_buffer.h"

#include <cstring>
#include <new>

CQueueBuffer::CQueueBuffer(uint32_t capacity, bool* ok)
    : m_nCapacity(capacity), m_pBuffer(new (std::nothrow) unsigned char[capacity]()) {
  if (ok) *ok = m_pBuffer != nullptr;
}

CQueueBuffer::~CQueueBuffer() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pBuffer.reset();
}

uint32_t CQueueBuffer::write(const unsigned char* data, uint32_t n) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (n == 0 || !data || !m_pBuffer || m_nCapacity - m_nWriteOffset < n) return 0;
  memcpy(m_pBuffer.get() + m_nWriteOffset, data, n);
  m_nWriteOffset += n;
  m_nAvailable += n;
  m_writeSizes.push(n);
  return n;
}

uint32_t CQueueBuffer::read(unsigned char* destination, uint32_t n) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (n == 0 || !destination || !m_pBuffer || m_nAvailable < n) return 0;
  memcpy(destination, m_pBuffer.get() + m_nReadOffset, n);
  m_nReadOffset += n;
  m_nAvailable -= n;
  if (!m_writeSizes.empty()) m_writeSizes.pop();
  return n;
}

void CQueueBuffer::flush() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nReadOffset = m_nWriteOffset = m_nAvailable = 0;
  if (m_pBuffer) memset(m_pBuffer.get(), 0, m_nCapacity);
  std::queue<uint32_t>().swap(m_writeSizes);
}
