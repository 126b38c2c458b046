// CAudioCapturer: one capture device of the sound server (a microphone or
// the virtual device's input) as a source of the kernel's PCM blocks, and
// CSilentAudioCap, a source of silence.
#ifndef ZORVIK_CAPTURE_DEVICE_AUDIO_CAPTURER_H_
#define ZORVIK_CAPTURE_DEVICE_AUDIO_CAPTURER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/foundation/high_res_clock.h"

namespace zorvik {

class AudioProcessing;
class CDuetto;
class PulseRecord;

unsigned min(unsigned a, unsigned b);
unsigned max(unsigned a, unsigned b);

// 2, 48000, 16; null pointers are skipped.
bool FillPcmParam(unsigned* channels, unsigned* rate, unsigned* bits);

class CAudioCapturer final : public IAudioCapturer {
 public:
  // Blocks kept for the consumer: 2 s; older ones are dropped.
  static constexpr size_t kMaxQueuedBlocks = 200;

  // name or uniqueId null means "*". clock (100-ns units) defaults to the
  // kernel's clock.
  CAudioCapturer(bool* result, EAudSource source, const wchar_t* name, const wchar_t* uniqueId,
                 IPacingClock* clock = nullptr);

  // Whether a speaker keep-alive player is held (loopback role only).
  bool HasKeepAlivePlayer() const { return m_pDuetto != nullptr; }

  // tones: a loopback capturer plays the two-tone keep-alive, else silence.
  bool StartAudioCapture(bool tones) override;
  bool MuteAudio(EAudSource source, bool mute) override;
  bool ZeroAudioVolume(EAudSource source, bool zero) override;
  bool StopAudioCapture() override;
  bool StartAudioPreview() override;
  float GetVolumeLevel(int channel) override;
  bool StopAudioPreview() override;
  int CaptureAudio(CTicket* in, CTicket* out) override;
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override {
    return FillPcmParam(channels, rate, bits);
  }
  bool EnableAutoVolume(bool enable) override;
  bool EnableAutoLoopbackVolumeDecrease(bool enable) override;
  bool EnablePanelistAudioSetting(bool on) override;
  bool EnableYornAudioDevice(bool enable) override;
  void Close() override;
  void SetCallback(AudioCaptureCallback callback, void* context) override;
  void ResetAudioDsp(EAudioDsp) override {}
  bool SwitchMic(wchar_t*, wchar_t*) override { return false; }
  bool SwitchSpk(wchar_t*, wchar_t*) override { return false; }
  void EnableQA(bool) override {}
  int64_t GetTotalRecvFrames() override { return m_llTotalRecvFrames; }
  int64_t GetTotalSendFrames() override { return m_llTotalSendFrames; }
  int64_t GetLastOutPTS() override { return m_llLastOutPTS; }
  bool IsMicrophoneEffectOn() override { return false; }
  bool IsMixer() override { return false; }
  void SetEchoDump(void*) override {}
  void* GetEchoDump() override { return nullptr; }

  const char* role() const { return m_szRole; }
  const std::string& device() const { return m_source; }

 private:
  struct Block {
    std::vector<uint8_t> data;
    int64_t time = 0;
  };

  ~CAudioCapturer();
  bool Init();
  void Cleanup();
  // From state 1: opens the record stream; preview or capture by nextState.
  bool StartFromReady(const char* caller, int nextState, bool tones);
  // Replaces the keep-alive player of a loopback capturer.
  void StartKeepAlive(bool tones);
  void OnData(const uint8_t* data, size_t size);
  void OnLost();

  static std::atomic<int64_t> m_nInstanceTotal;
  static std::atomic<int64_t> m_nInstanceCount;

  int64_t m_nInstance;
  IPacingClock* m_clock;
  std::atomic<int> m_nState{0};
  std::atomic<bool> m_bZeroVolume{false};
  std::atomic<bool> m_bMuteSource{false};
  std::wstring m_name;
  std::wstring m_uniqueId;
  EAudSource m_eSource;
  std::string m_source;  // the server's source name
  char m_szRole[4] = "ANY";

  // Guards the record stream's replacement against Close and the queue.
  std::mutex m_lock;
  std::unique_ptr<PulseRecord> m_record;
  std::deque<Block> m_blocks;
  std::vector<uint8_t> m_partial;
  int64_t m_llFramesDelivered = 0;
  int64_t m_llClockBase = 0;  // the clock's time of the stream's first sample
  uint64_t m_nDropped = 0;
  int64_t m_llLastDropLogMs = -1;

  std::unique_ptr<AudioProcessing> m_pHub;
  std::unique_ptr<CDuetto> m_pDuetto;

  // The consumer's worker alone uses these, but for the flags and totals.
  int32_t m_nBacklog = 0;
  int64_t m_llStartPTS = 200000;
  int64_t m_llStartWallMs = 0;
  std::atomic<int64_t> m_llTotalRecvFrames{0};
  std::atomic<int64_t> m_llTotalSendFrames{0};
  std::atomic<int64_t> m_llLastOutPTS{200000};
  int64_t m_llPrevCallMs = -1;
  // A drift line per cause at most once a second, counting the calls that
  // found it: a start backlog keeps audio ahead on every call.
  struct DriftLog {
    int64_t lastMs = -1;
    uint32_t calls = 0;
  };
  DriftLog m_aheadLog, m_lateLog;
  // The calls a drift line reports now; 0 when the cause's line is not due.
  static uint32_t DriftLineCalls(DriftLog* log, int64_t nowMs);
  std::atomic<bool> m_bFirstSample{false};
  std::atomic<bool> m_is_device_lost{false};

  std::mutex m_callbackLock;
  AudioCaptureCallback m_callback = nullptr;
  void* m_callbackContext = nullptr;
};

class CSilentAudioCap final : public IAudioCapturer {
 public:
  bool StartAudioCapture(bool) override;
  bool MuteAudio(EAudSource, bool) override { return true; }
  bool ZeroAudioVolume(EAudSource, bool) override { return false; }
  bool StopAudioCapture() override { return true; }
  bool StartAudioPreview() override { return false; }
  float GetVolumeLevel(int) override { return -2.0f; }
  bool StopAudioPreview() override { return false; }
  int CaptureAudio(CTicket* in, CTicket* out) override;
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override {
    return FillPcmParam(channels, rate, bits);
  }
  bool EnableAutoVolume(bool) override { return false; }
  bool EnableAutoLoopbackVolumeDecrease(bool) override { return false; }
  bool EnablePanelistAudioSetting(bool) override { return false; }
  bool EnableYornAudioDevice(bool) override { return false; }
  void Close() override { delete this; }
  void SetCallback(AudioCaptureCallback, void*) override {}
  void ResetAudioDsp(EAudioDsp) override {}
  bool SwitchMic(wchar_t*, wchar_t*) override { return false; }
  bool SwitchSpk(wchar_t*, wchar_t*) override { return false; }
  void EnableQA(bool) override {}
  int64_t GetTotalRecvFrames() override { return 0; }
  int64_t GetTotalSendFrames() override { return 0; }
  int64_t GetLastOutPTS() override { return m_llNextPTS; }
  bool IsMixer() override { return false; }
  void SetEchoDump(void*) override {}
  void* GetEchoDump() override { return nullptr; }

 private:
  ~CSilentAudioCap() = default;
  int64_t m_llNextPTS = 200000;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_DEVICE_AUDIO_CAPTURER_H_
