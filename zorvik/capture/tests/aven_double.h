// An encoding hub that only takes pushed pixel buffers, for sources' tests.
#ifndef ZORVIK_CAPTURE_TESTS_AVEN_DOUBLE_H_
#define ZORVIK_CAPTURE_TESTS_AVEN_DOUBLE_H_

#include <atomic>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/foundation/ticket.h"

namespace zorvik_test {

using namespace zorvik;  // NOLINT: the interface's own types

class PushCountingHub : public IAven {
 public:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  bool SetOutputFileName(wchar_t* name) override { return false; }
  void SetAvenCallback(AvenNotifyCallback notify, void* context) override {}
  void SetAudioAvenStreamCallback(AvenStreamCallback stream, void* context) override {}
  void SetVideoAvenStreamCallback(AvenStreamCallback stream, void* context) override {}
  void SetAvenStreamCallback(AvenStreamCallback stream, void* context) override {}
  void SetDualEncodeMode(bool dual, unsigned width, unsigned height, unsigned kbps) override {}
  bool StartAven(ECodecType type) override { return false; }
  bool StopAven() override { return false; }
  void ReleaseAven() override {}
  void SetD3D11Manager(void* manager) override {}
  void SetD3D9Manager(void* manager) override {}
  void SetTivo(void* recorder) override {}
  bool PushVideo(unsigned char* data, int width, int height, int stride, ESRCFormat format, wchar_t* text) override { return false; }
  bool PushLongVideo(unsigned char* data, int width, int height, int stride, ESRCFormat format, wchar_t* text, long long pts) override { return false; }
  void PushMFSample(int index, void* pixelBuffer, void* ticket) override { OnPush(index, pixelBuffer, ticket); }
  void PushLongMFSample(int index, void* pixelBuffer, void* ticket, long long pts) override {}
  void SetTarnRtmp(void* main, void* low) override {}
  void ForceKeyFrame() override {}
  bool IsUsingHWVEnc(bool* hardware) override { return false; }
  bool GenerateDummyFrames(long long pts) override { return false; }
  bool DrainVideoEncoder() override { return false; }
  int GetDx9CapsType(int) override { return 0; }
  void SetPreferVHMFT(bool) override {}
  void SetGOPSize(unsigned frames) override {}
  bool SetBitrate(unsigned kbps1, unsigned kbps2) override { return false; }
  bool SetBitrate2(unsigned kbps1, unsigned kbps2, unsigned inputFPS) override { return false; }
  void SetQuality(eEncMode mode) override {}
  bool SetVEncValue(unsigned, sAvenVEncParam*) override { return false; }
  bool SetMicrophone(wchar_t* name) override { return false; }
  bool SetMicrophoneWithID(wchar_t* id) override { return false; }
  bool IsMicrophoneEffectOn() override { return false; }
  bool SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t* speaker) override { return false; }
  bool StartAudioPreview() override { return false; }
  void MuteAudio(EAvenAudioSource mask) override {}
  void EnableAutoVolume(bool enable) override {}
  bool EnableAutoLoopbackVolumeDecrease(bool enable) override { return false; }
  bool EnablePanelistAudioSetting(bool on) override { return false; }
  float GetVolumeLevel(int channel) override { return 0; }
  bool StopAudioPreview() override { return false; }
  bool GetAudioFormat(unsigned* channels, unsigned* rate, unsigned* bits) override { return false; }
  void SetAudioBitrate(int bitrate) override {}
  void ResetAudioDsp(EAvenAudioDsp dsp) override {}
  bool SwitchMic(wchar_t* name, wchar_t* id) override { return false; }
  bool SwitchSpk(wchar_t* id, wchar_t* name) override { return false; }
  void EnableQA(bool enable) override {}
  void ResetAudioCapture() override {}
  void* GetAudioDump(unsigned* size) override { return nullptr; }
  void DrawCursor(ECursorType type, int x, int y) override {}
  void ClearCanvas() override {}
  void SetPen(unsigned width, unsigned color) override {}
  void MoveTo(int x, int y) override {}
  void LineTo(int x, int y) override {}
  void SetColorCursor(int, int) override {}
  bool FeedExternalVideoH(unsigned char* data, unsigned size, long long pts) override { return false; }
  bool FeedExternalVideoL(unsigned char* data, unsigned size, long long pts) override { return false; }
  bool FeedExternalAudio(ECodecType codec, unsigned char* data, unsigned size, long long pts) override { return false; }
  void EnableAudioPTSLead(bool enable) override {}
#pragma GCC diagnostic pop

  std::atomic<int> pushes{0};
  std::atomic<int> lastWidth{0};

 private:
  // Takes over the reference and the ticket, as the hub does.
  void OnPush(int, void* pixelBuffer, void* ticket) {
    auto* buffer = static_cast<vxrtc::PlatformPixelBuffer*>(pixelBuffer);
    if (buffer) {
      lastWidth.store(buffer->width());
      buffer->Release();
    }
    if (ticket) static_cast<zorvik::CTicket*>(ticket)->Free();
    pushes.fetch_add(1);
  }
};

}  // namespace zorvik_test

#endif  // ZORVIK_CAPTURE_TESTS_AVEN_DOUBLE_H_
