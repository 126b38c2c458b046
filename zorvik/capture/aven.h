// The encoding hub's interface: video sources push pixel buffers in; H.264
// and AAC come out to the recording set, the stream callbacks and one or two
// live publishers. Slots are called by position from other libraries.
#ifndef ZORVIK_CAPTURE_AVEN_H_
#define ZORVIK_CAPTURE_AVEN_H_

#include "zorvik/capture/venc.h"
#include "zorvik/foundation/export.h"

namespace zorvik {

// 0 main H.264, 1 AAC, 2 no audio encoding, 3 low H.264.
enum ECodecType : int {
  ECodecType_H264Main = 0,
  ECodecType_AAC = 1,
  ECodecType_NoAudio = 2,
  ECodecType_H264Low = 3,
};

enum EAven_Notify_ID : int {
  // Argument 1: 0 index file, 1 video file, 2 audio file.
  EAven_Notify_FileFailed = 0,
  // Argument 1: the capturer's event.
  EAven_Notify_Microphone = 1,
};

// Bit 0 the microphone, bit 1 the loopback (system audio).
enum EAvenAudioSource : int { EAvenAudioSource_None = 0, EAvenAudioSource_Mic = 1, EAvenAudioSource_Loopback = 2 };
enum EAvenAudioDsp : int { EAvenAudioDsp_EchoCancellation = 0 };
enum ESRCFormat : int { ESRCFormat_RGB24 = 0, ESRCFormat_ARGB32 = 1 };
enum ECursorType : int { ECursorType_Arrow = 0 };
struct sAvenVEncParam;

typedef int (*AvenNotifyCallback)(void* context, EAven_Notify_ID id, unsigned arg1, unsigned arg2, void* data);
typedef int (*AvenStreamCallback)(void* context, ECodecType codec, unsigned char* data, unsigned size,
                                  long long pts);

// An optional recorder; nothing in the kernel implements it. The hub calls
// PushVideo with every main-stream buffer and PushAudio with every PCM block
// it encodes.
class ITivo {
 public:
  virtual void Release() = 0;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void PushVideo(int kind, void* pixelBuffer, int unused, unsigned width, unsigned height,
                         unsigned stride) = 0;
  virtual void PushAudio(int kind, unsigned char* data, unsigned size, unsigned channels, unsigned bits,
                         unsigned rate) = 0;

 protected:
  ~ITivo() = default;
};

// No virtual destructor: ReleaseAven destroys the hub.
class IAven {
 public:
  virtual bool SetOutputFileName(wchar_t* name) = 0;
  virtual void SetAvenCallback(AvenNotifyCallback notify, void* context) = 0;
  virtual void SetAudioAvenStreamCallback(AvenStreamCallback stream, void* context) = 0;
  virtual void SetVideoAvenStreamCallback(AvenStreamCallback stream, void* context) = 0;
  virtual void SetAvenStreamCallback(AvenStreamCallback stream, void* context) = 0;
  virtual void SetDualEncodeMode(bool dual, unsigned width, unsigned height, unsigned kbps) = 0;
  virtual bool StartAven(ECodecType type) = 0;
  // No callback runs after it returns.
  virtual bool StopAven() = 0;
  virtual void ReleaseAven() = 0;
  virtual void SetD3D11Manager(void* manager) = 0;
  virtual void SetD3D9Manager(void* manager) = 0;
  virtual void SetTivo(void* recorder) = 0;
  virtual bool PushVideo(unsigned char* data, int width, int height, int stride, ESRCFormat format,
                         wchar_t* text) = 0;
  virtual bool PushLongVideo(unsigned char* data, int width, int height, int stride, ESRCFormat format,
                             wchar_t* text, long long pts) = 0;
  // Takes over one reference to the pixel buffer (vxrtc::PlatformPixelBuffer)
  // and the optional ticket on every path.
  virtual void PushMFSample(int index, void* pixelBuffer, void* ticket) = 0;
  virtual void PushLongMFSample(int index, void* pixelBuffer, void* ticket, long long pts) = 0;
  virtual void SetTarnRtmp(void* main, void* low) = 0;
  virtual void ForceKeyFrame() = 0;
  virtual bool IsUsingHWVEnc(bool* hardware) = 0;
  virtual bool GenerateDummyFrames(long long pts) = 0;
  virtual bool DrainVideoEncoder() = 0;
  virtual int GetDx9CapsType(int) = 0;
  virtual void SetPreferVHMFT(bool) = 0;
  virtual void SetGOPSize(unsigned frames) = 0;
  virtual bool SetBitrate(unsigned kbps1, unsigned kbps2) = 0;
  virtual bool SetBitrate2(unsigned kbps1, unsigned kbps2, unsigned inputFPS) = 0;
  virtual void SetQuality(eEncMode mode) = 0;
  virtual bool SetVEncValue(unsigned, sAvenVEncParam*) = 0;
  virtual bool SetMicrophone(wchar_t* name) = 0;
  virtual bool SetMicrophoneWithID(wchar_t* id) = 0;
  virtual bool IsMicrophoneEffectOn() = 0;
  virtual bool SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t* speaker) = 0;
  virtual bool StartAudioPreview() = 0;
  virtual void MuteAudio(EAvenAudioSource mask) = 0;
  virtual void EnableAutoVolume(bool enable) = 0;
  virtual bool EnableAutoLoopbackVolumeDecrease(bool enable) = 0;
  virtual bool EnablePanelistAudioSetting(bool on) = 0;
  virtual float GetVolumeLevel(int channel) = 0;
  virtual bool StopAudioPreview() = 0;
  virtual bool GetAudioFormat(unsigned* channels, unsigned* rate, unsigned* bits) = 0;
  virtual void SetAudioBitrate(int bitrate) = 0;
  virtual void ResetAudioDsp(EAvenAudioDsp dsp) = 0;
  virtual bool SwitchMic(wchar_t* name, wchar_t* id) = 0;
  virtual bool SwitchSpk(wchar_t* id, wchar_t* name) = 0;
  virtual void EnableQA(bool enable) = 0;
  virtual void ResetAudioCapture() = 0;
  virtual void* GetAudioDump(unsigned* size) = 0;
  virtual void DrawCursor(ECursorType type, int x, int y) = 0;
  virtual void ClearCanvas() = 0;
  virtual void SetPen(unsigned width, unsigned color) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual void LineTo(int x, int y) = 0;
  virtual void SetColorCursor(int, int) = 0;
  virtual bool FeedExternalVideoH(unsigned char* data, unsigned size, long long pts) = 0;
  virtual bool FeedExternalVideoL(unsigned char* data, unsigned size, long long pts) = 0;
  virtual bool FeedExternalAudio(ECodecType codec, unsigned char* data, unsigned size, long long pts) = 0;
  virtual void EnableAudioPTSLead(bool enable) = 0;

 protected:
  ~IAven() = default;
};

}  // namespace zorvik

ZORVIK_EXPORT zorvik::IAven* CreateAven(unsigned width, unsigned height, unsigned kbps);

#endif  // ZORVIK_CAPTURE_AVEN_H_
