#ifndef AURIVOX_AUDIOUTILITY_AUDIO_PROCESSING_H_
#define AURIVOX_AUDIOUTILITY_AUDIO_PROCESSING_H_

#include <cstdint>
#include <string>

#include "aurivox/AudioUtility/apm_processing_interface.h"

// Only its address matters: dladdr on it names the file that carries the
// library's code.
extern "C" void dummyfuncaurivox();

namespace aurivox {

// One object of the outside processing module "VXApm.so", loaded from the
// directory of the file that carries this code. Without the module or its
// entry every call does nothing and capture frames pass unchanged.
class AudioProcessing {
 public:
  static constexpr char kModuleName[] = "VXApm.so";

  explicit AudioProcessing(const char* name);
  ~AudioProcessing();
  AudioProcessing(const AudioProcessing&) = delete;
  AudioProcessing& operator=(const AudioProcessing&) = delete;

  // The frame size: the module's answer, or rate / 100 without it (the
  // result is then 0).
  int16_t SetFormat(int rate, int channels);
  void EnableEchoCancellation(bool on);
  void EnableGainControl(bool on, int level);
  void EnableNoiseSupression(bool on, int level);
  // The new analog level; without the module the level given, so a caller
  // that applies it leaves the microphone as it is.
  int ProcessCaptureFrame(int16_t* frame, int level);
  void AnalyzeRenderFrame(int16_t* frame);
  int64_t GetEchoStatistics();
  float SetRenderSpeechDb(float db);
  void SetVXAGCEnabled(bool on);

  bool available() const { return apm_ != nullptr; }
  bool echo_cancellation() const { return aec_enabled_; }
  int16_t frame_size() const { return frame_size_; }

 private:
  std::string name_;
  IApmProcessing* apm_ = nullptr;
  bool aec_enabled_ = false;
  int16_t frame_size_ = 0;
  void* module_ = nullptr;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_AUDIO_PROCESSING_H_
