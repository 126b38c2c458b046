#ifndef VXRTC_API_RECORDING_PLAYER_H_
#define VXRTC_API_RECORDING_PLAYER_H_

#include <cstdint>

namespace vxrtc {

// Handed to the player and kept; the player never calls it.
class RecordingPlayerObserver {
 public:
  virtual ~RecordingPlayerObserver() {}
};

// Plays a network packet capture through the engine's receive side. The
// host calls it by slot: keep the order.
class RecordingPlayer {
 public:
  virtual ~RecordingPlayer() {}
  // The factories are the engine's VideoFactory and AudioFactory.
  virtual bool InitializePlayer(void* video_factory, void* audio_factory, RecordingPlayerObserver* observer) = 0;
  virtual bool FinalizePlayer() = 0;
  // The folder ends with a path separator.
  virtual bool SetRecordingFolder(const char* folder) = 0;
  virtual bool SetMaximumMediaChannel(uint32_t video_channel_num, uint32_t audio_channel_num) = 0;
  virtual bool EnableLocalWebcamChannel(bool enable) = 0;
  virtual bool EnableLocalDesktopChannel(bool enable) = 0;
  virtual bool EnableLocalMicrophoneChannel(bool enable) = 0;
  virtual bool Play() = 0;
  virtual bool Pause() = 0;
  virtual bool Stop() = 0;
  virtual bool Seek(int64_t position) = 0;
  virtual bool GetDuration(int64_t* duration) = 0;
  virtual bool GetCurrentClock(int64_t* clock) = 0;
  virtual bool EnableLoop(bool enable) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_API_RECORDING_PLAYER_H_
