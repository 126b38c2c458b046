// The processing instance the meeting loads (the audio library over its
// outside module), set up and called as the hub does: how much later
// its output is than its input is what the hub takes off a frame's capture
// time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "aurivox/api/aurivox_ids.h"
#include "testing/support/test_paths.h"
#include "vxrtc_client/audio/audio_mixing.h"
#include "vxrtc_client/audio/audio_processing.h"

namespace vxrtc_client {
namespace {

constexpr int kRate = 48000;
constexpr int kBlocks = 300;  // 3 s
constexpr int kBurstFrames = 2400;

class Library {
 public:
  Library() : m_handle(dlopen(vx_testing::BinaryPath(VX_AURIVOX_LIBRARY).c_str(), RTLD_LAZY | RTLD_LOCAL)) {
    if (!m_handle) return;
    m_get = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(m_handle, "fnGetAurivoxInstance"));
    m_delete = reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(m_handle, "fnDeleteAurivoxInstance"));
  }
  ~Library() {
    if (m_handle) dlclose(m_handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool loaded() const { return m_get && m_delete; }
  IAudioAutoVolumeAdjuster* Create() const { return m_get(); }
  void Delete(IAudioAutoVolumeAdjuster* instance) const { m_delete(instance); }

 private:
  void* m_handle;
  GetAurivoxInstanceFunction m_get = nullptr;
  DeleteAurivoxInstanceFunction m_delete = nullptr;
};

// The lag, in frames, at which the output's left channel best matches the
// input's over each burst; -1 where none does.
std::vector<int> BurstLags(const std::vector<int16_t>& in, const std::vector<int16_t>& out,
                           const std::vector<int>& starts) {
  std::vector<int> lags;
  for (int start : starts) {
    int best = -1;
    double top = 0;
    for (int lag = 0; lag < 1500; ++lag) {
      double sum = 0;
      for (int i = start; i < start + kBurstFrames; ++i)
        sum += static_cast<double>(in[2 * i]) * out[2 * static_cast<size_t>(i + lag)];
      if (sum > top) top = sum, best = lag;
    }
    lags.push_back(best);
  }
  return lags;
}

TEST(ProcessingDelayTest, TheHubTakesOffWhatTheInstanceDelaysBehindItsReference) {
  Library library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  IAudioAutoVolumeAdjuster* instance = library.Create();
  ASSERT_NE(nullptr, instance);
  instance->set_format(16, 2, kRate);
  int preset = VX_DSP_PRESET_MEETINGS;
  instance->set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
  float volume = 3.0f;
  instance->set_parameter(AUTO_VOLUME_UI_VOLUME, &volume);

  // Noise bursts below 6 kHz over a quiet tone, each a different way into
  // its 10 ms block; the reference is silence, as between remote speakers.
  std::vector<int16_t> in(2 * kFrameSamples * kBlocks, 0), out;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> noise(-6000, 6000);
  std::vector<int> starts;
  for (int k = 1; k <= 2; ++k) starts.push_back(k * kRate + 123 * k);
  for (size_t i = 0; i < in.size() / 2; ++i) {
    int v = static_cast<int>(300 * std::sin(2 * M_PI * 2500.0 * static_cast<double>(i) / kRate));
    for (int start : starts)
      if (static_cast<int>(i) >= start && static_cast<int>(i) < start + kBurstFrames) v += noise(random);
    in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(v);
  }
  std::vector<uint8_t> reference(kFrameBytes, 0), output(2 * kFrameBytes);
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<int16_t> block(in.begin() + 2 * kFrameSamples * b, in.begin() + 2 * kFrameSamples * (b + 1));
    const int n = instance->process_data(reinterpret_cast<uint8_t*>(block.data()), reference.data(), output.data(),
                                         static_cast<int>(kFrameBytes));
    ASSERT_EQ(static_cast<int>(kFrameBytes), n) << b;
    const int16_t* samples = reinterpret_cast<const int16_t*>(output.data());
    out.insert(out.end(), samples, samples + n / 2);
  }
  library.Delete(instance);
  const int expected = static_cast<int>((AudioProcessing::kProcessingDelayUs * kRate + 500000) / 1000000);
  EXPECT_EQ(std::vector<int>(starts.size(), expected), BurstLags(in, out, starts));
}

}  // namespace
}  // namespace vxrtc_client
