// Plays an audio file through an output queue fed from three rotating
// buffers, on the default sink or one chosen by name.
#ifndef MODULES_PYVOICEPLAYER_PY_VOICE_PLAYER_H_
#define MODULES_PYVOICEPLAYER_PY_VOICE_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/audio_playback/audio_file.h"
#include "modules/audio_playback/output_queue.h"
#include "modules/audio_playback/stream_format.h"
#include "modules/common/call_gate.h"
#include "modules/common/gated_entry.h"

typedef audio_playback::QueueBuffer* AudioQueueBufferRef;

class PyVoicePlayer {
 public:
  PyVoicePlayer() = default;
  ~PyVoicePlayer();
  PyVoicePlayer(const PyVoicePlayer&) = delete;
  PyVoicePlayer& operator=(const PyVoicePlayer&) = delete;

  bool Open(const wchar_t* path);
  bool Close();
  bool Play();
  bool Pause();
  long long GetCurrentPosition() { return 0; }
  long long GetDuration() { return 0; }
  int PlayAtTime(long long) { return 1; }
  int isPlaying() { return m_playing ? 1 : 0; }
  int SetSpeaker(const wchar_t* unique_id);
  bool FillAudioBuffer(AudioQueueBufferRef buffer);
  bool ReadPacketsIntoBuffer(AudioQueueBufferRef buffer);

  // Queue callback: refills the buffer the queue handed back.
  static void onRequestAudioBuffer(void* context, audio_playback::OutputQueue* queue,
                                   audio_playback::QueueBuffer* buffer);

  // Every entry stays inside it; those that replace the queue or the file
  // shut it; shared, so that an entry can leave it after the player went.
  const std::shared_ptr<CallGate>& Calls() const { return m_calls; }

 private:
  bool InitAudioQueue();
  void DisposeQueue();

  static constexpr uint32_t gBufferSizeBytes = 65536;
  static constexpr int kNumberBuffers = 3;

  const std::shared_ptr<CallGate> m_calls = std::make_shared<CallGate>();
  std::atomic<bool> m_playing{false};
  // The chosen sink's index + 1; 0 is the server's default sink.
  uint32_t m_deviceID = 0;
  std::unique_ptr<audio_playback::OutputQueue> m_queue;
  std::unique_ptr<audio_playback::AudioFile> m_audioFile;
  audio_playback::StreamDescription m_dataFormat;
  std::vector<uint8_t> m_cookie;
  int64_t m_currentPacket = 0;
  uint32_t m_maxPacketSize = 0;
  uint32_t m_numPacketsToRead = 0;
  std::vector<audio_playback::PacketDescription> m_packetDescs;
};

#endif  // MODULES_PYVOICEPLAYER_PY_VOICE_PLAYER_H_
