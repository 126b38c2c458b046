// First-in first-out store of encoded frames with their times: a small
// circular queue of frame records beside a byte ring that keeps every frame
// contiguous. One producer adds at the tail, one consumer peeks and removes
// at the head.
#ifndef ZORVIK_RTMP_FRAME_BUF_H_
#define ZORVIK_RTMP_FRAME_BUF_H_

#include <cstdint>
#include <memory>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

class CRingBuf;

struct SFrameInfo {
  uint32_t uSize;
  int64_t llPTS;  // 100-ns units
};

class CFrameInfoQueue {
 public:
  explicit CFrameInfoQueue(uint32_t capacity);
  ~CFrameInfoQueue();
  CFrameInfoQueue(const CFrameInfoQueue&) = delete;
  CFrameInfoQueue& operator=(const CFrameInfoQueue&) = delete;

  // False when the records could not be allocated.
  bool IsValid() const { return m_pRecords != nullptr; }
  // A full queue or a null record is ignored (false).
  bool EnqueueFrame(const SFrameInfo* info);
  bool PeekFrontFrame(SFrameInfo* info);
  // -1 when fewer than two records are queued.
  int64_t Peek2ndFramePTS();
  bool DequeueFrontFrame(SFrameInfo* info);
  // Newest minus oldest time; 100000 (10 ms) for one record, 0 for none.
  int64_t GetDataDuration();
  void Reset();
  uint32_t GetCount();
  uint32_t GetCapacity() const { return m_uCapacity; }
  bool IsFull();

 private:
  std::unique_ptr<SFrameInfo[]> m_pRecords;
  uint32_t m_uCapacity = 0;
  uint32_t m_uCount = 0;
  KCritSec m_lock;
  uint32_t m_uWriteIndex = 0;
  uint32_t m_uReadIndex = 0;
};

class CFrameBuf {
 public:
  CFrameBuf();
  ~CFrameBuf();
  CFrameBuf(const CFrameBuf&) = delete;
  CFrameBuf& operator=(const CFrameBuf&) = delete;

  // A queue of fps * seconds records and a ring of kbps * seconds * 192
  // bytes, replacing what was there; false (and no parts) when either
  // cannot be made.
  bool Init(uint32_t framesPerSecond, uint32_t kbps, uint32_t seconds);
  // False without parts, for an empty frame, a full queue or a full ring.
  bool AddFrame(const uint8_t* bytes, uint32_t size, int64_t time);
  // The oldest frame as one block; false (outputs untouched) when there is
  // none or a pointer is null.
  bool PeekFrontFrame(uint8_t** bytes, uint32_t* size, int64_t* time);
  void RemoveFrontFrame();
  void Reset();
  bool ExtendBufSize(int bytes);
  uint32_t GetFrameCount();
  int64_t GetDataDuration();
  uint32_t GetRecordCapacity() const;
  uint32_t GetRingSize() const;
  // Bytes held in the ring; 0 without one.
  uint32_t GetRingFullness();
  // Time of the frame behind the front one, -1 when fewer than two.
  int64_t Peek2ndFramePTS();

 private:
  std::unique_ptr<CFrameInfoQueue> m_pQueue;
  std::unique_ptr<CRingBuf> m_pRing;
};

}  // namespace zorvik

#endif  // ZORVIK_RTMP_FRAME_BUF_H_
