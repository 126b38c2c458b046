// The hub calls a kernel double does not watch, answered as a quiet hub
// would; the doubles override what their tests record.
#ifndef TESTING_VXMSHELL_QUIET_AVEN_H_
#define TESTING_VXMSHELL_QUIET_AVEN_H_

#include "zorvik/capture/aven.h"

namespace vx_testing {

class QuietAven : public zorvik::IAven {
 public:
  void SetAudioAvenStreamCallback(zorvik::AvenStreamCallback, void*) override {}
  void SetVideoAvenStreamCallback(zorvik::AvenStreamCallback, void*) override {}
  void SetAvenStreamCallback(zorvik::AvenStreamCallback, void*) override {}
  void SetD3D9Manager(void*) override {}
  void SetTivo(void*) override {}
  bool PushVideo(unsigned char*, int, int, int, zorvik::ESRCFormat, wchar_t*) override { return false; }
  bool PushLongVideo(unsigned char*, int, int, int, zorvik::ESRCFormat, wchar_t*, long long) override { return false; }
  void PushMFSample(int, void*, void*) override {}
  void PushLongMFSample(int, void*, void*, long long) override {}
  void ForceKeyFrame() override {}
  bool IsUsingHWVEnc(bool*) override { return false; }
  bool GenerateDummyFrames(long long) override { return false; }
  bool DrainVideoEncoder() override { return false; }
  int GetDx9CapsType(int) override { return 0; }
  void SetPreferVHMFT(bool) override {}
  void SetGOPSize(unsigned) override {}
  bool SetBitrate(unsigned, unsigned) override { return false; }
  bool SetBitrate2(unsigned, unsigned, unsigned) override { return false; }
  void SetQuality(zorvik::eEncMode) override {}
  bool SetVEncValue(unsigned, zorvik::sAvenVEncParam*) override { return false; }
  bool SetMicrophoneWithID(wchar_t*) override { return false; }
  bool IsMicrophoneEffectOn() override { return false; }
  void EnableAutoVolume(bool) override {}
  void SetAudioBitrate(int) override {}
  void ResetAudioDsp(zorvik::EAvenAudioDsp) override {}
  void EnableQA(bool) override {}
  void ResetAudioCapture() override {}
  void* GetAudioDump(unsigned*) override { return nullptr; }
  void DrawCursor(zorvik::ECursorType, int, int) override {}
  void ClearCanvas() override {}
  void SetPen(unsigned, unsigned) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void SetColorCursor(int, int) override {}
  bool FeedExternalVideoH(unsigned char*, unsigned, long long) override { return false; }
  bool FeedExternalVideoL(unsigned char*, unsigned, long long) override { return false; }
  bool FeedExternalAudio(zorvik::ECodecType, unsigned char*, unsigned, long long) override { return false; }
  void EnableAudioPTSLead(bool) override {}

 protected:
  ~QuietAven() = default;
};

}  // namespace vx_testing

#endif  // TESTING_VXMSHELL_QUIET_AVEN_H_
