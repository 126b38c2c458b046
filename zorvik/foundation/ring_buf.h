// Byte ring for one writer thread and one reader thread: a plain byte
// stream (LockWrite/StoreData/UnlockWrite, ReadOut or LockRead/UnlockRead)
// or whole records that never split at the ring's end (WriteNoSplit,
// ReadNoSplit).
#ifndef ZORVIK_FOUNDATION_RING_BUF_H_
#define ZORVIK_FOUNDATION_RING_BUF_H_

#include <atomic>
#include <cstdint>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

class CRingBuf {
 public:
  explicit CRingBuf(unsigned size);
  ~CRingBuf();
  CRingBuf(const CRingBuf&) = delete;
  CRingBuf& operator=(const CRingBuf&) = delete;

  void Reset();
  uint32_t GetBufferFullness();
  bool ExtendBufferSize(int n);
  // n when more than n bytes are free, with the write position in *p.
  uint32_t LockWrite(unsigned n, unsigned char** p);
  unsigned char* StoreData(const unsigned char* bytes, unsigned n);
  uint32_t UnlockWrite(unsigned n);
  // Up to n stored bytes that lie contiguously from the read position.
  uint32_t LockRead(unsigned n, unsigned char** p);
  uint32_t ReadOut(unsigned char* destination, unsigned n);
  uint32_t UnlockRead(unsigned n);
  bool WriteNoSplit(const unsigned char* bytes, unsigned n);
  unsigned char* ReadNoSplit(unsigned n);

  uint32_t GetReadPos();
  uint32_t GetWritePos();
  uint32_t GetSize();

 private:
  uint32_t FullnessLocked() const;

  KCritSec m_lock;
  unsigned char* m_pData = nullptr;
  // Each side copies outside the lock from the other side's position.
  std::atomic<uint32_t> m_uReadPos{0};
  std::atomic<uint32_t> m_uWritePos{0};
  uint32_t m_uSize = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_RING_BUF_H_
