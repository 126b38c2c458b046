// CAven, the encoding hub behind IAven.
#ifndef ZORVIK_CAPTURE_AVEN_HUB_H_
#define ZORVIK_CAPTURE_AVEN_HUB_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "zorvik/capture/aenc.h"
#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/recording_set.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/video_frame_queue.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik {

enum EAvenState : unsigned { kAvenCreated = 0, kAvenStopped = 1, kAvenWorking = 2, kAvenSwitching = 3 };

class CAven final : public IAven {
 public:
  CAven(unsigned width, unsigned height, unsigned kbps);

  bool SetOutputFileName(wchar_t* name) override;
  void SetAvenCallback(AvenNotifyCallback notify, void* context) override;
  void SetAudioAvenStreamCallback(AvenStreamCallback stream, void* context) override;
  void SetVideoAvenStreamCallback(AvenStreamCallback stream, void* context) override;
  void SetAvenStreamCallback(AvenStreamCallback stream, void* context) override;
  void SetDualEncodeMode(bool dual, unsigned width, unsigned height, unsigned kbps) override;
  bool StartAven(ECodecType type) override;
  bool StopAven() override;
  void ReleaseAven() override;
  void SetD3D11Manager(void* manager) override;
  void SetD3D9Manager(void* manager) override;
  void SetTivo(void* recorder) override { m_pTivo.store(static_cast<ITivo*>(recorder)); }
  bool PushVideo(unsigned char* data, int width, int height, int stride, ESRCFormat format, wchar_t* text) override {
    return PushLongVideo(data, width, height, stride, format, text, 0);
  }
  bool PushLongVideo(unsigned char*, int, int, int, ESRCFormat, wchar_t*, long long) override;
  void PushMFSample(int index, void* pixelBuffer, void* ticket) override {
    PushLongMFSample(index, pixelBuffer, ticket, 0);
  }
  void PushLongMFSample(int index, void* pixelBuffer, void* ticket, long long pts) override;
  void SetTarnRtmp(void* main, void* low) override;
  void ForceKeyFrame() override;
  bool IsUsingHWVEnc(bool* hardware) override;
  bool GenerateDummyFrames(long long pts) override;
  bool DrainVideoEncoder() override { return false; }
  int GetDx9CapsType(int) override { return -1; }
  void SetPreferVHMFT(bool) override {}
  void SetGOPSize(unsigned frames) override { m_uGop.store(frames); }
  bool SetBitrate(unsigned kbps1, unsigned kbps2) override { return SetBitrate2(kbps1, kbps2, 24); }
  bool SetBitrate2(unsigned kbps1, unsigned kbps2, unsigned inputFPS) override;
  void SetQuality(eEncMode mode) override { m_eEncMode.store(mode); }
  bool SetVEncValue(unsigned, sAvenVEncParam*) override { return false; }
  bool SetMicrophone(wchar_t* name) override;
  bool SetMicrophoneWithID(wchar_t* id) override;
  bool IsMicrophoneEffectOn() override;
  bool SetMicrophoneAndSpeaker(wchar_t* mic, wchar_t*) override { return SetMicrophone(mic); }
  bool StartAudioPreview() override;
  void MuteAudio(EAvenAudioSource mask) override;
  void EnableAutoVolume(bool enable) override;
  bool EnableAutoLoopbackVolumeDecrease(bool enable) override;
  bool EnablePanelistAudioSetting(bool on) override;
  float GetVolumeLevel(int channel) override;
  bool StopAudioPreview() override;
  bool GetAudioFormat(unsigned* channels, unsigned* rate, unsigned* bits) override;
  void SetAudioBitrate(int bitrate) override;
  void ResetAudioDsp(EAvenAudioDsp dsp) override;
  bool SwitchMic(wchar_t* name, wchar_t* id) override;
  bool SwitchSpk(wchar_t* id, wchar_t* name) override;
  void EnableQA(bool enable) override;
  void ResetAudioCapture() override {}
  void* GetAudioDump(unsigned*) override { return nullptr; }
  void DrawCursor(ECursorType, int, int) override {}
  void ClearCanvas() override {}
  void SetPen(unsigned, unsigned) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void SetColorCursor(int, int) override {}
  bool FeedExternalVideoH(unsigned char*, unsigned, long long) override { return false; }
  bool FeedExternalVideoL(unsigned char*, unsigned, long long) override { return false; }
  bool FeedExternalAudio(ECodecType, unsigned char*, unsigned, long long) override { return false; }
  void EnableAudioPTSLead(bool enable) override { m_bAudioPTSLead.store(enable); }

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

 private:
  ~CAven();

  struct Callbacks {
    AvenNotifyCallback notify = nullptr;
    void* notifyContext = nullptr;
    AvenStreamCallback audio = nullptr;
    AvenStreamCallback video = nullptr;
    void* streamContext = nullptr;
  };

  // Callbacks run under a shared lock; clearing them takes it exclusively,
  // so no callback is in flight once a clear returns. A callback must not
  // call back into the hub's setters.
  void Notify(EAven_Notify_ID id, unsigned arg1);
  void StreamOut(bool audio, ECodecType codec, unsigned char* data, unsigned size, long long pts);
  void ClearCallbacks();

  bool CreateEncoder(int index);
  void CreateOutputFile(const wchar_t* name);
  void CloseOutputFile(bool resetEncoder);
  void ReportWriteFailure(ESetFile failure, const char* label, bool audio);
  unsigned SilenceRate();

  static void MainArrive(void* context, CTicket* unit);
  static void LowArrive(void* context, CTicket* unit);
  void H264Arrive(int index, CTicket* unit);
  static void AACArriveThunk(void* context, CTicket* frame);
  void AACArrive(CTicket* frame);
  // Under the file mutex: false for a low-stream unit that must be dropped.
  bool LowStreamOnTimeLine(const unsigned char* data, unsigned size);
  bool FeedVideoToTarnRtmp(int index, unsigned char* data, unsigned size, long long pts);
  bool OutputQueuedVideoFrames(long long before, int index);

  static int EncodeH264Step(void* context, CTicket* in, CTicket* out);
  static int CaptureRawAudioStep(void* context, CTicket* in, CTicket* out);
  static int EncodeAACStep(void* context, CTicket* in, CTicket* out);
  void CreateCaptureWorker();
  static void CaptureCallback(void* context, int event, EAudSource source);
  void ReplaceCapturer(IAudioCapturer* capturer);

  const int m_nId;
  std::atomic<unsigned> m_nAvenState{kAvenCreated};
  const unsigned m_uWidth;
  const unsigned m_uHeight;
  std::atomic<unsigned> m_uBitrate;
  std::atomic<unsigned> m_uGop{48};
  std::atomic<eEncMode> m_eEncMode{kEncModeRealtime};

  std::atomic<bool> m_bDualEncode{false};
  std::atomic<unsigned> m_uLowWidth{480};
  std::atomic<unsigned> m_uLowHeight{480};
  std::atomic<unsigned> m_uLowBitrate{250};

  std::atomic<IVEnc*> m_pVEnc[2] = {{nullptr}, {nullptr}};
  std::atomic<IAudioCapturer*> m_pIAudioCapturer{nullptr};
  std::atomic<IAEnc*> m_pAEnc{nullptr};
  std::atomic<ECodecType> m_eAudioCodec{ECodecType_AAC};

  CThreader* m_pVideoWorker = nullptr;
  std::atomic<CThreader*> m_pCaptureWorker{nullptr};
  std::atomic<CThreader*> m_pEncodeAACWorker{nullptr};

  std::shared_mutex m_callbackLock;
  Callbacks m_callbacks;

  std::recursive_mutex m_videoFeedLock;
  std::recursive_mutex m_audioFeedLock;
  std::recursive_mutex m_previewLock;
  // Held while a worker uses the capturer and while it is replaced.
  std::recursive_mutex m_capturerLock;
  ITarnRtmp* m_pITarnRtmp[2] = {nullptr, nullptr};

  CRecordingSet m_set;
  // Under the file mutex: the low stream dropped units and starts again at
  // its next key frame.
  bool m_bLowAwaitsKeyFrame = false;

  std::wstring m_wMicName = L"*";
  std::wstring m_wMicId = L"*";
  std::wstring m_wSpeakerName;
  std::atomic<bool> m_bAudioInPreviewMode{false};
  std::atomic<int> m_nMuteMask{0};
  std::atomic<bool> m_bPanelistAudioSetting{true};
  std::atomic<bool> m_bUsedByWebinarHost{false};
  std::atomic<unsigned> m_uSampleRate{48000};
  std::atomic<unsigned> m_uChannels{2};
  std::atomic<unsigned> m_uBits{16};
  std::atomic<bool> m_bNoFramePushed{true};
  std::atomic<bool> m_bAudioPTSLead{false};
  // The highest audio time handed to the publishers on this time line; set
  // after the feed, so video compared with it never runs ahead of audio
  // already sent.
  std::atomic<int64_t> m_llAudioFedPts{-1};
  VideoFrameQueue m_frameQueue[2];
  std::atomic<ITivo*> m_pTivo{nullptr};
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AVEN_HUB_H_
