// The network player's reader steps on bytes given directly, for the
// fuzzers and the unit tests; only on a player whose download thread is
// idle. Not built into the library: the player names this struct as a
// friend and only test and fuzzer sources define it.
#ifndef ZORVIK_PLAYBACK_FUZZ_N_PLAYER_PROBE_H_
#define ZORVIK_PLAYBACK_FUZZ_N_PLAYER_PROBE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "zorvik/playback/n_player.h"

namespace zorvik {

struct CnPlayerProbe {
  // One TS file remuxed into `sink` as a listed file is; true when all of it
  // went in.
  static bool RemuxBytes(CnPlayer* player, const uint8_t* data, uint32_t size, IM4GenLive* sink) {
    if (player->m_uThreadCmd != kCmdIdle || !sink || !FirstRecord(player, kStreamTypeTs)) return false;
    player->m_eFileType = vPlayer_Type_TS_Remux;
    player->ResetReadingState();
    player->m_bDroptoNextI = false;
    player->m_bRemuxDropped = false;
    player->m_eLastM4Event = 0;
    player->m_uGetURLIndex = 0;
    player->m_uReadURLIndex = 0;
    player->m_llPayloadPTSOffset = 0;
    player->m_pM4Gen = sink;
    int result = kRemuxLoadFailed;
    if (unsigned char* at = player->LockRemuxRing(size, "(given bytes)")) {
      memcpy(at, data, size);
      player->CommitRemuxRing(player->Record(0), at, size);
      result = player->RemuxLoadedFile(1);
    }
    player->m_pM4Gen = nullptr;
    return result == kRemuxAllDone;
  }

  // One RTMP read: an FLV tag from its header on.
  static void HandleRtmpTag(CnPlayer* player, const uint8_t* data, uint32_t size) {
    player->HandleRtmpTag(data, size);
  }

  // One FLV video tag's body through the HTTP FLV reader; `dropToKey` is the
  // wait for a key frame that ends with the sequence header put before it.
  static bool ReadFlvVideo(CnPlayer* player, const uint8_t* body, uint32_t size, uint32_t timeStamp, bool dropToKey) {
    if (player->m_uThreadCmd != kCmdIdle || size > kPlayerBufferSize || !FirstRecord(player, kStreamType720p)) {
      return false;
    }
    player->m_eFileType = vPlayer_Type_FLV_H;
    if (size) memcpy(player->m_pReadBuf.get(), body, size);
    const FLVTagInfo info{0, kFlvTagVideo, size, timeStamp, 0};
    player->m_bDroptoNextI = dropToKey;
    return player->ReadFlvVideo(info, player->Record(0));
  }

 private:
  // The record the steps read from: the first, made when the list is
  // empty; null when it cannot be made.
  static nPlayerURLInfo* FirstRecord(CnPlayer* player, uint32_t streamType) {
    if (player->m_PlayerURLInfoList.empty()) {
      std::unique_ptr<nPlayerURLInfo> record(new (std::nothrow)
                                                 nPlayerURLInfo(L"", L"", L"", 0, streamType, 720));
      if (!record) return nullptr;
      record->m_Index = 0;
      player->m_PlayerURLInfoList.push_back(std::move(record));
    }
    return player->Record(0);
  }
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_FUZZ_N_PLAYER_PROBE_H_
