// Feeding: one unit at a time to the decoder, and what is due to the
// publisher, read a second time from its data file.
#include <new>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/v_player.h"
#include "zorvik/playback/wfopen.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik {

namespace {

// Both kinds are read from the audio file and queued for the publisher, but FeedAudioEntry gives
// only kIndexAudio to the decoder.
bool IsAudioKind(int32_t kind) { return kind == kIndexAudio || kind == 3; }

}  // namespace

// Growing drops the old contents. If the allocation fails the old buffer is gone as well, and the
// size of 0 makes the next call for a non-empty unit try again.
bool CvPlayer::GrowReadBuffer(uint32_t size) {
  if (size <= m_uReadBufSize) return true;
  m_pReadBuf.reset(new (std::nothrow) unsigned char[size]);
  m_uReadBufSize = m_pReadBuf ? size : 0;
  return m_pReadBuf != nullptr;
}

void CvPlayer::FreeReadBuffer() {
  m_pReadBuf.reset();
  m_uReadBufSize = 0;
}

bool CvPlayer::QueueTarnRTMPSample(int kind, long long offset, unsigned int size, long long time) {
  if (!m_pTarnRtmp) return true;
  CFrameInfoManager* info = m_pFrameInfo;
  if (!info || (kind != 0 && kind != 1)) return false;
  const bool video = kind == 0;
  bool& newFile = video ? m_bNewVideoFile : m_bNewAudioFile;
  const std::wstring& path = video ? m_pwVideoFilename : m_pwAudioFilename;
  // The path travels only with the first queued unit of a file; FeedTarnRTMPSampleHelper opens the
  // file when it meets one.
  if (!info->InsertItem(newFile ? path.c_str() : nullptr, time, offset, size, kind)) {
    dprintf(video ? "(QueueTarnRTMPSample) Error - buffer is not enough to insert for video\n"
                  : "(QueueTarnRTMPSample) Error - buffer is not enough to insert for audiio\n");
    // A full pool costs this unit but is no failure. newFile stays set, so the next unit that fits
    // carries the path instead.
    return true;
  }
  newFile = false;
  (video ? m_llLastQueuedV : m_llLastQueuedA) = time;
  return true;
}

// Both media share one index, each with its own cursor that hops over the other's entries. With
// kinds video, audio, audio, video, the video cursor goes 0, 3, 4 and the audio cursor 1, 2, 4,
// where 4 is the count and means the end. A cursor already at the count goes straight to the end
// handling.
void CvPlayer::AdvanceEntry(int kind) {
  const bool video = kind == 0;
  uint32_t& next = video ? m_uNextVideo : m_uNextAudio;
  if (next < m_uClipIndexCount) {
    const int32_t wanted = m_pClipIndex[next].kind;
    uint32_t i = next + 1;
    while (i < m_uClipIndexCount && m_pClipIndex[i].kind != wanted) ++i;
    if (i < m_uClipIndexCount) {
      next = i;
      return;
    }
  }
  next = m_uClipIndexCount;
  dprintf(video ? "[CvPlayer] video reach the end of current file, check if need to send EoS?\n"
                : "[CvPlayer] audio reach the end of current file, check if need to send EoS?\n");
  // Sets before the last end silently, since the next set continues the same stream for the
  // decoder.
  if (m_nCurrentPlayedIndex + 1 < static_cast<int32_t>(m_Playlist.size())) return;
  FeedEndOfStream(video);
}

void CvPlayer::FeedEndOfStream(bool video) {
  if (!m_pIWiShow) return;
  if (video) {
    dprintf("[CvPlayer] video reach the end of the file grop, send EoS\n");
    m_bVideoEosFed = true;
    m_pIWiShow->FeedVideoData(nullptr, 99, 0);
  } else {
    dprintf("[CvPlayer] audio reach the end of the file grop, send EoS\n");
    m_bAudioEosFed = true;
    // Armed before the call below, so that an end event raised during it is not missed. The video
    // end does not arm it.
    m_bEndPending = true;
    m_pIWiShow->FeedAudioData(nullptr, 99, 0);
  }
}

// Returns false both for a file error and for a refusal by the decoder; *fedToDecoder tells them
// apart, being set only once the unit has been read and is about to be fed.
bool CvPlayer::FeedVideoEntry(const SIndexEntry& entry, long long fedTime, bool* fedToDecoder) {
  if (!m_fVideo) return false;
  const uint64_t offset = m_ullVideoOffset;
  // The running sum of unit sizes is the unit's place in the file, so it has to grow for skipped
  // units as well as for read ones.
  m_ullVideoOffset += entry.size;
  // Units before the start time are stepped over. With a base of 100000000 and a start of
  // 130000000, a pts of 20000000 is skipped, and one of 30000000 is fed at time 0.
  if (TimeSum(m_llBaseDuration, entry.pts) < m_llStartTime) {
    if (!SeekInSteps(m_fVideo, entry.size, nullptr)) {
      dprintf("[CvPlayer] Error when skipping avc video, pos: %d, %d bytes, PTS: %I64d\n",
              static_cast<int>(offset), entry.size, static_cast<long long>(entry.pts));
      return false;
    }
    return true;
  }
  if (m_bFirstVideo) {
    dprintf("[CvPlayer] Going to deliver first video sample, pts: %I64d\n", fedTime);
    m_bFirstVideo = false;
  }
  const size_t got = fread(m_pReadBuf.get(), 1, entry.size, m_fVideo);
  if (got != entry.size) {
    dprintf("[CvPlayer] Error when reading avc video, pos: %d, %d bytes, read: %d, PTS: %I64d\n",
            static_cast<int>(offset), entry.size, static_cast<int>(got), static_cast<long long>(entry.pts));
    return false;
  }
  *fedToDecoder = true;
  const bool accepted = m_pIWiShow && m_pIWiShow->FeedVideoData(m_pReadBuf.get(), entry.size, fedTime);
  // Queued whether or not the decoder took the unit. Only place, size and time are passed on, not
  // the bytes, which are read again when the unit is due.
  if (m_pTarnRtmp && !QueueTarnRTMPSample(0, static_cast<long long>(offset), entry.size, fedTime)) {
    dprintf("[CvPlayer] Warning - QueueTarnRTMPSample for video return fail\n");
  }
  return accepted;
}

bool CvPlayer::FeedAudioEntry(const SIndexEntry& entry, long long fedTime, bool* fedToDecoder) {
  if (!m_fAudio) return false;
  const uint64_t offset = m_ullAudioOffset;
  m_ullAudioOffset += entry.size;
  if (TimeSum(m_llBaseDuration, entry.pts) < m_llStartTime) {
    if (!SeekInSteps(m_fAudio, entry.size, nullptr)) {
      dprintf("[CvPlayer] Error when skipping aac audio, pos: %d, %d bytes, PTS: %I64d\n", static_cast<int>(offset),
              entry.size, static_cast<long long>(entry.pts));
      return false;
    }
    return true;
  }
  if (m_bFirstAudio) {
    dprintf("[CvPlayer] Going to deliver first audio sample, pts: %I64d\n", TimeSum(fedTime, kAudioFeedDelay));
    m_bFirstAudio = false;
  }
  const size_t got = fread(m_pReadBuf.get(), 1, entry.size, m_fAudio);
  if (got != entry.size) {
    dprintf("[CvPlayer] Error when reading aac audio, pos: %d, %d bytes, PTS: %I64d\n", static_cast<int>(offset),
            entry.size, static_cast<long long>(entry.pts));
    return false;
  }
  // Stays true for a unit that is not meant for the decoder, so FeedAnEntry simply moves on.
  bool accepted = true;
  if (entry.kind == kIndexAudio) {
    *fedToDecoder = true;
    // A fedTime of 5000000 becomes 5100000. The queue below gets the same shifted time, so both
    // outputs agree.
    accepted = m_pIWiShow && m_pIWiShow->FeedAudioData(m_pReadBuf.get(), entry.size, TimeSum(fedTime, kAudioFeedDelay));
  }
  if (entry.pts < 0) {
    dprintf("[CvPlayer] Warning - negative PTS of audio m_pClipIndex[uSelPos].llPts:%I64d\n",
            static_cast<long long>(entry.pts));
  }
  if (m_pTarnRtmp &&
      !QueueTarnRTMPSample(1, static_cast<long long>(offset), entry.size, TimeSum(fedTime, kAudioFeedDelay))) {
    dprintf("[CvPlayer] Warning - QueueTarnRTMPSample for audio return fail\n");
  }
  return accepted;
}

// Handles one unit per call, so the split thread can notice a stop or pause between units. False
// asks that thread to seek back; file errors are dealt with here and do not return false.
bool CvPlayer::FeedAnEntry() {
  const bool haveVideo = m_uNextVideo < m_uClipIndexCount;
  const bool haveAudio = m_uNextAudio < m_uClipIndexCount;
  if (haveVideo || haveAudio) {
    bool video = haveVideo;
    // The earlier unit goes first, and audio wins a tie.
    if (haveVideo && haveAudio) video = m_pClipIndex[m_uNextVideo].pts < m_pClipIndex[m_uNextAudio].pts;
    const uint32_t position = video ? m_uNextVideo : m_uNextAudio;
    const SIndexEntry entry = m_pClipIndex[position];
    // The limit is tested before the allocation, so a damaged size never reaches new.
    const bool sane = entry.size <= kMaxUnitBytes && GrowReadBuffer(entry.size);
    if (!sane) dprintf("[CvPlayer] Error - unit %d claims %u bytes\n", static_cast<int>(position), entry.size);
    // With a base of 100000000, a pts of 50000000 and a start of 120000000, the unit is fed at
    // 30000000, 3 s into the fed line.
    const long long fedTime = TimeDiff(TimeSum(m_llBaseDuration, entry.pts), m_llStartTime);
    bool fedToDecoder = false;
    bool ok = true;
    bool readable = true;
    if (!sane) {
      readable = false;
    } else if (video && entry.kind == kIndexVideo) {
      ok = FeedVideoEntry(entry, fedTime, &fedToDecoder);
      // Unreadable means it failed before reaching the decoder; a refusal still counts as
      // readable.
      readable = ok || fedToDecoder;
    } else if (!video && IsAudioKind(entry.kind)) {
      ok = FeedAudioEntry(entry, fedTime, &fedToDecoder);
      readable = ok || fedToDecoder;
    }
    // Has to follow the feeding above, because sending reuses and may replace the shared read
    // buffer.
    if (m_pTarnRtmp && !FeedTarnRTMPSample(false)) dprintf("[CvPlayer] Warning - FeedTarnRTMPSample return fail\n");
    if (!readable) {
      // A read or skip error: this kind is done for the set.
      (video ? m_uNextVideo : m_uNextAudio) = m_uClipIndexCount;
      // With the cursor already at the count this runs the end handling, so a last set still sends
      // its end of stream while the other medium plays on.
      AdvanceEntry(video ? 0 : 1);
      ok = true;
    } else if (fedToDecoder && !ok) {
      // The first refusal notes set and position and returns false, which makes the split thread
      // seek. If playback comes back to the same unit and it is refused again, ok is set and
      // playback goes on past it.
      if (m_nRefusedSet == m_nCurrentPlayedIndex && m_uRefusedEntry == position) {
        dprintf("[CvPlayer] Warning - unit %d refused again by the decoder, passed over\n",
                static_cast<int>(position));
        m_nRefusedSet = -1;
        ok = true;
      } else {
        m_nRefusedSet = m_nCurrentPlayedIndex;
        m_uRefusedEntry = position;
      }
      AdvanceEntry(video ? 0 : 1);
    } else {
      AdvanceEntry(video ? 0 : 1);
    }
    if (m_uNextVideo < m_uClipIndexCount || m_uNextAudio < m_uClipIndexCount) return ok;
    // A refusal of the set's final unit has to lead to the seek before the set is switched.
    if (!ok) return false;
  }

  dprintf("[CvPlayer] Reach the end of a sequence, check if meet the end of file group\n");
  // Compared after a failed switch: a changed index means the list moved on to a set that could
  // not be read, an unchanged one that the list is finished.
  const int32_t before = m_nCurrentPlayedIndex;
  if (SwitchPlayIndex(-1)) {
    if (m_pTarnRtmp && m_llLastQueuedV > m_llLastQueuedA) {
      dprintf("[CvPlayer] Warning - Last video Time > Last audio Time diff %3.2f seconds\n",
              (static_cast<double>(m_llLastQueuedV) - m_llLastQueuedA) / 10000000.0);
    }
    return true;
  }
  // A set in the list that cannot be read is passed over on the next call.
  if (m_nCurrentPlayedIndex != before) return true;
  // A last set that could not be read, or a kind cut short by a failed
  // seek, never reached its end above.
  if (!m_bVideoEosFed) FeedEndOfStream(true);
  if (!m_bAudioEosFed) FeedEndOfStream(false);
  if (m_pTarnRtmp && !FeedTarnRTMPSample(true)) dprintf("[CvPlayer] Warning - FeedTarnRTMPSample return fail (EOS)\n");
  // A stop asked for meanwhile wins over resting at the end.
  uint32_t playing = kSplitPlaying;
  // The split thread turns this into Paused, so the player can still be sought in after the end.
  m_uThreadCmd.compare_exchange_strong(playing, kSplitPause);
  dprintf("[CvPlayer] Reach the end of files group, set split mode to stopping\n");
  return true;
}

// Runs after each fed unit and sends whatever the playing position has reached; with endOfStream
// the units it takes count as due at once.
bool CvPlayer::FeedTarnRTMPSample(bool endOfStream) {
  ITarnRtmp* publisher = m_pTarnRtmp;
  CFrameInfoManager* info = m_pFrameInfo;
  if (!publisher || !info || !m_pIWiShow) {
    dprintf("[FeedTarnRTMPSample] Warning - pointer is NULL\n");
    return false;
  }
  // The decoder reports playlist positions; the queued times run on the fed
  // line, which starts at m_llStartTime.
  auto due = [&](long long time) {
    // With a start of 120000000 and a playing position of 150000000, units timed up to 30000000
    // are due.
    return endOfStream || time <= TimeDiff(m_pIWiShow->GetPlayingPosition(), m_llStartTime);
  };
  while (info->GetItemCount(0) && info->GetItemCount(1)) {
    const uint32_t state = m_uThreadCmd;
    if (state == kSplitIdle || state == kSplitStop || state == kSplitPaused) {
      dprintf("[CvPlayer] player state is switched during live m_uThreadCmd:%d\n", static_cast<int>(state));
      return false;
    }
    const long long audio = info->GetNextItemPTS(1);
    const long long video = info->GetNextItemPTS(0);
    // Video goes only when audio has been sent up to its time. With audio next at 5100000, video
    // next at 5000000 and audio last sent at 4900000, audio goes first; the video unit follows, as
    // 5100000 is now past it.
    const int kind = audio <= video || m_llLastSentA < video ? 1 : 0;
    if (!due(kind ? audio : video)) break;
    // The helper hands the item back to the pool whether or not sending works, so it must not be
    // used after this.
    if (!FeedTarnRTMPSampleHelper(info->GetInfoBuf(kind), kind)) return false;
  }
  // Audio may go out with no video queued. Video without queued audio waits, since its turn is
  // decided by the audio times.
  while (info->GetItemCount(1) && !info->GetItemCount(0)) {
    if (!due(info->GetNextItemPTS(1))) break;
    if (!FeedTarnRTMPSampleHelper(info->GetInfoBuf(1), 1)) return false;
  }
  if (!endOfStream) return true;
  dprintf("[CvPlayer] vPlayer ResyncBaseTime() by EOS\n");
  publisher->ResyncBaseTime();
  ForgetSentTimes();
  dprintf("[CvPlayer] resync TarnRTMP time base under EOS\n");
  return false;
}

bool CvPlayer::FeedTarnRTMPSampleHelper(CvPlayerItemInfo* item, int kind) {
  ITarnRtmp* publisher = m_pTarnRtmp;
  CFrameInfoManager* info = m_pFrameInfo;
  if (!item || (kind != 0 && kind != 1) || !publisher || !info) {
    dprintf("(FeedTarnRTMPSampleHelper) Error - parameter is wrong\n");
    if (item && info && (kind == 0 || kind == 1)) info->ReleaseInfoBuf(item, kind);
    return false;
  }
  if (IQuality* quality = m_pQuality) quality->GetQualityLevel(nullptr);
  const bool video = kind == 0;
  // These handles are separate from m_fVideo and m_fAudio, so reading behind for the publisher
  // does not disturb the feeding position.
  FILE*& file = video ? m_fVRTMP : m_fARTMP;
  uint64_t& position = video ? m_ullVRTMPPos : m_ullARTMPPos;
  const char* leap = video ? "(FeedTarnRTMPSampleHelper) - video has a leap(#1)"
                           : "(FeedTarnRTMPSampleHelper) - audio has a leap(#1)";
  // Only the first unit of a file brings a path. If the open fails, later units fail too until one
  // brings a new path.
  if (item->m_pwFilePath) {
    if (file) fclose(file);
    file = _wfopen(item->m_pwFilePath, L"rb");
    position = 0;
  }
  bool ok = file != nullptr;
  // Units left out of the queue (a full pool) are stepped over, never sent
  // as part of the next one.
  if (ok && static_cast<uint64_t>(item->m_llOffset) != position) {
    // If the handle stands at 5000 and a unit of 4000 bytes was left out, the next offset is 9000
    // and the file moves 4000 ahead. The difference is signed, so it can also move back.
    ok = SeekInSteps(file, item->m_llOffset - static_cast<long long>(position), leap);
    position = static_cast<uint64_t>(item->m_llOffset);
  }
  ok = ok && item->m_uSize <= kMaxUnitBytes && GrowReadBuffer(item->m_uSize);
  if (ok) {
    const size_t got = fread(m_pReadBuf.get(), 1, item->m_uSize, file);
    position += got;
    ok = got == item->m_uSize;
  }
  if (ok) {
    if (video) {
      publisher->FeedVideo(m_pReadBuf.get(), item->m_uSize, item->m_llTime);
      m_llLastSentV = item->m_llTime;
    } else {
      publisher->FeedAudio(m_pReadBuf.get(), item->m_uSize, item->m_llTime);
      m_llLastSentA = item->m_llTime;
    }
  } else if (file) {
    // The handle's place is unknown after a failed step or read.
    fclose(file);
    // Cleared so that the next unit with a path does not close the same handle twice.
    file = nullptr;
  }
  // Comes after the last use of the item's fields.
  info->ReleaseInfoBuf(item, kind);
  if (ok && m_llLastSentA >= 0 && m_llLastSentV >= 0 && m_llLastSentA < m_llLastSentV) {
    dprintf("(FeedTarnRTMPSampleHelper) warning - Audio Time < Video Time, (%3.2f)ms (A:%d, V:%d) (A:%I64d, V:%I64d)\n",
            (static_cast<double>(m_llLastSentV) - m_llLastSentA) / 10000.0, info->GetItemCount(1), info->GetItemCount(0), m_llLastSentA,
            m_llLastSentV);
  }
  return ok;
}

}  // namespace zorvik
