// The capturer's audio-processing hub: loads the audio processing library
// (Aurivox.so beside the kernel), runs every 10-ms block of the capture
// through one processing instance and keeps the processed bytes for the
// capturer. Without the library the capture passes unprocessed.
#ifndef ZORVIK_CAPTURE_AUDIO_PROCESSING_H_
#define ZORVIK_CAPTURE_AUDIO_PROCESSING_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"

namespace zorvik {

// The processing library's file beside the kernel, loaded lazily and
// locally; its handle, or null with the loader's message logged.
void* LoadAurivox();

class AudioProcessing {
 public:
  // The input volume below which the hub raises it (and unmutes).
  static constexpr float kInputVolumeFloor = 0.75f;

  // echoDump is not used.
  explicit AudioProcessing(void* echoDump);
  ~AudioProcessing();
  AudioProcessing(const AudioProcessing&) = delete;
  AudioProcessing& operator=(const AudioProcessing&) = delete;

  // Queues the bytes and processes every whole 1920-byte block; false
  // (nothing kept) without a processing instance.
  bool processCaptureFrame(unsigned char* data, unsigned long length, int unused);
  // Moves up to capacity processed bytes, oldest first; their number.
  unsigned getProcessedCapturedFrame(unsigned char* dst, unsigned long capacity);
  float get_volume_level(int channel);
  // The device's source name (UTF-8).
  void SetAudioDeviceUniqueID(const char* uniqueId);
  void set_auto_microphone_volume(bool on);

  bool has_instance() const { return m_pInstance != nullptr; }

 private:
  // The current input's volume, the default output's volume and mute.
  void PassVolumes();

  std::recursive_mutex m_lock;
  void* m_hLibrary = nullptr;
  IAudioAutoVolumeAdjuster* m_pInstance = nullptr;
  std::string m_uniqueId;
  std::vector<uint8_t> m_captureQueue;
  std::deque<uint8_t> m_processed;
  std::vector<uint8_t> m_out;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AUDIO_PROCESSING_H_
