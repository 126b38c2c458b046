// QoS level of a live publisher (0 normal, 1 and 2 fewer frames) from the
// buffered video, the sent frame rate and the age of the last IDR frame.
#ifndef ZORVIK_RTMP_QOS_MANAGER_H_
#define ZORVIK_RTMP_QOS_MANAGER_H_

#include <cstdint>
#include <mutex>

#include "zorvik/rtmp/publisher_clock.h"
#include "zorvik/rtmp/quality.h"

namespace zorvik {

typedef EQuality_Level EQOS_LEVEL;

// Fed from the feeding, sending and pacing threads at once, so its
// members are kept under one lock.
class QoSManager {
 public:
  explicit QoSManager(IPublisherClock* clock) : m_pClock(clock) {}

  void Reset();
  void SetVBufferInfo(int64_t duration, uint32_t frames);
  void ReceivedIDR();
  void FrameSent();
  // Rate of the last closed one-second window; 0 once it is 2 s old.
  float GetLatestFPS();
  // Returns the flag set by the change 1 -> 2 and clears it.
  bool NeedDropGOP();
  // False (nothing written) while level 2 still has more than 20 ms of
  // video buffered.
  bool QueryQoSLevel(EQOS_LEVEL* level, bool* flag);

 private:
  IPublisherClock* m_pClock;
  std::mutex m_lock;
  uint32_t m_QoSLevel = 0;
  uint32_t m_uLastChange = 0;
  int64_t m_llVDataDur = 0;
  uint32_t m_uVFrames = 0;
  uint32_t m_uLastIDR = 0;
  uint32_t m_uFrames = 0;
  uint32_t m_uWindowStart = 0;
  uint32_t m_uGoodSeconds = 0;
  float m_fLatestFPS = 0;
  bool m_bNeedDropGOP = false;
};

}  // namespace zorvik

#endif  // ZORVIK_RTMP_QOS_MANAGER_H_
