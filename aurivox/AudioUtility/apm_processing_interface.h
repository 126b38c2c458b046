#ifndef AURIVOX_AUDIOUTILITY_APM_PROCESSING_INTERFACE_H_
#define AURIVOX_AUDIOUTILITY_APM_PROCESSING_INTERFACE_H_

#include <cstdint>

// The object of the outside processing module VXApm, called by slot: the
// order below is the contract between the library and the module. Slots 2, 3
// and 6 are not used but keep their places. There is no destructor slot:
// Release ends the object.
class IApmProcessing {
 public:
  // Frame size in samples for 10 ms at the rate.
  virtual int16_t SetFormat(int rate, int channels) = 0;
  // mode 2 on, 0 off.
  virtual void EnableEchoCancellation(int mode) = 0;
  virtual void Unused2() = 0;
  virtual void Unused3() = 0;
  // level 1 (lowest) to 4 (highest); 0 off.
  virtual void EnableNoiseSuppression(int level) = 0;
  virtual void EnableGainControl(bool on, int level) = 0;
  virtual void Unused6() = 0;
  // Processes one 10 ms mono frame in place; returns the new analog level.
  virtual int ProcessCapture(int16_t* frame, int analog_level, int reserved) = 0;
  virtual void AnalyzeRender(int16_t* frame) = 0;
  virtual int64_t GetEchoStatistics() = 0;
  virtual void Release() = 0;
  virtual float SetRenderSpeechDb(float db) = 0;
  virtual void EnableOwnGainControl(bool on) = 0;

 protected:
  ~IApmProcessing() = default;
};

// The module's one entry, looked up by this name.
using CreateAudioProcessingFunction = IApmProcessing* (*)();

#endif  // AURIVOX_AUDIOUTILITY_APM_PROCESSING_INTERFACE_H_
