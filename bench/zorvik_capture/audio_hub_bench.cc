// The audio capturer's per-block processing: one 1920-byte block through the
// processing hub with the halving stand-in of the processing library (copied
// beside this program, where the hub looks for it), beside the plain copy a
// capturer makes without the library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "zorvik/capture/audio_capturer.h"
#include "zorvik/capture/audio_processing.h"

namespace {

std::vector<unsigned char> SineBlock() {
  std::vector<unsigned char> block(zorvik::kPcmBytesPer10Ms);
  for (size_t i = 0; i < block.size() / 4; ++i) {
    const int16_t value = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    memcpy(&block[i * 4], &value, 2);
    memcpy(&block[i * 4 + 2], &value, 2);
  }
  return block;
}

void BM_HubBlockWithHalvingLibrary(benchmark::State& state) {
  zorvik::AudioProcessing hub(nullptr);
  if (!hub.has_instance()) {
    state.SkipWithError("Aurivox.so (the halving stand-in) is not beside the program");
    return;
  }
  std::vector<unsigned char> block = SineBlock();
  std::vector<unsigned char> out(4096);
  for (auto _ : state) {
    hub.processCaptureFrame(block.data(), block.size(), 0);
    benchmark::DoNotOptimize(hub.getProcessedCapturedFrame(out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_HubBlockWithHalvingLibrary);

void BM_UnprocessedBlockCopy(benchmark::State& state) {
  std::vector<unsigned char> block = SineBlock();
  std::vector<unsigned char> out(4096);
  for (auto _ : state) {
    memcpy(out.data(), block.data(), block.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_UnprocessedBlockCopy);

}  // namespace
