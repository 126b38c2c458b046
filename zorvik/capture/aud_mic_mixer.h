// CAudMicMixer: the microphone and the system's own sound (the virtual
// loopback device's input) as one source. Two workers move each capturer's
// chunks into a ring; the hub's capture worker takes 10 ms from each ring,
// keeps the two in step and mixes them into one block. While the virtual
// device is enabled it is the default output and the captured system sound
// is played on the real output, so the presenter keeps hearing it.
#ifndef ZORVIK_CAPTURE_AUD_MIC_MIXER_H_
#define ZORVIK_CAPTURE_AUD_MIC_MIXER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/foundation/ring_buf.h"
#include "zorvik/foundation/threader.h"

class IAudioAutoVolumeAdjuster;

namespace zorvik {

class IWiShow;

class CAudMicMixer final : public IAudioCapturer {
 public:
  static constexpr unsigned kRingBytes = 1048576;
  // A ring this far behind the other is given up for silence.
  static constexpr unsigned kStarvedFrames = 7;
  // SwitchMic waits this long for the microphone worker's call to end.
  static constexpr unsigned kMicBusyWaitMs = 2000;

  // name or uniqueId (either may be null) names the microphone.
  CAudMicMixer(bool* result, EAudSource source, const wchar_t* name, const wchar_t* uniqueId);

  bool StartAudioCapture(bool meeting) override;
  bool MuteAudio(EAudSource source, bool mute) override;
  bool ZeroAudioVolume(EAudSource, bool) override { return true; }
  bool StopAudioCapture() override;
  bool StartAudioPreview() override;
  float GetVolumeLevel(int channel) override;
  bool StopAudioPreview() override;
  int CaptureAudio(CTicket* in, CTicket* out) override;
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override;
  bool EnableAutoVolume(bool enable) override;
  bool EnableAutoLoopbackVolumeDecrease(bool enable) override;
  bool EnablePanelistAudioSetting(bool on) override;
  bool EnableYornAudioDevice(bool enable) override;
  void Close() override;
  void SetCallback(AudioCaptureCallback callback, void* context) override;
  void ResetAudioDsp(EAudioDsp dsp) override;
  bool SwitchMic(wchar_t* name, wchar_t* uniqueId) override;
  bool SwitchSpk(wchar_t* name, wchar_t* uniqueId) override;
  void EnableQA(bool) override {}
  int64_t GetTotalRecvFrames() override { return 0; }
  int64_t GetTotalSendFrames() override { return 0; }
  int64_t GetLastOutPTS() override { return 0; }
  bool IsMicrophoneEffectOn() override { return false; }
  bool IsMixer() override { return true; }
  void SetEchoDump(void*) override {}
  void* GetEchoDump() override { return nullptr; }

  // The loopback and the microphone ring: each worker writes its own, the
  // mixing step reads both.
  std::unique_ptr<CRingBuf> m_pSpkBuf;
  std::unique_ptr<CRingBuf> m_pMicBuf;

 private:
  ~CAudMicMixer();
  bool InitAudMicMixer();
  void LoadVolumeAdjuster();
  void VolumeAdjusterFreeLibrary();
  void mixerFreeLibrary();
  IAudioCapturer* CreateMicCapturer();
  // (out, loopback frame, microphone frame): bytes of the mixed block.
  int Mix2Ch16BPS(short* out, short* spk, short* mic);
  // The worker steps.
  static int GCaptureSpk(void* context, CTicket* in, CTicket* out);
  static int GCaptureMic(void* context, CTicket* in, CTicket* out);
  int ToCaptureSpk(CTicket* in, CTicket* out);
  int ToCaptureMic(CTicket* in, CTicket* out);
  // Writes a chunk of n bytes into ring; on no room, empties ring when the
  // other one is empty.
  void StoreChunk(CRingBuf* ring, const unsigned char* chunk, unsigned n, const char* what, uint32_t otherFullness);
  // After a switch (state 2, then 0): tops ring up with zeros to the other
  // ring's backlog. The frame sizes are read under the lock that guards
  // their change.
  void Realign(std::atomic<int>* switchState, const char* caller, const char* otherName, const char* expectedName,
               CRingBuf* ring, CRingBuf* other, const unsigned* ownFrame, const unsigned* otherFrame, unsigned n,
               const char* ringName);
  // The pause of a worker with nothing to do (the mixer stopped, its
  // source being switched), its tickets freed; -1 when it should capture.
  int WorkerPause(CTicket* in, CTicket* out, int switchState);
  void StartWorker(std::unique_ptr<CThreader>* worker, const char* name, ThreaderProc proc, unsigned frame);

  static void GAudMicMixerCallbackFromMic(void* context, int event, EAudSource source);
  static void GAudMicMixerCallbackFromSpk(void* context, int event, EAudSource source);
  void AudMicMixerCallback(int event, EAudSource source);

  // The bypass (aud_mic_mixer_bypass.cc).
  bool CreateAudPlayer();
  void ReleaseAudPlayer();
  // Points the bypass player at the saved real output.
  bool PointAudPlayer(const char* caller);
  void FeedAudPlayer(unsigned char* data, unsigned size);
  void DisableYornAudioDevice();
  // False only when the player cannot be made.
  bool EnableYornAudioDeviceOn();
  void RestoreOnClose();

  void* m_hVistaMixer = nullptr;

  std::atomic<IAudioCapturer*> m_pLoopCap{nullptr};
  std::atomic<IAudioCapturer*> m_pMicCap{nullptr};
  std::wstring m_szMicName;
  std::wstring m_szMicID;

  std::atomic<int> m_nState{0};
  unsigned m_uMixChannels = 2, m_uMixRate = 44100, m_uMixBits = 16, m_uMixBlockAlign = 4;
  unsigned m_uSpkChannels = 0, m_uSpkRate = 0, m_uSpkBits = 0;
  unsigned m_uMicChannels = 0, m_uMicRate = 0, m_uMicBits = 0;
  float m_fTimePerSample;

  std::unique_ptr<CThreader> m_pSpkThread;
  std::unique_ptr<CThreader> m_pMicThread;

  std::mutex m_callbackLock;
  AudioCaptureCallback m_callback = nullptr;
  void* m_callbackContext = nullptr;

  // 0 normal, 1 paused for a switch, 2 switched, waiting for re-alignment.
  std::atomic<int> m_nMicSwitch{0};
  std::atomic<int> m_nSpkSwitch{0};
  // Taken by the mixing step for its whole run, by the re-alignments and
  // around every switch-state change; never held over a capturer call.
  std::recursive_mutex m_lock;
  std::atomic<bool> m_bMicCapBusy{false};
  std::atomic<bool> m_bSpkMute{false};

  unsigned m_uMixFrame = 0, m_uSpkFrame = 0, m_uMicFrame = 0;
  std::vector<unsigned char> m_pSpkSrcBuf;
  std::vector<unsigned char> m_pMicSrcBuf;

  int64_t m_llOutPTS = 200000;

  std::atomic<bool> m_bAutoVolume{false};
  IAudioAutoVolumeAdjuster* m_audio_volume_adjuster = nullptr;
  void* m_hAurivox = nullptr;
  std::atomic<bool> m_bMeetingMode{false};

  // The bypass player: the loopback worker feeds it under its own lock.
  std::mutex m_playerLock;
  IWiShow* m_pAudPlayer = nullptr;
  bool m_bPlayerHasOutput = false;
  unsigned m_DefaultAudioDeviceID = 0;
  std::string m_DefaultAudioDeviceUID;
  unsigned m_DefaultSysAudDeviceID = 0;
  std::string m_DefaultSysAudDeviceUID;
  unsigned m_uYornDeviceID = 0;
  std::atomic<bool> m_bAudioDeviceIDSet{false};
  bool m_bFirstBlock = true;
  bool m_bPanelist = false;
  std::atomic<bool> m_bYornEnabled{false};
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_AUD_MIC_MIXER_H_
