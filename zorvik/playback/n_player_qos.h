// The network player's switching between its 720p stream and the 480p
// companion: down to 480p when 720p falls behind, back up once 480p has been
// good for a minute and 720p proves good too, reconnection of a lone stream
// that falls behind. Runs on the player's download thread; the qualities it
// reads are decided on the connection threads and may be one update old.
#ifndef ZORVIK_PLAYBACK_N_PLAYER_QOS_H_
#define ZORVIK_PLAYBACK_N_PLAYER_QOS_H_

#include <atomic>
#include <cstdint>

#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/playback/n_player_url_info.h"
#include "zorvik/playback/player_notify.h"

namespace zorvik {

// The player's fields that the decisions read and write.
struct QosPlayerView {
  std::atomic<EvPlayer_FileType>* fileType;
  std::atomic<uint32_t>* readIndex;
  std::atomic<uint32_t>* getIndex;
  std::atomic<uint32_t>* indexH;
  std::atomic<uint32_t>* indexL;
  std::atomic<bool>* dropToNextI;
  std::atomic<bool>* layoutChanged;
  std::atomic<bool>* updateDelayOffset;
  std::atomic<EvPlayerQuality>* requestedQuality;
  const std::atomic<uint32_t>* prevFeedVPts;
  const std::atomic<uint32_t>* globalStart;
};

// What the decisions ask of the player.
class IQosActions {
 public:
  virtual nPlayerURLInfo* QosRecord(uint32_t index) = 0;
  // The release form of the player's kind.
  virtual void QosRelease(nPlayerURLInfo* record) = 0;
  virtual bool QosStart(nPlayerURLInfo* record) = 0;
  virtual void QosFlush() = 0;
  // Callback (6, 2, 1) when started, (6, 2, 0) when ended.
  virtual void QosNotifySwitch(bool started) = 0;
  // EnableNStream (false, 6).
  virtual bool QosDisableLow() = 0;

 protected:
  ~IQosActions() = default;
};

class CQualitySwitch {
 public:
  // The clock is read for the down-switch time-out, the hold-off after a
  // forced return and the log throttles.
  CQualitySwitch(const QosPlayerView& view, IQosActions* actions, IPacingClock* clock);

  void QoSManager();
  bool Switch480Pto720P(nPlayerURLInfo* low, nPlayerURLInfo* high);

  uint32_t failedSwitches() const { return m_uFailedSwitches; }
  bool forced720p() const { return m_bForced720p; }

 private:
  uint32_t NowMs() const;
  uint32_t GWall(uint32_t now) const;
  void Reconnect(nPlayerURLInfo* record, bool high);
  void Run720pOnly(nPlayerURLInfo* low, nPlayerURLInfo* high, uint32_t now);
  void Run480p(nPlayerURLInfo* low, nPlayerURLInfo* high, uint32_t now);
  void Run720p(nPlayerURLInfo* low, nPlayerURLInfo* high, uint32_t now);

  QosPlayerView m_View;
  IQosActions* m_pActions;
  IPacingClock* m_pClock;
  bool m_bWaitingDownSwitch = false;
  uint32_t m_uWaitStart = 0;
  bool m_bForced720p = false;
  uint32_t m_uFailedSwitches = 0;
  bool m_bForcedReturned = false;
  uint32_t m_uLastForcedReturn = 0;
  uint32_t m_uLastBadLog = 0;
  uint32_t m_uLastForceLog = 0;
  uint32_t m_uLastNullLog = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_N_PLAYER_QOS_H_
