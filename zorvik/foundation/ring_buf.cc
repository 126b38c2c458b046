#include "zorvik/foundation/ring_buf.h"

#include <cstring>
#include <new>

namespace zorvik {

CRingBuf::CRingBuf(unsigned size) {
  m_pData = size ? new (std::nothrow) unsigned char[size] : nullptr;
  m_uSize = m_pData ? size : 0;
}

CRingBuf::~CRingBuf() { delete[] m_pData; }

void CRingBuf::Reset() {
  KAutoLock lock(m_lock);
  m_uReadPos.store(0);
  m_uWritePos.store(0);
}

uint32_t CRingBuf::FullnessLocked() const {
  if (m_uSize == 0) return 0;
  return (m_uWritePos.load() + m_uSize - m_uReadPos.load()) % m_uSize;
}

uint32_t CRingBuf::GetBufferFullness() {
  KAutoLock lock(m_lock);
  return FullnessLocked();
}

uint32_t CRingBuf::GetReadPos() { return m_uReadPos.load(); }
uint32_t CRingBuf::GetWritePos() { return m_uWritePos.load(); }
uint32_t CRingBuf::GetSize() { return m_uSize; }

bool CRingBuf::ExtendBufferSize(int n) {
  if (n <= 0) return false;
  KAutoLock lock(m_lock);
  const uint64_t newSize = static_cast<uint64_t>(m_uSize) + static_cast<uint64_t>(n);
  if (newSize > 0xFFFFFFFFu) return false;
  unsigned char* data = new (std::nothrow) unsigned char[newSize];
  if (!data) return false;
  // The stored bytes move to the start of the new storage, in order.
  const uint32_t stored = FullnessLocked();
  const uint32_t read = m_uReadPos.load();
  for (uint32_t i = 0; i < stored; ++i) data[i] = m_pData[(read + i) % m_uSize];
  delete[] m_pData;
  m_pData = data;
  m_uSize = static_cast<uint32_t>(newSize);
  m_uReadPos.store(0);
  m_uWritePos.store(stored);
  return true;
}

uint32_t CRingBuf::LockWrite(unsigned n, unsigned char** p) {
  KAutoLock lock(m_lock);
  if (m_pData && m_uSize - FullnessLocked() > n) {
    if (p) *p = m_pData + m_uWritePos.load();
    return n;
  }
  if (p) *p = nullptr;
  return 0;
}

unsigned char* CRingBuf::StoreData(const unsigned char* bytes, unsigned n) {
  if (!m_pData || n > m_uSize) return nullptr;
  const uint32_t write = m_uWritePos.load();
  const uint32_t first = n < m_uSize - write ? n : m_uSize - write;
  memcpy(m_pData + write, bytes, first);
  memcpy(m_pData, bytes + first, n - first);
  return m_pData + write;
}

uint32_t CRingBuf::UnlockWrite(unsigned n) {
  KAutoLock lock(m_lock);
  if (m_uSize) m_uWritePos.store(static_cast<uint32_t>((static_cast<uint64_t>(m_uWritePos.load()) + n) % m_uSize));
  return n;
}

uint32_t CRingBuf::LockRead(unsigned n, unsigned char** p) {
  KAutoLock lock(m_lock);
  const uint32_t read = m_uReadPos.load();
  const uint32_t write = m_uWritePos.load();
  if (!m_pData || read == write) {
    if (p) *p = nullptr;
    return 0;
  }
  const uint32_t contiguous = write > read ? write - read : m_uSize - read;
  if (p) *p = m_pData + read;
  return n < contiguous ? n : contiguous;
}

uint32_t CRingBuf::ReadOut(unsigned char* destination, unsigned n) {
  if (!m_pData || n > m_uSize) return 0;
  const uint32_t read = m_uReadPos.load();
  const uint32_t first = n < m_uSize - read ? n : m_uSize - read;
  memcpy(destination, m_pData + read, first);
  memcpy(destination + first, m_pData, n - first);
  return n;
}

uint32_t CRingBuf::UnlockRead(unsigned n) {
  KAutoLock lock(m_lock);
  if (m_uSize) m_uReadPos.store(static_cast<uint32_t>((static_cast<uint64_t>(m_uReadPos.load()) + n) % m_uSize));
  return n;
}

bool CRingBuf::WriteNoSplit(const unsigned char* bytes, unsigned n) {
  KAutoLock lock(m_lock);
  if (!m_pData || m_uSize - FullnessLocked() <= n) return false;
  if (m_uReadPos.load() == m_uWritePos.load()) {
    m_uReadPos.store(0);
    m_uWritePos.store(0);
  }
  uint32_t write = m_uWritePos.load();
  if (static_cast<uint64_t>(write) + n >= m_uSize) {
    if (m_uReadPos.load() <= n) return false;
    write = 0;
  }
  memcpy(m_pData + write, bytes, n);
  m_uWritePos.store(write + n);
  return true;
}

unsigned char* CRingBuf::ReadNoSplit(unsigned n) {
  KAutoLock lock(m_lock);
  // An empty ring holds no record: moving its read position would make
  // stale bytes look stored.
  if (!m_pData || m_uReadPos.load() == m_uWritePos.load()) return nullptr;
  if (static_cast<uint64_t>(m_uReadPos.load()) + n >= m_uSize) m_uReadPos.store(0);
  if (FullnessLocked() < n) return nullptr;
  return m_pData + m_uReadPos.load();
}

}  // namespace zorvik
