// Doubles for the encoding hub's tests and tool: a 48 kHz stereo sine
// source behind the audio factories, a publisher that records what it is
// fed, and BGRA frames whose release is counted.
#ifndef ZORVIK_CAPTURE_TESTS_HUB_TEST_SUPPORT_H_
#define ZORVIK_CAPTURE_TESTS_HUB_TEST_SUPPORT_H_

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_source_override.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik {
namespace testing_support {

inline bool Logged(LineSink& sink, const std::string& text) {
  for (const std::string& line : sink.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// 440 Hz on the kernel's clock, one 10 ms block per due slot, starting
// startDelay (100-ns units) after StartAudioCapture; kHeld waits for
// StartNow.
class SineSource final : public IAudioCapturer {
 public:
  static constexpr int64_t kHeld = INT64_MAX / 4;
  explicit SineSource(int64_t startDelay) : m_llDelay(startDelay) {}
  void StartNow() { StartAfter(0); }
  void StartAfter(int64_t delay) { m_llStart.store(GetHighResClock() + delay); }

  bool StartAudioCapture(bool) override {
    m_llBlocks.store(0);
    m_llStart.store(GetHighResClock() + m_llDelay);
    m_bCapturing.store(true);
    return true;
  }
  bool MuteAudio(EAudSource, bool) override { return true; }
  bool ZeroAudioVolume(EAudSource, bool) override { return false; }
  bool StopAudioCapture() override {
    m_bCapturing.store(false);
    return true;
  }
  bool StartAudioPreview() override { return true; }
  float GetVolumeLevel(int) override { return m_fLevel.load(); }
  bool StopAudioPreview() override { return true; }
  int CaptureAudio(CTicket* in, CTicket* out) override {
    if (in) in->Free();
    const int64_t block = m_llBlocks.load();
    const int64_t due = m_llStart.load() + block * 100000;
    if (!m_bCapturing.load() || GetHighResClock() < due || out->GetMaxBufferSize() < kPcmBytesPer10Ms) return 2;
    int16_t* samples = reinterpret_cast<int16_t*>(out->GetBuffer());
    for (unsigned i = 0; i < kPcmRate / 100; ++i) {
      const double t = static_cast<double>(block * (kPcmRate / 100) + i) / kPcmRate;
      const int16_t value = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
      samples[2 * i] = samples[2 * i + 1] = value;
    }
    out->SetDataSize(kPcmBytesPer10Ms);
    out->m_llTimeStamp = due;
    m_llBlocks.store(block + 1);
    return 0;
  }
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override {
    if (channels) *channels = kPcmChannels;
    if (rate) *rate = kPcmRate;
    if (bits) *bits = kPcmBits;
    return true;
  }
  bool EnableAutoVolume(bool) override { return true; }
  bool EnableAutoLoopbackVolumeDecrease(bool) override { return false; }
  bool EnablePanelistAudioSetting(bool) override { return true; }
  bool EnableYornAudioDevice(bool) override { return false; }
  void Close() override { delete this; }
  void SetCallback(AudioCaptureCallback callback, void* context) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_callback = callback;
    m_context = context;
  }
  void ResetAudioDsp(EAudioDsp) override {}
  bool SwitchMic(wchar_t*, wchar_t*) override { return false; }
  bool SwitchSpk(wchar_t*, wchar_t* name) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_speaker = name ? name : L"";
    return true;
  }
  void EnableQA(bool) override {}
  int64_t GetTotalRecvFrames() override { return 0; }
  int64_t GetTotalSendFrames() override { return m_llBlocks.load(); }
  int64_t GetLastOutPTS() override { return 0; }
  bool IsMixer() override { return false; }
  void SetEchoDump(void*) override {}
  void* GetEchoDump() override { return nullptr; }

  void SetLevel(float level) { m_fLevel.store(level); }
  void Fire(int event, EAudSource source) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_callback) m_callback(m_context, event, source);
  }
  std::wstring Speaker() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_speaker;
  }

 private:
  ~SineSource() = default;

  const int64_t m_llDelay;
  std::atomic<int64_t> m_llStart{0};
  std::atomic<int64_t> m_llBlocks{0};
  std::atomic<bool> m_bCapturing{false};
  std::atomic<float> m_fLevel{0.5f};
  std::mutex m_lock;
  AudioCaptureCallback m_callback = nullptr;
  void* m_context = nullptr;
  std::wstring m_speaker;
};

// Installs a sine source factory for its lifetime; Latest() is the last
// source made (owned by the hub that asked for it).
class SineSourceFactory {
 public:
  explicit SineSourceFactory(int64_t startDelay = 0) : m_llDelay(startDelay) { SetAudioSourceOverride(Make, this); }
  ~SineSourceFactory() { SetAudioSourceOverride(nullptr, nullptr); }
  SineSource* Latest() { return m_latest.load(); }
  EAudSource LastKind() { return m_kind.load(); }

 private:
  static IAudioCapturer* Make(void* context, EAudSource source, const wchar_t*, bool) {
    auto* self = static_cast<SineSourceFactory*>(context);
    auto* made = new SineSource(self->m_llDelay);
    self->m_latest.store(made);
    self->m_kind.store(source);
    return made;
  }
  const int64_t m_llDelay;
  std::atomic<SineSource*> m_latest{nullptr};
  std::atomic<EAudSource> m_kind{EAudSource_Any};
};

class RecordingPublisher final : public ITarnRtmp {
 public:
  struct Unit {
    uint32_t size;
    int64_t pts;
  };
  RecordingPublisher() = default;
  ~RecordingPublisher() = default;

  void ReleaseTarnRtmp() override {}
  void SetCallbackFunc(void*, TarnRtmpCallback) override {}
  bool StartLive(char*) override { return true; }
  bool StopLive(bool) override { return true; }
  void ReleaseRtmp() override {}
  double GetStreamingFPS() override { return 0; }
  float GetStreamingBitrate() override { return 0; }
  void setConnectionFlag(bool) override {}
  bool StartSpeedTest(char*, uint32_t) override { return false; }
  uint32_t GetTestSpeed() override { return 0; }
  void StopSpeedTest() override {}
  void SetVideoFormat(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void SetAudioFormat(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  bool FeedVideo(uint8_t*, uint32_t size, int64_t pts) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_video.push_back({size, pts});
    if (pts > m_llMaxAudio) ++m_nVideoAhead;
    return true;
  }
  bool FeedAudio(uint8_t*, uint32_t size, int64_t pts) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_audio.push_back({size, pts});
    if (pts > m_llMaxAudio) m_llMaxAudio = pts;
    return true;
  }
  void SetNoAudio() override { m_nNoAudio.fetch_add(1); }
  void ResyncBaseTime() override {}
  IQuality* GetQualityInterface() override { return nullptr; }
  int64_t GetLatestPTS(int) override { return 0; }
  bool SetProxy(char*, uint32_t, char*, char*) override { return true; }

  std::vector<Unit> Video() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_video;
  }
  std::vector<Unit> Audio() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_audio;
  }
  // Video units fed with a time above every audio time fed before them.
  int VideoAhead() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nVideoAhead;
  }
  int NoAudioCalls() const { return m_nNoAudio.load(); }

 private:
  std::mutex m_lock;
  std::vector<Unit> m_video;
  std::vector<Unit> m_audio;
  int64_t m_llMaxAudio = -1;
  int m_nVideoAhead = 0;
  std::atomic<int> m_nNoAudio{0};
};

// BGRA frames over memory of their own; each release is counted per frame.
class FrameFactory {
 public:
  explicit FrameFactory(size_t capacity) : m_counts(capacity) {}
  vxrtc::PlatformPixelBuffer* Make(int width, int height, int number) {
    auto* holder = new Holder{std::vector<uint8_t>(static_cast<size_t>(width) * height * 4), this,
                              static_cast<size_t>(number) % m_counts.size()};
    for (int y = 0; y < height; ++y) {
      uint8_t* row = &holder->pixels[static_cast<size_t>(y) * width * 4];
      for (int x = 0; x < width; ++x) {
        row[4 * x] = static_cast<uint8_t>(x + number * 4);
        row[4 * x + 1] = static_cast<uint8_t>(y + number * 2);
        row[4 * x + 2] = static_cast<uint8_t>((x ^ y) + number);
        row[4 * x + 3] = 255;
      }
    }
    uint8_t* planes[1] = {holder->pixels.data()};
    const int strides[1] = {width * 4};
    return vxrtc::PlatformPixelBuffer::Wrap(vxrtc::kPixelFormatBGRA, width, height, planes, strides, Release, holder);
  }
  int Releases(size_t number) const { return m_counts[number].load(); }

 private:
  struct Holder {
    std::vector<uint8_t> pixels;
    FrameFactory* owner;
    size_t number;
  };
  static void Release(void* context) {
    auto* holder = static_cast<Holder*>(context);
    holder->owner->m_counts[holder->number].fetch_add(1);
    delete holder;
  }
  std::vector<std::atomic<int>> m_counts;
};

}  // namespace testing_support
}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_TESTS_HUB_TEST_SUPPORT_H_
