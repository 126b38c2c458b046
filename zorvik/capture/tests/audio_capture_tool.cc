// Drives one audio capturer for the oracle tests. Prints "param C R B", the
// clock's "started TIME", then one "block SIZE TIME" line per delivered block
// (the PCM goes to OUT) and "first at TIME" after the first,
// and for --until-lost "capturing" once data flows, then "lost EVENTS" and
// one "after RESULT SIZE" line per later call.
//
//   audio_capture_tool OUT (--id ID | --name NAME) [--source N] [--blocks N]
//       [--mute] [--drop-ms D] [--clock-jump-ms J] [--until-lost] [--cycles N]
//       [--tones] [--restart]
//
// --tones starts the capture as for encoding (a loopback capturer plays the
// two-tone keep-alive); --restart starts, stops and starts again and prints
// "players N", the keep-alive players alive. "level L" is the volume level
// while capturing.
// --cycles stops and restarts the capture N times while a worker thread
// keeps pulling blocks, then prints "cycles N BLOCKS".
// --mixer selects the mixer modes of mixer_tool.cc.
//   audio_capture_tool OUT --pump SPEAKER DROP_MS
// starts the bypass pump on SPEAKER with that drop time and prints
// "after-jump CALLS DATA DROP": once its capturer's clock jumped 2 s ahead,
// the pump's calls, how many of them carried data, and the drop time its
// tickets held.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/device_audio_capturer.h"
#include "zorvik/capture/duetto.h"
#include "zorvik/capture/yorn_audio_device.h"
#include "zorvik/capture/audio_source_override.h"
#include "zorvik/foundation/high_res_clock.h"
#include "zorvik/foundation/threader.h"
#include "zorvik/foundation/ticket.h"

namespace {

// The kernel's clock, pushed forward once by jump after the first block.
class JumpClock final : public zorvik::IPacingClock {
 public:
  int64_t Now() override { return GetHighResClock() + m_offset.load(); }
  void SleepMs(unsigned ms) override { zorvik::SleepEX(ms); }
  std::atomic<int64_t> m_offset{0};
};

std::atomic<int> g_lostEvents{0};

void OnEvent(void*, int event, zorvik::EAudSource) {
  if (event == zorvik::EAudCaptureEvent_DeviceLost) ++g_lostEvents;
}

std::wstring Widen(const char* text) {
  std::wstring out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
  return out;
}

// The bypass pump's capturer: a real one on the jump clock that counts
// the tickets it fills once the clock has jumped.
class WatchedCapturer final : public zorvik::IAudioCapturer {
 public:
  WatchedCapturer(zorvik::CAudioCapturer* inner, JumpClock* clock) : m_inner(inner), m_clock(clock) {}
  bool StartAudioCapture(bool tones) override { return m_inner->StartAudioCapture(tones); }
  bool MuteAudio(zorvik::EAudSource source, bool mute) override { return m_inner->MuteAudio(source, mute); }
  bool ZeroAudioVolume(zorvik::EAudSource source, bool zero) override { return m_inner->ZeroAudioVolume(source, zero); }
  bool StopAudioCapture() override { return m_inner->StopAudioCapture(); }
  bool StartAudioPreview() override { return m_inner->StartAudioPreview(); }
  float GetVolumeLevel(int channel) override { return m_inner->GetVolumeLevel(channel); }
  bool StopAudioPreview() override { return m_inner->StopAudioPreview(); }
  int CaptureAudio(zorvik::CTicket* in, zorvik::CTicket* out) override {
    const bool jumped = m_clock->m_offset.load() != 0;
    const int wait = m_inner->CaptureAudio(in, out);
    const unsigned size = out ? out->GetDataSize() : 0;
    if (!jumped) {
      if (size > 0) ++m_before;
    } else if (m_afterCalls.load() < kCountedCalls) {
      // The pump goes on calling while the result is read: only the first
      // calls after the jump count.
      if (out) m_dropTime = out->GetAudDropTime();
      if (size > 0) ++m_afterData;
      ++m_afterCalls;
    }
    return wait;
  }
  bool GetAudioParam(unsigned* channels, unsigned* rate, unsigned* bits) override {
    return m_inner->GetAudioParam(channels, rate, bits);
  }
  bool EnableAutoVolume(bool enable) override { return m_inner->EnableAutoVolume(enable); }
  bool EnableAutoLoopbackVolumeDecrease(bool enable) override { return m_inner->EnableAutoLoopbackVolumeDecrease(enable); }
  bool EnablePanelistAudioSetting(bool on) override { return m_inner->EnablePanelistAudioSetting(on); }
  bool EnableYornAudioDevice(bool enable) override { return m_inner->EnableYornAudioDevice(enable); }
  void Close() override {
    m_inner->Close();
    delete this;
  }
  void SetCallback(zorvik::AudioCaptureCallback callback, void* context) override {
    m_inner->SetCallback(callback, context);
  }
  void ResetAudioDsp(zorvik::EAudioDsp dsp) override { m_inner->ResetAudioDsp(dsp); }
  bool SwitchMic(wchar_t* name, wchar_t* id) override { return m_inner->SwitchMic(name, id); }
  bool SwitchSpk(wchar_t* name, wchar_t* id) override { return m_inner->SwitchSpk(name, id); }
  void EnableQA(bool enable) override { m_inner->EnableQA(enable); }
  int64_t GetTotalRecvFrames() override { return m_inner->GetTotalRecvFrames(); }
  int64_t GetTotalSendFrames() override { return m_inner->GetTotalSendFrames(); }
  int64_t GetLastOutPTS() override { return m_inner->GetLastOutPTS(); }
  bool IsMixer() override { return false; }
  void SetEchoDump(void* dump) override { m_inner->SetEchoDump(dump); }
  void* GetEchoDump() override { return m_inner->GetEchoDump(); }

  static constexpr int kCountedCalls = 50;

  zorvik::CAudioCapturer* m_inner;
  JumpClock* m_clock;
  std::atomic<int> m_before{0};
  std::atomic<int> m_afterCalls{0};
  std::atomic<int> m_afterData{0};
  std::atomic<int> m_dropTime{0};

 private:
  ~WatchedCapturer() = default;
};

struct PumpWatch {
  JumpClock clock;
  std::atomic<WatchedCapturer*> capturer{nullptr};
};

zorvik::IAudioCapturer* MakeWatched(void* context, zorvik::EAudSource source, const wchar_t* name, bool) {
  auto* watch = static_cast<PumpWatch*>(context);
  if (source != zorvik::EAudSource_Loopback) return nullptr;
  bool ok = false;
  auto* inner = new zorvik::CAudioCapturer(&ok, source, name, nullptr, &watch->clock);
  if (!ok) {
    inner->Close();
    return nullptr;
  }
  auto* made = new WatchedCapturer(inner, &watch->clock);
  watch->capturer = made;
  return made;
}

// Waits, bounded, until done says so.
template <typename Done>
bool WaitFor(Done done) {
  const uint64_t until = zorvik::MonotonicMs() + 20000;
  while (!done()) {
    if (zorvik::MonotonicMs() > until) return false;
    zorvik::SleepEX(5);
  }
  return true;
}

// --pump SPEAKER DROP_MS: the bypass pump started on SPEAKER with the given
// drop time; once it moved 20 blocks its capturer's clock jumps 2 s ahead.
// Prints "after-jump CALLS DATA DROP" over the next 50 calls.
int RunPump(const char* speaker, int dropMs) {
  PumpWatch watch;
  zorvik::SetAudioSourceOverride(&MakeWatched, &watch);
  SetAudDropTime(dropMs);
  const std::wstring id = Widen(speaker);
  if (!SwitchYornAudSpk(id.c_str())) {
    printf("no pump\n");
    return 1;
  }
  const bool flowing = WaitFor([&] {
    WatchedCapturer* cap = watch.capturer.load();
    return cap && cap->m_before.load() >= 20;
  });
  if (flowing) {
    watch.clock.m_offset = 2000 * 10000;
    WaitFor([&] { return watch.capturer.load()->m_afterCalls.load() >= WatchedCapturer::kCountedCalls; });
  }
  WatchedCapturer* cap = watch.capturer.load();
  const int calls = cap ? cap->m_afterCalls.load() : 0, data = cap ? cap->m_afterData.load() : 0;
  const int drop = cap ? cap->m_dropTime.load() : 0;
  zorvik::InitPumpResource(false);
  zorvik::SetAudioSourceOverride(nullptr, nullptr);
  printf("after-jump %d %d %d\n", calls, data, drop);
  return flowing ? 0 : 1;
}

}  // namespace

int RunMixerTool(int argc, char** argv, FILE* out);

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  FILE* out = fopen(argv[1], "wb");
  if (!out) return 2;
  if (strcmp(argv[2], "--pump") == 0) {
    fclose(out);
    return RunPump(argv[3], atoi(argv[4]));
  }
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--mixer") == 0) {
      const int result = RunMixerTool(argc, argv, out);
      fclose(out);
      return result;
    }
  }
  std::wstring id, name;
  int source = 0, blocks = 100, dropMs = -1, cycles = 0;
  int64_t jumpMs = 0;
  bool mute = false, untilLost = false, tones = false, restart = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--id") id = Widen(next), ++i;
    else if (arg == "--name") name = Widen(next), ++i;
    else if (arg == "--source") source = atoi(next), ++i;
    else if (arg == "--blocks") blocks = atoi(next), ++i;
    else if (arg == "--drop-ms") dropMs = atoi(next), ++i;
    else if (arg == "--clock-jump-ms") jumpMs = atoll(next), ++i;
    else if (arg == "--cycles") cycles = atoi(next), ++i;
    else if (arg == "--mute") mute = true;
    else if (arg == "--until-lost") untilLost = true;
    else if (arg == "--tones") tones = true;
    else if (arg == "--restart") restart = true;
    else return 2;
  }
  JumpClock clock;
  bool ok = false;
  auto* cap = new zorvik::CAudioCapturer(&ok, static_cast<zorvik::EAudSource>(source), name.empty() ? nullptr : name.c_str(),
                                         id.empty() ? nullptr : id.c_str(), &clock);
  if (!ok) {
    cap->Close();
    printf("no capturer\n");
    return 1;
  }
  unsigned c = 0, r = 0, b = 0;
  cap->GetAudioParam(&c, &r, &b);
  printf("param %u %u %u\nrole %s\n", c, r, b, cap->role());
  cap->SetCallback(&OnEvent, nullptr);
  printf("started %lld\n", static_cast<long long>(clock.Now()));
  if (!cap->StartAudioCapture(tones)) return 1;
  if (restart) {
    cap->StopAudioCapture();
    if (!cap->StartAudioCapture(tones)) return 1;
    printf("players %lld\n", static_cast<long long>(zorvik::CDuetto::LiveCount()));
  }
  if (mute) cap->MuteAudio(zorvik::EAudSource_Any, true);
  if (cycles > 0) {
    std::atomic<bool> stop{false};
    std::atomic<int> pulled{0};
    std::thread worker([&] {
      zorvik::CTicket own(nullptr, 4096);
      while (!stop.load()) {
        own.SetDataSize(0);
        const int wait = cap->CaptureAudio(nullptr, &own);
        if (own.GetDataSize() > 0) ++pulled;
        zorvik::SleepEX(static_cast<unsigned>(wait));
      }
    });
    int restarted = 0;
    for (int i = 0; i < cycles; ++i) {
      // Each cycle waits until the worker got a block of the new stream.
      const int before = pulled.load();
      const uint64_t until = zorvik::MonotonicMs() + 10000;
      while (pulled.load() == before && zorvik::MonotonicMs() < until) zorvik::SleepEX(1);
      cap->StopAudioCapture();
      if (cap->StartAudioCapture(false)) ++restarted;
    }
    cap->StopAudioCapture();
    stop = true;
    worker.join();
    printf("cycles %d %d\n", restarted, pulled.load() > 0 ? 1 : 0);
    cap->Close();
    fclose(out);
    return 0;
  }
  zorvik::CTicket ticket(nullptr, 4096);
  ticket.SetAudDropTime(dropMs);
  const uint64_t deadline = zorvik::MonotonicMs() + 30000;
  int delivered = 0, calls = 0;
  bool announced = false;
  while (zorvik::MonotonicMs() < deadline) {
    const int wait = cap->CaptureAudio(nullptr, &ticket);
    ++calls;
    if (ticket.GetDataSize() > 0) {
      ++delivered;
      if (!untilLost) printf("block %u %lld\n", ticket.GetDataSize(), static_cast<long long>(ticket.m_llTimeStamp));
      if (delivered == 1) printf("first at %lld\n", static_cast<long long>(clock.Now()));
      fwrite(ticket.GetBuffer(), 1, ticket.GetDataSize(), out);
      if (delivered == 1 && jumpMs) clock.m_offset = jumpMs * 10000;
    }
    if (untilLost) {
      if (delivered > 0 && !announced) {
        printf("capturing\n");
        fflush(stdout);
        announced = true;
      }
      if (g_lostEvents.load() > 0) break;
    } else if (calls >= blocks * 3 + 200 || delivered >= blocks) {
      break;
    }
    zorvik::SleepEX(static_cast<unsigned>(wait));
  }
  if (untilLost) {
    printf("lost %d\n", g_lostEvents.load());
    for (int i = 0; i < 3; ++i) {
      ticket.SetDataSize(0);
      const int result = cap->CaptureAudio(nullptr, &ticket);
      printf("after %d %u\n", result, ticket.GetDataSize());
    }
    printf("lost %d\n", g_lostEvents.load());
  }
  printf("delivered %d\nlevel %.2f\n", delivered, cap->GetVolumeLevel(0));
  cap->StopAudioCapture();
  cap->Close();
  fclose(out);
  return 0;
}
