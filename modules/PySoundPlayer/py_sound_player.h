// Python's sound player: opens (and starts) a sound, plays, pauses, closes
// and reports duration and position through the module's player.
#ifndef MODULES_PYSOUNDPLAYER_PY_SOUND_PLAYER_H_
#define MODULES_PYSOUNDPLAYER_PY_SOUND_PLAYER_H_

#include <atomic>
#include <memory>

#include "modules/PySoundPlayer/av_player.h"
#include "modules/common/call_gate.h"
#include "modules/common/gated_entry.h"
#include "modules/common/py_callback.h"

class PySoundPlayer : public PyCallback {
 public:
  PySoundPlayer();
  ~PySoundPlayer() override;
  PySoundPlayer(const PySoundPlayer&) = delete;
  PySoundPlayer& operator=(const PySoundPlayer&) = delete;

  bool Open(const wchar_t* location);
  bool Close();
  bool Play();
  bool Pause();
  long long GetCurrentPosition();
  long long GetDuration();
  int PlayAtTime(long long time);
  int isPlaying() { return m_playing ? 1 : 0; }
  int SetSpeaker(const wchar_t* unique_id);

  // Every entry stays inside it; Open and the end shut it. Shared, so that
  // an entry can leave it after the player went.
  const std::shared_ptr<CallGate>& Calls() const { return m_calls; }

 private:
  const std::shared_ptr<CallGate> m_calls = std::make_shared<CallGate>();
  sound_player::AVFPlayer* m_player;
  std::atomic<bool> m_playing{false};
};

#endif  // MODULES_PYSOUNDPLAYER_PY_SOUND_PLAYER_H_
