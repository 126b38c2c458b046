// The microphone and system-audio mixer's mixing step: one 10-ms frame from
// each ring into one block, as the hub's capture worker calls it. The label
// says whether a processing library sat beside the program (the instance
// mixes) or the step summed the frames with saturation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "zorvik/capture/aud_mic_mixer.h"
#include "zorvik/capture/tests/mixer_test_support.h"

namespace {

constexpr unsigned kFrame = zorvik::kPcmBytesPer10Ms;
// Frames stored ahead at once: below the webinar overload limit.
constexpr unsigned kBatch = 200;

std::vector<unsigned char> Sine(double hz, unsigned frames) {
  std::vector<unsigned char> pcm(kFrame * frames);
  for (size_t i = 0; i < pcm.size() / 4; ++i) {
    const int16_t value = static_cast<int16_t>(20000 * std::sin(2 * M_PI * hz * i / 48000.0));
    memcpy(&pcm[i * 4], &value, 2);
    memcpy(&pcm[i * 4 + 2], &value, 2);
  }
  return pcm;
}

void Store(zorvik::CRingBuf* ring, const std::vector<unsigned char>& pcm) {
  unsigned char* at = nullptr;
  if (ring->LockWrite(static_cast<unsigned>(pcm.size()), &at)) {
    ring->StoreData(pcm.data(), static_cast<unsigned>(pcm.size()));
    ring->UnlockWrite(static_cast<unsigned>(pcm.size()));
  }
}

void BM_MixingStep(benchmark::State& state) {
  zorvik::testing_support::QueueSourceFactory factory;
  wchar_t name[] = L"mic";
  zorvik::IAudioCapturer* source = zorvik::CreateAudioCap(zorvik::EAudSource_Mixed, name);
  if (!source || !source->IsMixer()) {
    state.SkipWithError("no mixer");
    return;
  }
  auto* mixer = static_cast<zorvik::CAudMicMixer*>(source);
  mixer->StartAudioCapture(false);
  // Without an instance the level is 0 while capturing.
  state.SetLabel(mixer->GetVolumeLevel(0) != 0.0f ? "processing library" : "saturated sum");
  const std::vector<unsigned char> spk = Sine(1500.0, kBatch), mic = Sine(500.0, kBatch);
  zorvik::CTicket out(nullptr, 4096);
  unsigned left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      Store(mixer->m_pSpkBuf.get(), spk);
      Store(mixer->m_pMicBuf.get(), mic);
      left = kBatch;
      state.ResumeTiming();
    }
    out.SetDataSize(0);
    benchmark::DoNotOptimize(mixer->CaptureAudio(nullptr, &out));
    --left;
  }
  if (out.GetDataSize() != kFrame) state.SkipWithError("the step gave no block");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kFrame);
  mixer->Close();
}
BENCHMARK(BM_MixingStep)->Unit(benchmark::kMicrosecond);

}  // namespace
