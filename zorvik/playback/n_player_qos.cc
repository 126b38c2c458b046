/*
 * Moves the player between two stream records by changing two indices, getIndex for the main
 * download and readIndex for the record being demultiplexed. QoSManager is meant to be called
 * again and again: a switch spans several calls, and its progress lives in those indices, the
 * records' m_bPairCheck and m_bSwitching flags and a few members. Going up, both streams download
 * until 720p can take over at a key frame. Going down, the 720p link is closed first and the
 * reader moves over once its ring is empty. Every change of stream raises dropToNextI, so reading
 * resumes at a key frame.
 */
#include "zorvik/playback/n_player_qos.h"

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

// Measured with Period, from a record's last connect mark. It gates both the check for going up
// and the reconnection of a bad stream.
constexpr uint32_t kUpCheckAfterMs = 60000;
constexpr uint32_t kDownSwitchTimeoutMs = 10000;
constexpr uint32_t kHoldOffMs = 600000;
// Counts failures in a row, since a completed 720p->480p switch sets the counter back to zero.
constexpr uint32_t kMaxFailedSwitches = 3;
constexpr int64_t kKeyFrameAlignMs = 82;

// A record without a ring counts as empty.
bool RingHoldsData(nPlayerURLInfo* record) {
  return record->m_pCRingBuf && record->m_pCRingBuf->GetBufferFullness() > 0;
}

// Reconnect makes the two times equal, so the period starts again from 0 and a stream that stays
// bad is reconnected at most once per kUpCheckAfterMs.
uint32_t Period(nPlayerURLInfo* record) { return record->m_uWallTime - record->m_uConnectWallTime; }

}  // namespace

// The view is copied but its pointers, the actions and the clock are borrowed. They must outlive
// this object, which deletes none of them.
CQualitySwitch::CQualitySwitch(const QosPlayerView& view, IQosActions* actions, IPacingClock* clock)
    : m_View(view), m_pActions(actions), m_pClock(clock) {}

// The clock's units go 10000 to the millisecond. The cast lets the result wrap at 2^32 ms; callers
// take unsigned differences, which stay right across a wrap.
uint32_t CQualitySwitch::NowMs() const { return static_cast<uint32_t>(m_pClock->Now() / 10000); }

// A start of 0xFFFFFFFF means no start time yet and gives 0. The result goes into log lines and
// decides nothing.
uint32_t CQualitySwitch::GWall(uint32_t now) const {
  uint32_t start = *m_View.globalStart;
  return start == 0xFFFFFFFFu ? 0 : now - start;
}

// Restarts one record in place, with both indices unchanged. The parameter high selects the log
// text and nothing else. m_bSwitching stays set until Run720pOnly or Run480p finds data in the
// ring and dropToNextI cleared, which is when the UI hears that the switch has ended.
void CQualitySwitch::Reconnect(nPlayerURLInfo* record, bool high) {
  m_pActions->QosRelease(record);
  *m_View.dropToNextI = true;
  record->ResetQuality();
  record->m_bPairCheck = false;
  record->m_bSwitching = true;
  m_pActions->QosStart(record);
  record->m_uConnectWallTime = record->m_uWallTime.load();
  m_pActions->QosNotifySwitch(true);
  dprintf(high ? "[CnPlayer] callback, notify UI for start switching (reconnect 720p stream)\n"
               : "[CnPlayer] callback, notify UI for start switching (reconnect 480p stream)\n");
  nPlayerURLInfo* low = m_pActions->QosRecord(*m_View.indexL);
  nPlayerURLInfo* hi = m_pActions->QosRecord(*m_View.indexH);
  dprintf(high ? "QoSManager(), info, reconnect 720p stream, m_eFileType:%d, pURLInfo_L:%p, pURLInfo_H:%p\n"
               : "QoSManager(), info, reconnect 480p stream, m_eFileType:%d, pURLInfo_L:%p, pURLInfo_H:%p\n",
          m_View.fileType->load(), static_cast<void*>(low), static_cast<void*>(hi));
  m_pActions->QosFlush();
  *m_View.updateDelayOffset = true;
}

// Chooses the handler from the file type and the two indices. The records are looked up anew on
// each call and may be null.
void CQualitySwitch::QoSManager() {
  uint32_t now = NowMs();
  nPlayerURLInfo* high = m_pActions->QosRecord(*m_View.indexH);
  nPlayerURLInfo* low = m_pActions->QosRecord(*m_View.indexL);
  // In this type 720p is the lone stream, so a null 480p record is no error here. A download still
  // on the 480p index is forced over to 720p.
  if (*m_View.fileType == vPlayer_Type_FLV_H) {
    *m_View.layoutChanged = false;
    uint32_t get = *m_View.getIndex;
    if (get == *m_View.indexH) {
      Run720pOnly(low, high, now);
      return;
    }
    if (get == *m_View.indexL) {
      dprintf("QoSManager(), only has 720p stream now, force 480p->720p\n");
      Switch480Pto720P(low, high);
      return;
    }
  }
  if (!high || !low) {
    // Every tag of a 480p-only stream comes here: one line a second.
    if (now - m_uLastNullLog >= 1000) {
      m_uLastNullLog = now;
      dprintf("QoSManager() << Error, pointer is NULL, can't switch to 480p stream? m_eFileType:%d, pURLInfo_L:%p, "
              "pURLInfo_H:%p\n",
              m_View.fileType->load(), static_cast<void*>(low), static_cast<void*>(high));
    }
    return;
  }
  uint32_t read = *m_View.readIndex;
  // The reader's index decides, not the download's. During a down-switch getIndex is already on
  // 480p while Run720p still has to see the 720p ring run out.
  if (read == *m_View.indexL) {
    Run480p(low, high, now);
  } else if (read == *m_View.indexH) {
    Run720p(low, high, now);
  } else {
    dprintf("QoSManager() warning - should not be here\n");
  }
}

void CQualitySwitch::Run720pOnly(nPlayerURLInfo*, nPlayerURLInfo* high, uint32_t now) {
  if (!high) return;
  // Quality 2 is bad and 1 is good throughout. A bad stream is left alone while its link is
  // closed, during its first minute and while a reconnect is still under way.
  if (high->m_eQuality == 2) {
    if (high->m_nState != kStreamClosed && Period(high) >= kUpCheckAfterMs && !high->m_bSwitching) {
      dprintf("QoSManager(), info, retry connection for 720p, the lateny is too big , m_eFileType:%d, pURLInfo_L:%p, "
              "pURLInfo_H:%p\n",
              m_View.fileType->load(), nullptr, static_cast<void*>(high));
      Reconnect(high, true);
    } else if (!high->m_bSwitching && now - m_uLastBadLog >= 250) {
      m_uLastBadLog = now;
      dprintf("[QoSManager] warning! 720p-only quality is bad, state:%d, period since last re-connect: %u ms\n",
              high->m_nState.load(), Period(high));
    }
  }
  // Ends what Reconnect or a forced switch began. Data in the ring is not enough: dropToNextI must
  // also be clear, meaning the reader has met a key frame.
  if (high->m_bSwitching && RingHoldsData(high) && !*m_View.dropToNextI) {
    m_pActions->QosNotifySwitch(false);
    dprintf("[CnPlayer] callback, notify UI for stop switching (reconnect 720p stream)\n");
    high->m_bSwitching = false;
  }
}

// Handles reading from 480p. While m_bPairCheck is set both streams download and are compared;
// otherwise it decides whether to start such a check or reconnect 480p.
void CQualitySwitch::Run480p(nPlayerURLInfo* low, nPlayerURLInfo* high, uint32_t now) {
  bool requestedHigh = *m_View.requestedQuality == vPlayer_Quality_H;
  if (low->m_bPairCheck) {
    // In automatic mode one bad stream ends the check, and both must be good to go on. An explicit
    // request for 720p skips the quality test and waits for the key frame alone.
    if (!requestedHigh) {
      if (low->m_eQuality == 2 || high->m_eQuality == 2) {
        dprintf("QoSManager(), info, end, 480p->720p, is not ok, 2, GWall,%d, warning -  stop 720p stream, wall, "
                "480p,%d, 720p,%d\n",
                GWall(now), low->m_uWallTime.load(), high->m_uWallTime.load());
        high->CloseNetLink();
        m_pActions->QosRelease(high);
        low->ResetQuality();
        high->ResetQuality();
        low->m_bPairCheck = high->m_bPairCheck = false;
        low->m_bSwitching = high->m_bSwitching = false;
        // Restarts the 480p period, so the next automatic attempt is at least a minute away.
        low->m_uConnectWallTime = low->m_uWallTime.load();
        return;
      }
      if (low->m_eQuality != 1 || high->m_eQuality != 1) return;
    }
    // Switches when playback is within 82 ms of the first 720p key frame, or past it. With that
    // frame at 5000 ms, a last fed time of 4918 passes and 4917 waits for a later call. -1 means
    // no key frame has been seen.
    int32_t idr = high->m_FirstIDRPTS;
    if (idr != -1 && static_cast<int64_t>(*m_View.prevFeedVPts) + kKeyFrameAlignMs >= idr) {
      *m_View.dropToNextI = true;
      *m_View.getIndex = high->m_Index;
      *m_View.readIndex = high->m_Index;
      m_pActions->QosRelease(low);
      low->m_bPairCheck = high->m_bPairCheck = false;
      low->ResetQuality();
      high->ResetQuality();
      low->m_bSwitching = high->m_bSwitching = false;
      *m_View.requestedQuality = vPlayer_Quality_Auto;
      dprintf("QoSManager(), info, end, 480p->720p, ok, 1, GWall,%d, stop 480p stream, wall,480p,%d, 720p,%d, latest "
              "PTS,(v:%d, a:%d), m_uPrevFeedVPts:%dms, m_FirstIDRPTS:%dms\n",
              GWall(now), low->m_uWallTime.load(), high->m_uWallTime.load(), high->m_uReceivedVPts.load(),
              high->m_uReceivedAPts.load(), m_View.prevFeedVPts->load(), idr);
      return;
    }
    low->m_bSwitching = high->m_bSwitching = true;
    return;
  }
  bool tryHigh = requestedHigh;
  if (!tryHigh && Period(low) >= kUpCheckAfterMs) {
    if (low->m_eQuality == 1) {
      tryHigh = true;
    } else {
      dprintf("QoSManager() warning - 480p quality is not good, bad:%d, poor:%d\n", low->m_uBadCount.load(),
              low->m_uPoorCount.load());
      if (low->m_eQuality == 2 && low->m_nState != kStreamClosed && !low->m_bSwitching) {
        dprintf("QoSManager(), info, retry connection for 480p, the lateny is too big , m_eFileType:%d, "
                "pURLInfo_L:%p, pURLInfo_H:%p\n",
                m_View.fileType->load(), static_cast<void*>(low), static_cast<void*>(high));
        Reconnect(low, false);
      }
    }
  }
  if (tryHigh) {
    dprintf("QoSManager(), info, start, check 480p->720p, n/a, 2, GWall,%d, wall,480p,%d, info_L count,%lld, "
            "wallperiod,%d\n",
            GWall(now), low->m_uWallTime.load(), static_cast<long long>(low->m_llInfoCount.load()), Period(low));
    // If the start fails no flag changes, so a later call tries again.
    if (m_pActions->QosStart(high)) {
      low->ResetQuality();
      high->ResetQuality();
      low->m_bPairCheck = high->m_bPairCheck = true;
      low->m_bSwitching = high->m_bSwitching = false;
    }
  }
  if (low->m_bSwitching && RingHoldsData(low) && !*m_View.dropToNextI) {
    m_pActions->QosNotifySwitch(false);
    dprintf("[CnPlayer] callback, notify UI for stop switching (reconnect 480p stream)\n");
    low->m_bSwitching = false;
  }
}

// Handles reading from 720p: first a down-switch in progress, then a forced return waiting for
// data, then the hold-off, and last the decision to go down.
void CQualitySwitch::Run720p(nPlayerURLInfo* low, nPlayerURLInfo* high, uint32_t now) {
  if (*m_View.getIndex == *m_View.indexL) {
    if (!high->m_pCRingBuf) {
      dprintf("QoSManager(), Error - no pURLInfo_H->m_pCRingBuf, 720p->480p, fail\n");
      return;
    }
    // The switch completes once the 720p ring is empty and 480p has a non-zero wall time. The
    // first blocked call starts the timer; at exactly 10000 ms it still waits, at 10001 it gives
    // up.
    if (RingHoldsData(high) || low->m_uWallTime == 0) {
      if (!m_bWaitingDownSwitch) {
        m_bWaitingDownSwitch = true;
        m_uWaitStart = now;
        return;
      }
      if (now - m_uWaitStart <= kDownSwitchTimeoutMs) return;
      dprintf("[CnPlayer] Warning! 720p->480p switching takes too long, force to pull 720p!\n");
      m_bWaitingDownSwitch = false;
      m_bForced720p = Switch480Pto720P(low, high);
      if (!m_bForced720p) dprintf("[CnPlayer] Error! cannot Switch480Pto720P!\n");
      m_bForcedReturned = true;
      m_uLastForcedReturn = now;
      // The third failure in a row turns the 480p stream off.
      if (++m_uFailedSwitches >= kMaxFailedSwitches) {
        dprintf("[CnPlayer] Warning! 720p->480p switching failed count exceeds limits, disable 480p stream\n");
        if (!m_pActions->QosDisableLow()) dprintf("[CnPlayer] Error! cannot disable 480p stream!\n");
      }
      return;
    }
    *m_View.dropToNextI = true;
    *m_View.readIndex = low->m_Index;
    dprintf("QoSManager(), info, end, 720p->480p, ok, 1, GWall,%d, (all 720p data consumed), wall,480p,%d, 720p,%d\n",
            GWall(now), low->m_uWallTime.load(), high->m_uWallTime.load());
    m_pActions->QosRelease(high);
    low->m_uConnectWallTime = low->m_uWallTime.load();
    low->m_bSwitching = high->m_bSwitching = false;
    low->m_bPairCheck = high->m_bPairCheck = false;
    m_bWaitingDownSwitch = false;
    m_uFailedSwitches = 0;
    m_bForcedReturned = false;
    *m_View.requestedQuality = vPlayer_Quality_Auto;
    m_pActions->QosNotifySwitch(false);
    dprintf("[CnPlayer] callback, notify UI for stop switching (720p->480p is done)\n");
    return;
  }
  // Until the forced 720p stream delivers a key frame, this early return keeps a new down-switch
  // from starting.
  if (m_bForced720p) {
    if (!RingHoldsData(high) || *m_View.dropToNextI) {
      if (now - m_uLastForceLog >= 500) {
        m_uLastForceLog = now;
        dprintf("[CnPlayer] during force 480p back to 720p\n");
      }
      return;
    }
    m_pActions->QosNotifySwitch(false);
    dprintf("[CnPlayer] callback, notify UI that switching to 720p succeeded\n");
    m_bForced720p = false;
    high->m_bSwitching = false;
    return;
  }
  // For ten minutes after a forced return no down-switch starts. A request for 480p made in that
  // time is discarded, not postponed.
  if (m_bForcedReturned && now - m_uLastForcedReturn < kHoldOffMs) {
    *m_View.requestedQuality = vPlayer_Quality_Auto;
    return;
  }
  if (*m_View.requestedQuality != vPlayer_Quality_L && high->m_eQuality != 2) return;
  dprintf("QoSManager(), info, start, 720p->480p, n/a, 2, GWall,%d, wall,720p,%d\n", GWall(now),
          high->m_uWallTime.load());
  // readIndex stays on 720p here. The mismatch with getIndex is what makes the next call enter the
  // waiting branch at the top.
  high->CloseNetLink();
  *m_View.getIndex = low->m_Index;
  m_pActions->QosStart(low);
  m_pActions->QosFlush();
  if (high->m_pCRingBuf) high->m_pCRingBuf->Reset();
  low->m_bSwitching = high->m_bSwitching = true;
  m_pActions->QosNotifySwitch(true);
  dprintf("[CnPlayer] callback, notify UI for start switching (720p->480p)\n");
}

// Abandons 480p and restarts 720p from nothing. It serves both the lone-720p case and the
// down-switch that timed out. A null record returns false before anything has changed.
bool CQualitySwitch::Switch480Pto720P(nPlayerURLInfo* low, nPlayerURLInfo* high) {
  uint32_t now = NowMs();
  dprintf("[CnPlayer] >>info, start, force 480p->720p, GWall,%d, warning -  stop 720p stream, wall, 480p,%d, "
          "720p,%d\n",
          GWall(now), low ? low->m_uWallTime.load() : 0u, high ? high->m_uWallTime.load() : 0u);
  if (!low || !high) {
    dprintf("[CnPlayer] Error! NULL input pointer! pURLInfo_L: %p, pURLInfo_H:%p\n", static_cast<void*>(low),
            static_cast<void*>(high));
    return false;
  }
  low->m_bSwitching = false;
  m_pActions->QosRelease(high);
  low->CloseNetLink();
  *m_View.getIndex = high->m_Index;
  m_pActions->QosStart(high);
  m_pActions->QosFlush();
  if (low->m_pCRingBuf) low->m_pCRingBuf->Reset();
  *m_View.dropToNextI = true;
  *m_View.readIndex = high->m_Index;
  m_pActions->QosRelease(low);
  // With the index invalid, QoSManager no longer matches getIndex against a 480p record for this
  // type. The record must be released before this.
  if (*m_View.fileType == vPlayer_Type_FLV_H) *m_View.indexL = 0xFFFFFFFFu;
  *m_View.requestedQuality = vPlayer_Quality_Auto;
  high->m_bSwitching = true;
  dprintf("[CnPlayer] <<info, end, force 480p->720p, GWall,%d, warning -  stop 720p stream, wall, 480p,%d, 720p,%d\n",
          GWall(now), low->m_uWallTime.load(), high->m_uWallTime.load());
  return true;
}

}  // namespace zorvik
