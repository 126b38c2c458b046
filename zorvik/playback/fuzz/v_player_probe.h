// The recording-set player's set reader on a set given directly, for the
// fuzzer; the split thread must be idle. Not built into the library: the
// player names this struct as a friend and only fuzzer sources define it.
#ifndef ZORVIK_PLAYBACK_FUZZ_V_PLAYER_PROBE_H_
#define ZORVIK_PLAYBACK_FUZZ_V_PLAYER_PROBE_H_

#include <cstdint>
#include <cstdio>

#include "zorvik/playback/v_player.h"

namespace zorvik {

struct CvPlayerProbe {
  // Entries and open data files, owned by the player afterwards.
  static void AttachSet(CvPlayer* player, SIndexEntry* entries, uint32_t count, FILE* video, FILE* audio) {
    player->CloseIndexFile();
    player->m_pClipIndex.reset(entries);
    player->m_uClipIndexCount = entries ? count : 0;
    player->m_fVideo = video;
    player->m_fAudio = audio;
  }
  static void SetStartTime(CvPlayer* player, long long time) { player->m_llStartTime = time; }
  static bool FeedAnEntry(CvPlayer* player) { return player->FeedAnEntry(); }
  static void CloseSet(CvPlayer* player) { player->CloseIndexFile(); }
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_FUZZ_V_PLAYER_PROBE_H_
