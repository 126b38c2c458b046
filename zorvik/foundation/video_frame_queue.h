// Three 1 MiB slots of copied frames, holding at most two: the encoding
// hub's queue per encoded video stream.
#ifndef ZORVIK_FOUNDATION_VIDEO_FRAME_QUEUE_H_
#define ZORVIK_FOUNDATION_VIDEO_FRAME_QUEUE_H_

#include <cstdint>
#include <memory>

#include "modules/gfxsupport/kcritsec.h"

namespace zorvik {

class VideoFrameQueue {
 public:
  static constexpr uint32_t kSlotBytes = 1048576;
  static constexpr uint32_t kSlots = 3;

  VideoFrameQueue();
  void Reset();
  // A full queue is emptied first (with a warning); a frame above 1 MiB is
  // refused with a log line.
  void Push(unsigned char* data, unsigned size, long long pts);
  // The oldest frame stays in its slot until a later push reuses it.
  void Pop(unsigned char** data, unsigned* size, long long* pts);
  void Pop(unsigned char** data, unsigned* size, unsigned* pts32);
  long long MinTimeStamp();

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> data;
    uint32_t size = 0;
    int64_t pts = 0;
  };
  void ResetLocked();
  bool Take(unsigned char** data, unsigned* size, long long* pts);

  KCritSec m_lock;
  Slot m_slots[kSlots];
  uint32_t m_uWrite = 0;
  uint32_t m_uRead = 0;
  uint32_t m_uSlotCount = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_VIDEO_FRAME_QUEUE_H_
