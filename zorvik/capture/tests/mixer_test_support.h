// Doubles for the microphone and system-audio mixer: sources behind the audio
// factories that deliver what the test queued (optionally in step with a
// partner), or a constant value at the live pace, and a factory that makes
// them for the microphone and the loopback while the mixer itself is built.
#ifndef ZORVIK_CAPTURE_TESTS_MIXER_TEST_SUPPORT_H_
#define ZORVIK_CAPTURE_TESTS_MIXER_TEST_SUPPORT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_source_override.h"
#include "zorvik/capture/device_audio_capturer.h"
#include "zorvik/foundation/high_res_clock.h"

namespace zorvik {
namespace testing_support {

class QueueSource final : public IAudioCapturer {
 public:
  QueueSource(EAudSource kind, std::wstring name) : m_kind(kind), m_name(std::move(name)) {}

  // One block of at most 1920 bytes per CaptureAudio call.
  void Push(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t at = 0; at < size; at += kPcmBytesPer10Ms)
      m_blocks.emplace_back(data + at, data + std::min(size, at + kPcmBytesPer10Ms));
  }
  // Delivers a block only while no more than two ahead of partner.
  void SetPartner(QueueSource* partner) { m_partner = partner; }
  // A block of this value every 10 ms of the kernel's clock while capturing.
  void SetLive(int16_t value) {
    m_live = true;
    m_liveValue = value;
  }
  // StopAudioCapture waits until ReleaseStop.
  void HoldStop() { m_holdStop = true; }
  void ReleaseStop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdStop = false;
    m_wake.notify_all();
  }
  bool Stopping() const { return m_stopping.load(); }
  int64_t Delivered() const { return m_delivered.load(); }
  EAudSource Kind() const { return m_kind; }
  const std::wstring& Name() const { return m_name; }
  bool Muted() const { return m_muted.load(); }

  bool StartAudioCapture(bool) override {
    m_start = GetHighResClock();
    m_capturing = true;
    return true;
  }
  bool MuteAudio(EAudSource, bool mute) override {
    m_muted = mute;
    return true;
  }
  bool ZeroAudioVolume(EAudSource, bool) override { return true; }
  bool StopAudioCapture() override {
    m_stopping = true;
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return !m_holdStop; });
    m_capturing = false;
    return true;
  }
  bool StartAudioPreview() override { return StartAudioCapture(false); }
  float GetVolumeLevel(int) override { return 0.0f; }
  bool StopAudioPreview() override { return StopAudioCapture(); }
  int CaptureAudio(CTicket* in, CTicket* out) override {
    if (in) in->Free();
    if (!out || !m_capturing.load()) return 2;
    if (m_live) {
      const int64_t due = m_start.load() + m_delivered.load() * 100000;
      if (GetHighResClock() < due) return 2;
      int16_t* samples = reinterpret_cast<int16_t*>(out->GetBuffer());
      for (unsigned i = 0; i < kPcmBytesPer10Ms / 2; ++i) samples[i] = m_liveValue;
      out->SetDataSize(kPcmBytesPer10Ms);
      out->m_llTimeStamp = due;
      ++m_delivered;
      return 0;
    }
    if (m_partner && m_delivered.load() > m_partner->Delivered() + 2) return 1;
    std::vector<uint8_t> block;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_blocks.empty()) return 2;
      block = std::move(m_blocks.front());
      m_blocks.pop_front();
    }
    memcpy(out->GetBuffer(), block.data(), block.size());
    out->SetDataSize(static_cast<unsigned>(block.size()));
    ++m_delivered;
    return 0;
  }
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override {
    return FillPcmParam(channels, rate, bits);
  }
  bool EnableAutoVolume(bool) override { return true; }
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
  int64_t GetLastOutPTS() override { return 0; }
  bool IsMixer() override { return false; }
  void SetEchoDump(void*) override {}
  void* GetEchoDump() override { return nullptr; }

 private:
  ~QueueSource() = default;

  const EAudSource m_kind;
  const std::wstring m_name;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::vector<uint8_t>> m_blocks;
  QueueSource* m_partner = nullptr;
  bool m_live = false;
  int16_t m_liveValue = 0;
  bool m_holdStop = false;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_capturing{false};
  std::atomic<bool> m_muted{false};
  std::atomic<int64_t> m_start{0};
  std::atomic<int64_t> m_delivered{0};
};

// Makes a QueueSource for a microphone or loopback request (a mixed request
// gets nothing, so the mixer is built); each new source is handed to
// prepare before the mixer sees it.
class QueueSourceFactory {
 public:
  typedef void (*Prepare)(void* context, QueueSource* source);
  explicit QueueSourceFactory(Prepare prepare = nullptr, void* context = nullptr)
      : m_prepare(prepare), m_context(context) {
    SetAudioSourceOverride(Make, this);
  }
  ~QueueSourceFactory() { SetAudioSourceOverride(nullptr, nullptr); }
  QueueSource* Mic() { return m_mic.load(); }
  QueueSource* Loop() { return m_loop.load(); }
  int Made() { return m_made.load(); }

 private:
  static IAudioCapturer* Make(void* context, EAudSource source, const wchar_t* name, bool) {
    auto* self = static_cast<QueueSourceFactory*>(context);
    if (source != EAudSource_Microphone && source != EAudSource_Loopback) return nullptr;
    auto* made = new QueueSource(source, name ? name : L"");
    if (self->m_prepare) self->m_prepare(self->m_context, made);
    (source == EAudSource_Microphone ? self->m_mic : self->m_loop).store(made);
    ++self->m_made;
    return made;
  }
  Prepare m_prepare;
  void* m_context;
  std::atomic<QueueSource*> m_mic{nullptr};
  std::atomic<QueueSource*> m_loop{nullptr};
  std::atomic<int> m_made{0};
};

}  // namespace testing_support
}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_TESTS_MIXER_TEST_SUPPORT_H_
