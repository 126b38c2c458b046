// Test-only: a queue buffer no player made, to hand to the player's
// buffer entries.
#ifndef MODULES_PYVOICEPLAYER_TESTS_PROBE_FOREIGN_BUFFER_H_
#define MODULES_PYVOICEPLAYER_TESTS_PROBE_FOREIGN_BUFFER_H_

#include "modules/PyVoicePlayer/py_voice_player.h"

inline AudioQueueBufferRef ForeignBuffer() {
  static audio_playback::QueueBuffer buffer;
  buffer.data.resize(65536);
  return &buffer;
}

#endif  // MODULES_PYVOICEPLAYER_TESTS_PROBE_FOREIGN_BUFFER_H_
