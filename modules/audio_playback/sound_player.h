// A whole-sound player: loads a file's samples into memory, then plays,
// pauses, stops and reports its duration and position. Its device clock
// counts seconds since its output stream opened.
#ifndef MODULES_AUDIO_PLAYBACK_SOUND_PLAYER_H_
#define MODULES_AUDIO_PLAYBACK_SOUND_PLAYER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pa_stream;

namespace audio_playback {

class PulseConnection;

class SoundPlayer {
 public:
  // Decodes the whole sound at |location|; null with |error| on failure.
  static std::unique_ptr<SoundPlayer> Load(const std::string& location, std::string* error);
  // Decodes bytes in memory.
  static std::unique_ptr<SoundPlayer> LoadMemory(const uint8_t* data, size_t size,
                                                 std::string* error);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  bool Play();
  // Plays from the current time once the device clock reaches |device_time|.
  bool PlayAtTime(double device_time);
  void Pause();
  void Stop();

  double duration() const;
  double current_time();
  // Seconds since the output stream opened; 0 before.
  double device_current_time() const;

 private:
  SoundPlayer() = default;
  static std::unique_ptr<SoundPlayer> Decode(std::unique_ptr<class AudioFile> file,
                                             std::string* error);
  bool OpenStream();
  bool ConnectStream();
  void CloseStream();
  bool StartLocked(uint64_t silence_frames);
  void HaltLocked();
  uint64_t PlayedFrameLocked();
  // Called by the server's stream (not yet in stream_ while connecting).
  void OnWritable(pa_stream* stream, size_t bytes);

  std::vector<uint8_t> pcm_;
  int channels_ = 0;
  int sample_rate_ = 0;
  uint64_t frames_ = 0;

  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  std::chrono::steady_clock::time_point opened_at_;
  bool stream_open_ = false;
  // Guarded by the connection's loop lock once the stream exists.
  bool playing_ = false;
  uint64_t start_frame_ = 0;      // where the current run began
  uint64_t next_frame_ = 0;       // next frame to write
  uint64_t silence_left_ = 0;     // silence to write before the samples
  uint64_t silence_written_ = 0;  // silence written in this run
  uint64_t run_bytes_ = 0;        // bytes written in this run, silence included
  uint64_t paused_frame_ = 0;     // the current time while not playing
};

}  // namespace audio_playback

#endif  // MODULES_AUDIO_PLAYBACK_SOUND_PLAYER_H_
