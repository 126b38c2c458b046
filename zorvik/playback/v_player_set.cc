// The playlist and the current set: building the list, reading a set's
// index and opening its data files, moving from set to set.
#include <cwchar>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/v_player.h"
#include "zorvik/playback/wfopen.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik {

namespace {

// Counts of kinds 0, 2 and 1 with their first and last index times.
struct KindSpan {
  long long first = -1;
  long long last = -1;
  int count = 0;
  void Add(long long pts) {
    if (count++ == 0) first = pts;
    last = pts;
  }
  double Seconds() const { return count ? (static_cast<double>(last) - first) / 10000000.0 : 0.0; }
};

}  // namespace

void CvPlayer::BuildNames(const std::wstring& base) {
  m_pwVideoFilename = base + L".264";
  m_pwAudioFilename = base + L".aac";
  m_pwIndexFilename = base + L".idx";
}

bool CvPlayer::UpdatePlaylist(const wchar_t* list, EvPlayer_FileType kind, unsigned int startIndex) {
  dprintf("[CvPlayer] UpdatePlaylist >> nStartIndex:%d\n", startIndex);
  m_TargetName.clear();
  bool haveTarget = false;
  if (list) {
    m_Playlist.clear();
    m_uTotalEntries = 0;
    m_llTotalDuration = 0;
    m_llBaseDuration = 0;
    m_nCurrentPlayedIndex = -1;
    m_llLastPosition = 0;
    m_llStartTime = 0;
    m_nMode = kind;
    long long total = 0;
    for (const wchar_t* path = list; *path; path += wcslen(path) + 1) {
      dprintf(L"[CvPlayer] UpdatePlaylist got %s\n", path);
      vPlayerIndexFileInfo info;
      info.pIndexFileName = path;
      SIndexEntry* entries = nullptr;
      long long duration = 0;
      info.uCount = zorvik::ReadIndexFile(&info.pIndexFileName[0], &entries, &duration, nullptr, nullptr, nullptr);
      delete[] entries;
      info.llDuration = info.uCount ? duration : 0;
      total = TimeSum(total, info.llDuration);
      info.llAccDuration = total;
      m_uTotalEntries += info.uCount;
      dprintf(L"[CvPlayer] pIndexFileName:%s, count:%d, duration:%I64d, llAccDuration:%I64d, flen:%d\n", path,
              info.uCount, info.llDuration, info.llAccDuration, static_cast<int>(wcslen(path)));
      if (m_Playlist.size() == startIndex) {
        m_TargetName = path;
        haveTarget = true;
        m_nCurrentPlayedIndex = static_cast<int32_t>(startIndex);
        m_llBaseDuration = m_Playlist.empty() ? 0 : m_Playlist.back().llAccDuration;
        dprintf(L"[CvPlayer] Find target file:%s, index:%d, m_llBaseDuration:%I64d, duration:%I64d\n", path,
                startIndex, m_llBaseDuration.load(), info.llDuration);
      }
      m_Playlist.push_back(std::move(info));
    }
    m_llTotalDuration = total;
  } else if (startIndex >= m_Playlist.size()) {
    dprintf("[CvPlayer] !!!Error, pIndexFileInfo is NULL\n");
  } else {
    m_TargetName = m_Playlist[startIndex].pIndexFileName;
    haveTarget = true;
    m_nCurrentPlayedIndex = static_cast<int32_t>(startIndex);
    // The start set's place on the time line, not the set played before.
    m_llBaseDuration = startIndex == 0 ? 0 : m_Playlist[startIndex - 1].llAccDuration;
    dprintf("[CvPlayer] reuse current file list, flen:%d\n", static_cast<int>(m_TargetName.size()));
  }
  bool result = false;
  if (m_nMode == vPlayer_Type_IndexList && haveTarget) {
    BuildNames(m_TargetName);
    result = true;
  } else {
    m_pwVideoFilename.clear();
    m_pwAudioFilename.clear();
    m_pwIndexFilename.clear();
  }
  m_bNewVideoFile = true;
  m_bNewAudioFile = true;
  m_ullVideoOffset = 0;
  m_ullAudioOffset = 0;
  dprintf("[CvPlayer] UpdatePlaylist << bRet:%d (file count:%d, total duration:%I64d, total index:%d)\n", result,
          static_cast<int>(m_Playlist.size()), m_llTotalDuration.load(), m_uTotalEntries);
  return result;
}

void CvPlayer::CloseDataFiles() {
  for (FILE** file : {&m_fVideo, &m_fAudio}) {
    if (*file) fclose(*file);
    *file = nullptr;
  }
}

void CvPlayer::ClosePublisherFiles() {
  for (FILE** file : {&m_fVRTMP, &m_fARTMP}) {
    if (*file) fclose(*file);
    *file = nullptr;
  }
  m_ullVRTMPPos = 0;
  m_ullARTMPPos = 0;
}

void CvPlayer::CloseIndexFile() {
  CloseDataFiles();
  ClosePublisherFiles();
  m_pClipIndex.reset();
  m_uClipIndexCount = 0;
  if (m_pIWiShow) m_pIWiShow->StopStreaming();
  m_uNextVideo = 0;
  m_uNextAudio = 0;
  FreeReadBuffer();
  dprintf("[CvPlayer] playback is stopped\n");
}

bool CvPlayer::ReadIndexFile(bool start) {
  m_llClipDuration = 0;
  m_pClipIndex.reset();
  m_uClipIndexCount = 0;
  if (!m_pwIndexFilename.empty()) {
    SIndexEntry* entries = nullptr;
    long long duration = 0;
    std::wstring path = m_pwIndexFilename;
    m_uClipIndexCount = zorvik::ReadIndexFile(&path[0], &entries, &duration, nullptr, nullptr, nullptr);
    m_pClipIndex.reset(m_uClipIndexCount ? entries : nullptr);
    if (m_uClipIndexCount) m_llClipDuration = duration;
  }
  bool ok = !m_pwIndexFilename.empty();
  if (ok) {
    m_fVideo = _wfopen(m_pwVideoFilename.c_str(), L"rb");
    if (!m_fVideo) {
      dprintf(L"[CvPlayer] Error! Cannot open video file m_pwVideoFilename:%s\n", m_pwVideoFilename.c_str());
      m_pClipIndex.reset();
      m_uClipIndexCount = 0;
    }
    m_fAudio = _wfopen(m_pwAudioFilename.c_str(), L"rb");
    if (!m_fAudio) {
      dprintf(L"[CvPlayer] Error! Cannot open audio file m_pwAudioFilename:%s\n", m_pwAudioFilename.c_str());
      ok = false;
    }
  }
  if (ok && m_uClipIndexCount) {
    KindSpan spans[3];
    for (uint32_t i = 0; i < m_uClipIndexCount; ++i) {
      const SIndexEntry& e = m_pClipIndex[i];
      if (e.kind == kIndexVideo) spans[0].Add(e.pts);
      if (e.kind == kIndexLowVideo) spans[1].Add(e.pts);
      if (e.kind == kIndexAudio) spans[2].Add(e.pts);
    }
    dprintf("Index file analyze result:\n");
    dprintf("  First video: %I64d, last video: %I64d. Video duration: %3.2fs. %d samples\n", spans[0].first,
            spans[0].last, spans[0].Seconds(), spans[0].count);
    dprintf("  First video_low: %I64d, last video_low: %I64d. Video_low duration: %3.2fs. %d samples\n",
            spans[1].first, spans[1].last, spans[1].Seconds(), spans[1].count);
    dprintf("  First audio: %I64d, last audio: %I64d. Audio duration: %3.2fs. %d samples\n", spans[2].first,
            spans[2].last, spans[2].Seconds(), spans[2].count);
    if (!SearchFirstAV()) ok = false;
  } else {
    ok = false;
  }
  if (ok && start) {
    m_bVideoEosFed = false;
    m_bAudioEosFed = false;
    m_llStartTime = 0;
    if (!m_pIWiShow) {
      dprintf("[CvPlayer] error! cannot start streaming\n");
      ok = false;
    } else {
      m_pIWiShow->StartStreaming();
      if (m_llBaseDuration != 0) {
        m_pIWiShow->SeekToPosition(m_llBaseDuration);
        m_pIWiShow->FlushData(0);
        m_llStartTime = m_llBaseDuration.load();
      }
      dprintf("[CvPlayer] in streaming mode, duration: %I64d, total duration:%I64d, m_llStartTime:%I64d, "
              "m_llBaseDuration:%I64d\n",
              m_llClipDuration.load(), m_llTotalDuration.load(), m_llStartTime.load(), m_llBaseDuration.load());
    }
  } else if (ok) {
    dprintf("[CvPlayer] doesn't need StreamStreaming again\n");
  }
  if (!ok) {
    dprintf("[CvPlayer] fail to ReadIndexFile, clean up resource\n");
    CloseDataFiles();
    // Nothing of a set without its files is read: its index goes with them.
    m_pClipIndex.reset();
    m_uClipIndexCount = 0;
    m_uNextVideo = 0;
    m_uNextAudio = 0;
    return false;
  }
  Notify(vPlayer_Notify_Start, static_cast<unsigned int>(m_nCurrentPlayedIndex.load()), 0, nullptr);
  return true;
}

bool CvPlayer::SwitchPlayIndex(long long time) {
  dprintf("[CvPlayer] SwitchPlayIndex >> llCurrentTime:%I64d\n", time);
  const int32_t before = m_nCurrentPlayedIndex;
  const int32_t size = static_cast<int32_t>(m_Playlist.size());
  if (time == -1) {
    if (before >= 0 && before < size - 1) {
      m_llBaseDuration = m_Playlist[before].llAccDuration;
      m_nCurrentPlayedIndex = before + 1;
    } else {
      dprintf("[CvPlayer] SwitchPlayIndex, !!! Meet the end of file groups \n");
    }
  } else {
    int32_t found = size;
    long long previousEnd = 0;
    for (int32_t i = 0; i < size; ++i) {
      if (previousEnd <= time && time < m_Playlist[i].llAccDuration) {
        found = i;
        m_llBaseDuration = previousEnd;
        dprintf("[CvPlayer] SwitchPlayIndex, llCurrentTime:%I64d, m_llBaseDuration:%I64d, (switch index from %d to "
                "%d)\n",
                time, previousEnd, before, i);
        break;
      }
      dprintf("[CvPlayer] SwitchPlayIndex, llCurrentDuration:%I64d, index:%d\n", m_Playlist[i].llAccDuration, i);
      previousEnd = m_Playlist[i].llAccDuration;
    }
    m_nCurrentPlayedIndex = found;
  }
  bool result = false;
  const int32_t now = m_nCurrentPlayedIndex;
  if (now != before && now >= 0 && now < size) {
    CloseDataFiles();
    m_pClipIndex.reset();
    m_uClipIndexCount = 0;
    m_TargetName = m_Playlist[now].pIndexFileName;
    dprintf(L"[CvPlayer] p->pIndexFileName:%s, m_nCurrentPlayedIndex:%d\n", m_TargetName.c_str(), now);
    BuildNames(m_TargetName);
    m_uNextVideo = 0;
    m_uNextAudio = 0;
    result = ReadIndexFile(false);
    if (!result) {
      // Passed over: the owner hears which set could not be played.
      dprintf("[CvPlayer] Error! set %d cannot be read, passed over\n", now);
      Notify(vPlayer_Notify_NotLoaded, static_cast<unsigned int>(now), 0, nullptr);
    }
  }
  m_bNewVideoFile = true;
  m_bNewAudioFile = true;
  m_ullVideoOffset = 0;
  m_ullAudioOffset = 0;
  dprintf(L"[CvPlayer] SwitchPlayIndex << (bRet:%d) (m_llBaseDuration:%I64d) (m_pwIndexFilename:%s)\n", result,
          m_llBaseDuration.load(), m_pwIndexFilename.c_str());
  return result;
}

}  // namespace zorvik
