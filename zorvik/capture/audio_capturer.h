// The kernel's audio sources: one interface for the single-device capturer,
// the microphone and system-audio mixer and the virtual-device helpers, and
// the factories the encoding hub gets its source from. Every source delivers
// signed 16-bit little-endian interleaved stereo at 48000 Hz (1920 bytes per
// 10 ms); times are 100-ns units.
#ifndef ZORVIK_CAPTURE_AUDIO_CAPTURER_H_
#define ZORVIK_CAPTURE_AUDIO_CAPTURER_H_

#include <cstdint>

#include "zorvik/foundation/export.h"
#include "zorvik/foundation/ticket.h"

namespace zorvik {

// Any value above 2 behaves as 3, a plain device without a fixed role.
enum EAudSource : int {
  EAudSource_Microphone = 0,
  EAudSource_Loopback = 1,
  EAudSource_Mixed = 2,
  EAudSource_Any = 3,
};

enum EAudioDsp : int { EAudioDsp_EchoCancellation = 0 };

constexpr unsigned kPcmChannels = 2;
constexpr unsigned kPcmRate = 48000;
constexpr unsigned kPcmBits = 16;
constexpr unsigned kPcmBytesPer10Ms = kPcmRate / 100 * kPcmChannels * kPcmBits / 8;
static_assert(kPcmBytesPer10Ms == 1920, "10 ms of the kernel's PCM");

// Event 0: the device in use was lost; 1: a device changed (mixer).
enum EAudCaptureEvent : int { EAudCaptureEvent_DeviceLost = 0, EAudCaptureEvent_DeviceChanged = 1 };
typedef void (*AudioCaptureCallback)(void* context, int event, EAudSource source);

// No virtual destructor: a source is given back with Close, which deletes it.
class IAudioCapturer {
 public:
  virtual bool StartAudioCapture(bool noEncoding) = 0;
  virtual bool MuteAudio(EAudSource source, bool mute) = 0;
  virtual bool ZeroAudioVolume(EAudSource source, bool zero) = 0;
  virtual bool StopAudioCapture() = 0;
  virtual bool StartAudioPreview() = 0;
  // -2.0 outside capture and preview; -1.0 has a meaning of its own.
  virtual float GetVolumeLevel(int channel) = 0;
  virtual bool StopAudioPreview() = 0;
  // A worker step: frees in (may be null), fills out with one PCM block and
  // its time or leaves its size 0, and returns the pause in milliseconds.
  virtual int CaptureAudio(CTicket* in, CTicket* out) = 0;
  // Null pointers are skipped.
  virtual bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) = 0;
  virtual bool EnableAutoVolume(bool enable) = 0;
  virtual bool EnableAutoLoopbackVolumeDecrease(bool enable) = 0;
  virtual bool EnablePanelistAudioSetting(bool on) = 0;
  virtual bool EnableYornAudioDevice(bool enable) = 0;
  virtual void Close() = 0;
  virtual void SetCallback(AudioCaptureCallback callback, void* context) = 0;
  virtual void ResetAudioDsp(EAudioDsp dsp) = 0;
  virtual bool SwitchMic(wchar_t* name, wchar_t* uniqueId) = 0;
  virtual bool SwitchSpk(wchar_t* name, wchar_t* uniqueId) = 0;
  virtual void EnableQA(bool enable) = 0;
  virtual int64_t GetTotalRecvFrames() = 0;
  virtual int64_t GetTotalSendFrames() = 0;
  virtual int64_t GetLastOutPTS() = 0;
  virtual bool IsMicrophoneEffectOn() { return false; }
  virtual bool IsMixer() = 0;
  virtual void SetEchoDump(void* dump) = 0;
  virtual void* GetEchoDump() = 0;

 protected:
  ~IAudioCapturer() = default;
};

// A source of the given kind for the device with this display name ("*" the
// default device), or null when none can be opened.
IAudioCapturer* CreateAudioCap(EAudSource source, wchar_t* name);
// A plain capturer for the device with this platform unique id, or null.
IAudioCapturer* CreateAudioCapWithID(EAudSource source, wchar_t* uniqueId);

}  // namespace zorvik

// Whether the virtual loopback device is installed and present.
ZORVIK_EXPORT bool IsYornAudioDeviceReady();

#endif  // ZORVIK_CAPTURE_AUDIO_CAPTURER_H_
