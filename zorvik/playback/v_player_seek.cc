// Positioning inside a set: the first units, the refresh point before a
// time, and both data files moved to it.
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/playback/v_player.h"

namespace zorvik {

namespace {

bool IsAudioKind(int32_t kind) { return kind == kIndexAudio || kind == 3; }

// Units under this are not examined for a refresh point; only this much of
// the others is read.
constexpr uint32_t kMinExaminedUnit = 21;
constexpr uint32_t kIdrProbeBytes = 60;

// Bytes in the file (its position kept); -1 when it cannot be told.
long long FileBytes(FILE* file) {
  const off_t at = ftello(file);
  if (at < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  fseeko(file, at, SEEK_SET);
  return end;
}

}  // namespace

bool CvPlayer::SearchFirstAV() {
  m_bFirstVideo = true;
  m_bFirstAudio = true;
  uint32_t video = m_uClipIndexCount;
  uint32_t audio = m_uClipIndexCount;
  for (uint32_t i = 0; i < m_uClipIndexCount && (video == m_uClipIndexCount || audio == m_uClipIndexCount); ++i) {
    if (video == m_uClipIndexCount && m_pClipIndex[i].kind == kIndexVideo) video = i;
    if (audio == m_uClipIndexCount && IsAudioKind(m_pClipIndex[i].kind)) audio = i;
  }
  dprintf("[CvPlayer] SearchFirstAV got A:%d V:%d\n", static_cast<int>(audio), static_cast<int>(video));
  if (video == m_uClipIndexCount || audio == m_uClipIndexCount) {
    dprintf("[CvPlayer] Error! no proper audio and video start point\n");
    m_uNextVideo = m_uClipIndexCount;
    m_uNextAudio = m_uClipIndexCount;
    return false;
  }
  m_uNextVideo = video;
  m_uNextAudio = audio;
  return true;
}

int CvPlayer::SearchIDRIndex(int start, long long* time, bool forward, int* framesToIDR) {
  *framesToIDR = 0;
  if (!m_fVideo) return -1;
  unsigned char head[kIdrProbeBytes];
  uint32_t lastRead = 0;
  bool first = true;
  const int count = static_cast<int>(m_uClipIndexCount);
  for (int i = start; i >= 0 && i < count; i += forward ? 1 : -1) {
    const SIndexEntry& entry = m_pClipIndex[i];
    if (entry.kind != kIndexVideo) continue;
    if (!forward && !first &&
        !SeekInSteps(m_fVideo, -(static_cast<long long>(entry.size) + lastRead), nullptr)) {
      dprintf("[CvPlayer] Error - when seeking for IDR, pos: %d\n", i);
      return -1;
    }
    first = false;
    lastRead = 0;
    if (entry.size < kMinExaminedUnit) {
      if (forward && !SeekInSteps(m_fVideo, entry.size, nullptr)) return -1;
      ++*framesToIDR;
      continue;
    }
    const uint32_t want = entry.size < kIdrProbeBytes ? entry.size : kIdrProbeBytes;
    const size_t got = fread(head, 1, want, m_fVideo);
    if (got != want) {
      dprintf("[CvPlayer] Error - when seeking for IDR, pos: %d\n", i);
      return -1;
    }
    lastRead = want;
    bool startCode = false;
    for (uint32_t j = 0; j + 3 < want; ++j) {
      if (head[j] != 0 || head[j + 1] != 0 || head[j + 2] != 1) continue;
      startCode = true;
      const unsigned type = head[j + 3] & 0x1F;
      if (type == 5 || type == 7) {
        *time = entry.pts;
        dprintf("[CvPlayer] got refresh point, NALU type: 0x%x, pts=%I64d, offset:%d, uReadSize:%d\n", type,
                static_cast<long long>(entry.pts), static_cast<int>(j), static_cast<int>(want));
        return i;
      }
      if (type != 1 && type != 6 && type != 8 && type != 9) dprintf("[CvPlayer] warning - strange start code: 0x%x\n", type);
    }
    if (!startCode) dprintf("[CvPlayer] Error - no start code pack!, i:%d, *pnFramesToIDR:%d\n", i, *framesToIDR);
    ++*framesToIDR;
    if (forward && !SeekInSteps(m_fVideo, entry.size - want, nullptr)) return -1;
  }
  dprintf("[CvPlayer] Error - can't find IDR (bForward:%d, iSatrtIndex:%d)\n", forward, start);
  return -1;
}

void CvPlayer::MoveFilePointer() {
  const uint64_t began = MonotonicMs();
  m_bVideoEosFed = false;
  m_bAudioEosFed = false;
  // A set whose files could not be opened was reported when it was read.
  if (!m_fVideo || !m_fAudio) {
    m_uNextVideo = m_uClipIndexCount;
    m_uNextAudio = m_uClipIndexCount;
    return;
  }
  if (!SearchFirstAV()) {
    Notify(vPlayer_Notify_NotLoaded, 0, 0, nullptr);
    return;
  }
  rewind(m_fVideo);
  rewind(m_fAudio);
  m_ullVideoOffset = 0;
  m_ullAudioOffset = 0;
  const long long base = m_llBaseDuration;
  const long long requested = m_llStartTime;

  uint32_t target = m_uNextVideo;
  long long before = 0;
  for (uint32_t i = 0; i < m_uClipIndexCount; ++i) {
    const SIndexEntry& entry = m_pClipIndex[i];
    if (entry.kind != kIndexVideo) continue;
    if (TimeSum(base, entry.pts) >= requested) {
      target = i;
      break;
    }
    before += entry.size;
  }
  if (target == m_uNextVideo) before = 0;
  // An index that lists more bytes than the file holds is not followed.
  const long long videoBytes = FileBytes(m_fVideo);
  const long long audioBytes = FileBytes(m_fAudio);
  if (before > videoBytes) before = -1;
  if (before >= 0 && !SeekInSteps(m_fVideo, before, "[CvPlayer] MoveFilePointer - video has a leap(#1)")) before = -1;

  long long idrTime = 0;
  int frames = 0;
  const int idr = before < 0 ? -1 : SearchIDRIndex(static_cast<int>(target), &idrTime, false, &frames);
  rewind(m_fVideo);
  m_ullVideoOffset = 0;
  if (idr < 0) {
    dprintf("[CvPlayer] Error - in MoveFilePointer! cannot find proper video start point by given seek time\n");
    return;
  }

  int audioStart = -1;
  long long audioTime = m_pClipIndex[0].pts;
  for (int i = idr; i >= 0; --i) {
    if (!IsAudioKind(m_pClipIndex[i].kind)) continue;
    audioTime = m_pClipIndex[i].pts;
    if (m_pClipIndex[i].pts <= idrTime) {
      audioStart = i;
      break;
    }
  }
  for (uint32_t i = idr + 1; audioStart < 0 && i < m_uClipIndexCount; ++i) {
    if (IsAudioKind(m_pClipIndex[i].kind) && m_pClipIndex[i].pts <= idrTime) {
      audioStart = static_cast<int>(i);
      audioTime = m_pClipIndex[i].pts;
    }
  }
  if (audioStart < 0) {
    dprintf("[CvPlayer] Warning -  can't find audio sample PTS smaller than IDR PTS:%I64d, iIDRIndex:%d\n", idrTime,
            idr);
    audioStart = static_cast<int>(m_uNextAudio);
  }

  m_llStartTime = TimeSum(base, audioTime);
  if (m_llStartTime != requested) {
    dprintf("[CvPlayer] Warning -  Seeking time is adjusted (%3.2fms -> %3.2fms) diff:%3.2fms\n", requested / 10000.0,
            m_llStartTime / 10000.0, (static_cast<double>(m_llStartTime) - requested) / 10000.0);
  }

  long long videoSkip = 0;
  long long audioSkip = 0;
  bool videoSet = false;
  bool audioSet = false;
  for (uint32_t i = 0; i < m_uClipIndexCount && !(videoSet && audioSet); ++i) {
    const SIndexEntry& entry = m_pClipIndex[i];
    if (entry.kind == kIndexVideo) {
      if (static_cast<int>(i) < idr) {
        videoSkip += entry.size;
      } else if (!videoSet) {
        m_uNextVideo = i;
        videoSet = true;
      }
    } else if (IsAudioKind(entry.kind)) {
      if (static_cast<int>(i) < audioStart) {
        audioSkip += entry.size;
      } else if (!audioSet) {
        m_uNextAudio = i;
        audioSet = true;
      }
    }
  }
  if (videoSkip > videoBytes ||
      !SeekInSteps(m_fVideo, videoSkip, "[CvPlayer] MoveFilePointer - video has a leap(#2)")) {
    m_uNextVideo = m_uClipIndexCount;
  }
  if (audioSkip > audioBytes || !SeekInSteps(m_fAudio, audioSkip, "[CvPlayer] MoveFilePointer - audio has a leap")) {
    m_uNextAudio = m_uClipIndexCount;
  }
  m_ullVideoOffset = static_cast<uint64_t>(videoSkip);
  m_ullAudioOffset = static_cast<uint64_t>(audioSkip);
  dprintf("[CvPlayer] File pointer seeking takes %d ms, aPos: %d, vPos: %d fpos of video: %d, audio: %d\n",
          static_cast<int>(MonotonicMs() - began), static_cast<int>(m_uNextAudio), static_cast<int>(m_uNextVideo),
          static_cast<int>(videoSkip), static_cast<int>(audioSkip));
}

void CvPlayer::SeekDShow(long long time) {
  m_llStartTime = time;
  SwitchPlayIndex(time);
  MoveFilePointer();
  if (m_llStartTime < 0) m_llStartTime = 0;
  if (m_pIWiShow) {
    m_pIWiShow->FlushData(0);
    m_pIWiShow->SeekToPosition(m_llStartTime);
    m_pIWiShow->FlushData(0);
  }
  if (CFrameInfoManager* info = m_pFrameInfo) info->FlushInfoBufPool();
  ForgetSentTimes();
}

}  // namespace zorvik
