// The network player the fuzzers drive: one per process, without a decoder,
// its log quiet (every step logs).
#ifndef ZORVIK_PLAYBACK_FUZZ_QUIET_PLAYER_H_
#define ZORVIK_PLAYBACK_FUZZ_QUIET_PLAYER_H_

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/n_player.h"

namespace zorvik_fuzz {

inline zorvik::CnPlayer* QuietPlayer() {
  static zorvik::CnPlayer* player = [] {
    SetLogMode(nullptr, false, false);
    bool ok = false;
    return new zorvik::CnPlayer(&ok, nullptr);
  }();
  return player;
}

}  // namespace zorvik_fuzz

#endif  // ZORVIK_PLAYBACK_FUZZ_QUIET_PLAYER_H_
