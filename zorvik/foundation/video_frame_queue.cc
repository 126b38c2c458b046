#include "zorvik/foundation/video_frame_queue.h"

#include <cstring>
#include <new>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

VideoFrameQueue::VideoFrameQueue() {
  for (Slot& slot : m_slots) {
    slot.data.reset(new (std::nothrow) unsigned char[kSlotBytes]);
    if (!slot.data) break;
    ++m_uSlotCount;
  }
}

void VideoFrameQueue::ResetLocked() {
  for (Slot& slot : m_slots) {
    slot.size = 0;
    slot.pts = 0;
  }
  m_uWrite = 0;
  m_uRead = 0;
}

void VideoFrameQueue::Reset() {
  KAutoLock lock(m_lock);
  ResetLocked();
}

void VideoFrameQueue::Push(unsigned char* data, unsigned size, long long pts) {
  KAutoLock lock(m_lock);
  if (m_uSlotCount == 0) {
    dprintf("[VideoFrameQueue] Error - no space to push\n");
    return;
  }
  if (size > kSlotBytes || (size && !data)) {
    dprintf("[VideoFrameQueue] Error - frame of %u bytes refused\n", size);
    return;
  }
  if ((m_uWrite + 1) % m_uSlotCount == m_uRead) {
    dprintf("[VideoFrameQueue] Warning! in video queue is full, reset queue\n");
    ResetLocked();
  }
  Slot& slot = m_slots[m_uWrite];
  if (size) memcpy(slot.data.get(), data, size);
  slot.size = size;
  slot.pts = pts;
  m_uWrite = (m_uWrite + 1) % m_uSlotCount;
}

bool VideoFrameQueue::Take(unsigned char** data, unsigned* size, long long* pts) {
  KAutoLock lock(m_lock);
  if (m_uRead == m_uWrite || !data || !size || !pts) return false;
  const Slot& slot = m_slots[m_uRead];
  *data = slot.data.get();
  *size = slot.size;
  *pts = slot.pts;
  m_uRead = (m_uRead + 1) % m_uSlotCount;
  return true;
}

void VideoFrameQueue::Pop(unsigned char** data, unsigned* size, long long* pts) { Take(data, size, pts); }

void VideoFrameQueue::Pop(unsigned char** data, unsigned* size, unsigned* pts32) {
  if (!pts32) return;
  long long pts = 0;
  *pts32 = Take(data, size, &pts) ? static_cast<unsigned>(pts) : 0;
}

long long VideoFrameQueue::MinTimeStamp() {
  KAutoLock lock(m_lock);
  if (m_uRead == m_uWrite) return 0x7FFFFFFFFFFFFFFFLL;
  return m_slots[m_uRead].pts;
}

}  // namespace zorvik
