// Frame pacing of the kernel's sources: a grid of frame slots, presentation
// times on that grid, and fewer frames while the publisher is congested.
#ifndef ZORVIK_FOUNDATION_TIME_REGULATOR_H_
#define ZORVIK_FOUNDATION_TIME_REGULATOR_H_

#include <atomic>
#include <cstdint>

#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/rtmp/quality.h"

namespace zorvik {

class CTimeRegulator {
 public:
  explicit CTimeRegulator(long long frameDuration);
  // The same on another clock (not owned).
  CTimeRegulator(long long frameDuration, IPacingClock* clock);

  void Reset();
  // A new frame duration from any thread, the one inside RegulateTime
  // included: the next RegulateTime starts a fresh grid on it, as a new
  // regulator would. The wait under way keeps the duration it began with.
  void RequestFrameDuration(long long frameDuration) { m_llPendingDuration = frameDuration; }
  void SetQualityMonitor(IQuality* monitor) { m_pQuality = monitor; }
  // Waits for the next slot; true for the first frame and whenever a frame
  // duration has passed since the last delivered slot.
  bool RegulateTime(long long* pts, bool* deliver, bool* forceKeyFrame);
  long long UpdateGoodTime();
  long long CalcCapturePTS(long long captureTime);

 private:
  IPacingClock* m_pClock;
  int64_t m_llSlot = 0;
  int64_t m_llLastGoodSlot = 0;
  int64_t m_llDuration;
  int64_t m_llFirstCapture = 0;
  int64_t m_llLastPTS = 0;
  IQuality* m_pQuality = nullptr;
  int64_t m_llLastQoSPass = 0;
  std::atomic<int64_t> m_llPendingDuration{0};
};

// Frame-rate meter on the millisecond clock.
class CCalculateFPS {
 public:
  explicit CCalculateFPS(unsigned periodMs) : m_uPeriod(periodMs) {}
  void Reset();
  void AddAFrame();
  float GetFPS();

 private:
  uint32_t m_uPeriod;
  uint32_t m_uLastTime = 0;
  uint32_t m_uCount = 0;
  float m_fRate = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_TIME_REGULATOR_H_
