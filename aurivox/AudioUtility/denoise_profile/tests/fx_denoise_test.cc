#include "aurivox/AudioUtility/denoise_profile/fx_denoise.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "aurivox/AudioUtility/denoise_profile/noise_profile.h"
#include "aurivox/AudioUtility/denoise_profile/spec_sub.h"

namespace aurivox {
namespace {

constexpr int32_t kOk = FxDeNoise::kStatusOk;
constexpr int32_t kNull = FxDeNoise::kStatusNullPointer;
constexpr int32_t kInvalid = FxDeNoise::kStatusInvalidArg;
constexpr int32_t kNoFormat = FxDeNoise::kStatusNoFormat;

WAVEFORMATEXTENSIBLE Format(int channels, int rate, uint16_t tag = kWaveFormatIeeeFloat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = tag;
  f.Format.nChannels = static_cast<uint16_t>(channels);
  f.Format.nSamplesPerSec = static_cast<uint64_t>(rate);
  f.Format.nBlockAlign = static_cast<uint16_t>(4 * channels);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * static_cast<uint64_t>(rate);
  f.Format.wBitsPerSample = 32;
  return f;
}

std::vector<float> Noise(size_t n, unsigned seed, float sigma = 0.05f) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> dist(0.0f, sigma);
  std::vector<float> x(n);
  for (float& v : x) v = dist(gen);
  return x;
}

void SetMode(FxDeNoise* d, int32_t mode) { ASSERT_EQ(d->SetParamValue(DENOISE_PARAM_MODE, &mode), kOk); }

// Runs mono blocks in place (each plane holds block + 1 s) and returns the
// samples each call gave.
std::vector<int> RunBlocks(FxDeNoise* d, const std::vector<float>& x, size_t block,
                           bool drain_last, std::vector<float>* out = nullptr) {
  std::vector<int> counts;
  std::vector<float> plane(block + 48000);
  for (size_t at = 0; at < x.size(); at += block) {
    const size_t n = std::min(block, x.size() - at);
    if (drain_last && at + n == x.size()) {
      uint8_t on = 1;
      d->SetParamValue(DENOISE_PARAM_DRAIN, &on);
    }
    std::copy(x.begin() + at, x.begin() + at + n, plane.begin());
    char* planes[1] = {reinterpret_cast<char*>(plane.data())};
    int32_t bytes = -1;
    EXPECT_EQ(d->ProcessDataMono(planes, static_cast<int32_t>(n * 4), planes, bytes), kOk);
    counts.push_back(bytes / 4);
    if (out) out->insert(out->end(), plane.begin(), plane.begin() + bytes / 4);
  }
  return counts;
}

TEST(SpecSubTest, SizesAndRollOffStartPerRate) {
  struct {
    int rate, taper;
  } cases[] = {{48000, 239}, {44100, 262}, {32000, 355}};
  for (const auto& c : cases) {
    SpecSub s;
    EXPECT_EQ(s.set_freq(c.rate), 1024) << c.rate;
    EXPECT_EQ(s.bins(), 513);
    EXPECT_EQ(s.hop(), 512);
    EXPECT_EQ(s.taper_start(), c.taper) << c.rate;
  }
  SpecSub s;
  EXPECT_EQ(s.set_freq(96000), 0);
  EXPECT_EQ(s.set_freq(16000), 0);
}

TEST(SpecSubTest, OverSubtractionLimits) {
  struct {
    float snr, factor;
  } cases[] = {{20, 1}, {35, 1}, {-5, 7}, {-12, 7}, {7.5f, 4}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(SpecSub::OverSubtraction(c.snr), c.factor) << c.snr;
}

TEST(SpecSubTest, ShortNoiseSpectrumClearsTheRest) {
  SpecSub s;
  ASSERT_EQ(s.set_freq(48000), 1024);
  std::vector<float> db(300, -40.0f), back(513);
  s.set_noise_spec(300, db.data());
  s.get_noise_spec(back.data());
  for (int i = 0; i < 300; ++i) EXPECT_NEAR(back[i], -40.0f, 1e-4) << i;
  for (int i = 300; i < 513; ++i) EXPECT_EQ(back[i], -200.0f) << i;
}

TEST(SpecSubTest, EmptyBlockReturnsNothing) {
  SpecSub s;
  ASSERT_EQ(s.set_freq(48000), 1024);
  std::vector<float> out(1024, 5.0f);
  EXPECT_EQ(s.process_data(out.data(), 0, out.data()), 0);
  EXPECT_EQ(s.pending(), 0);
}

class FxDeNoiseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(d_.SetInputType(Format(1, 48000)), kOk); }
  FxDeNoise d_;
};

TEST_F(FxDeNoiseTest, NewReducerCapturesAProfileAndReturnsNothing) {
  const std::vector<int> counts = RunBlocks(&d_, Noise(4800, 1), 480, false);
  for (int c : counts) EXPECT_EQ(c, 0);
}

TEST_F(FxDeNoiseTest, BlocksComeBackInWholeHops) {
  SetMode(&d_, 0);
  std::vector<int> counts = RunBlocks(&d_, Noise(480 * 17, 2), 480, false);
  std::vector<int> want = {0, 0};
  want.insert(want.end(), 14, 512);
  want.push_back(0);
  EXPECT_EQ(counts, want);

  FxDeNoise big;
  ASSERT_EQ(big.SetInputType(Format(1, 48000)), kOk);
  SetMode(&big, 0);
  counts = RunBlocks(&big, Noise(4096 * 3, 3), 4096, false);
  EXPECT_EQ(counts, (std::vector<int>{3584, 4096, 4096}));
}

TEST_F(FxDeNoiseTest, DrainReturnsEverySample) {
  SetMode(&d_, 0);
  for (size_t length : {size_t{4800}, size_t{4799}, size_t{10000}}) {
    std::vector<float> out;
    RunBlocks(&d_, Noise(length, 4), 480, true, &out);
    EXPECT_EQ(out.size(), length);
    SetMode(&d_, 0);  // clears the drain flag for the next stream
  }
}

TEST_F(FxDeNoiseTest, ProfileSizeAndRoundTrip) {
  int32_t size = 0;
  ASSERT_EQ(d_.GetParamValue(DENOISE_PARAM_PROFILE_SIZE, &size), kOk);
  EXPECT_EQ(size, 2068);
  std::vector<uint8_t> record(2068);
  int32_t header[4] = {0, 1, 12345, 513};
  std::memcpy(record.data(), header, 16);
  std::vector<float> db(513);
  for (int i = 0; i < 513; ++i) db[i] = -90.0f + 0.1f * i;
  std::memcpy(record.data() + 16, db.data(), 513 * 4);
  ASSERT_EQ(d_.SetParamValue(DENOISE_PARAM_PROFILE, record.data()), kOk);

  std::vector<uint8_t> back(2068, 0xAB);
  ASSERT_EQ(d_.GetParamValue(DENOISE_PARAM_PROFILE, back.data()), kOk);
  EXPECT_EQ(back[0], 0xAB);  // reserved, untouched
  EXPECT_EQ(denoise::ProfileChannels(back.data()), 1);
  int32_t rate;
  std::memcpy(&rate, back.data() + 8, 4);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(denoise::ProfileBins(back.data()), 513);
  const float* got = denoise::ProfileSpectrum(back.data(), 0, 513);
  for (int i = 0; i < 513; ++i) EXPECT_NEAR(got[i], db[i], 1e-3) << i;

  // A shorter record leaves the remaining bins without noise.
  header[3] = 100;
  std::memcpy(record.data(), header, 16);
  ASSERT_EQ(d_.SetParamValue(DENOISE_PARAM_PROFILE, record.data()), kOk);
  ASSERT_EQ(d_.GetParamValue(DENOISE_PARAM_PROFILE, back.data()), kOk);
  EXPECT_NEAR(got[99], db[99], 1e-3);
  EXPECT_EQ(got[100], -200.0f);
  EXPECT_EQ(got[512], -200.0f);
}

TEST_F(FxDeNoiseTest, SensitivityAndLevelAreClamped) {
  struct {
    int32_t id;
    int16_t set;
    int32_t stored;
  } cases[] = {
      {DENOISE_PARAM_SENSITIVITY, 9, 5}, {DENOISE_PARAM_SENSITIVITY, 0, 1},
      {DENOISE_PARAM_SENSITIVITY, -4, 1}, {DENOISE_PARAM_LEVEL, 4, 4},
      {DENOISE_PARAM_LEVEL, 100, 5},
  };
  for (const auto& c : cases) {
    int32_t value = static_cast<uint16_t>(c.set) | 0x70000;  // only the low 16 bits count
    ASSERT_EQ(d_.SetParamValue(c.id, &value), kOk);
    int32_t got = 0;
    ASSERT_EQ(d_.GetParamValue(c.id, &got), kOk);
    EXPECT_EQ(got, c.stored) << c.id << " " << c.set;
  }
}

TEST(FxDeNoiseRefusalTest, Table) {
  WAVEFORMATEXTENSIBLE pcm = Format(1, 48000, kWaveFormatPcm);
  WAVEFORMATEXTENSIBLE ext_pcm = Format(1, 48000, kWaveFormatExtensible);
  ext_pcm.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  WAVEFORMATEXTENSIBLE bad_align = Format(1, 48000);
  bad_align.Format.nBlockAlign = 0;
  const WAVEFORMATEXTENSIBLE refused[] = {pcm,          ext_pcm,           Format(3, 48000),
                                          Format(0, 48000), Format(1, 96000), Format(1, 16000),
                                          bad_align};
  for (const WAVEFORMATEXTENSIBLE& f : refused) {
    FxDeNoise d;
    ASSERT_EQ(d.SetInputType(Format(1, 48000)), kOk);
    EXPECT_EQ(d.SetInputType(f), kInvalid) << f.Format.wFormatTag << " " << f.Format.nChannels;
    WAVEFORMATEXTENSIBLE out;
    EXPECT_EQ(d.GetOutputType(out), kNoFormat);
  }

  FxDeNoise d;
  int32_t value = 0;
  uint8_t record[16 + 4 * 513] = {};
  EXPECT_EQ(d.GetParamValue(DENOISE_PARAM_PROFILE_SIZE, &value), kNoFormat);
  EXPECT_EQ(d.GetParamValue(DENOISE_PARAM_PROFILE, record), kNoFormat);
  EXPECT_EQ(d.SetParamValue(DENOISE_PARAM_PROFILE, record), kNoFormat);
  EXPECT_EQ(d.EndProcess(), kNoFormat);
  float sample[4] = {};
  char* planes[1] = {reinterpret_cast<char*>(sample)};
  int32_t bytes = 99;
  EXPECT_EQ(d.ProcessDataMono(planes, 16, planes, bytes), kNoFormat);
  EXPECT_EQ(bytes, 0);
  bytes = 99;
  EXPECT_EQ(d.ProcessData(sample, 16, sample, bytes), kNoFormat);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(d.SetParamValue(DENOISE_PARAM_MODE, nullptr), kNull);
  EXPECT_EQ(d.GetParamValue(99, nullptr), kNull);
  EXPECT_EQ(d.SetParamValue(6, &value), kInvalid);
  EXPECT_EQ(d.GetParamValue(-1, &value), kInvalid);
  EXPECT_EQ(d.SetParamValue(DENOISE_PARAM_PROFILE_SIZE, &value), kInvalid);

  ASSERT_EQ(d.SetInputType(Format(1, 48000)), kOk);
  for (int32_t header : {0, 9, -1}) {
    std::memcpy(record + 4, &header, 4);
    int32_t bins = 513;
    std::memcpy(record + 12, &bins, 4);
    EXPECT_EQ(d.SetParamValue(DENOISE_PARAM_PROFILE, record), kInvalid) << header;
  }
  int32_t one = 1, no_bins = 0;
  std::memcpy(record + 4, &one, 4);
  std::memcpy(record + 12, &no_bins, 4);
  EXPECT_EQ(d.SetParamValue(DENOISE_PARAM_PROFILE, record), kInvalid);
}

TEST(FxDeNoisePlanesTest, InPlaceEqualsSeparatePlanes) {
  const std::vector<float> x = Noise(48000, 7, 0.2f);
  FxDeNoise a, b;
  for (FxDeNoise* d : {&a, &b}) {
    ASSERT_EQ(d->SetInputType(Format(1, 48000)), kOk);
    SetMode(d, 0);
  }
  std::vector<float> in_place;
  RunBlocks(&a, x, 480, true, &in_place);

  std::vector<float> separate, plane_in(480), plane_out(480 + 48000);
  for (size_t at = 0; at < x.size(); at += 480) {
    std::copy(x.begin() + at, x.begin() + at + 480, plane_in.begin());
    char* in[1] = {reinterpret_cast<char*>(plane_in.data())};
    char* out[1] = {reinterpret_cast<char*>(plane_out.data())};
    if (at + 480 == x.size()) {
      uint8_t on = 1;
      b.SetParamValue(DENOISE_PARAM_DRAIN, &on);
    }
    int32_t bytes = 0;
    ASSERT_EQ(b.ProcessDataMono(in, 480 * 4, out, bytes), kOk);
    separate.insert(separate.end(), plane_out.begin(), plane_out.begin() + bytes / 4);
  }
  EXPECT_EQ(in_place, separate);
}

TEST(FxDeNoisePlanesTest, InterleavedStereoMatchesPlanes) {
  const std::vector<float> left = Noise(9600, 8), right = Noise(9600, 9, 0.3f);
  FxDeNoise planar, interleaved;
  for (FxDeNoise* d : {&planar, &interleaved}) {
    ASSERT_EQ(d->SetInputType(Format(2, 44100)), kOk);
    SetMode(d, 0);
  }
  std::vector<float> l(left), r(right), lo(9600 + 2000), ro(9600 + 2000);
  char* in[2] = {reinterpret_cast<char*>(l.data()), reinterpret_cast<char*>(r.data())};
  char* out[2] = {reinterpret_cast<char*>(lo.data()), reinterpret_cast<char*>(ro.data())};
  int32_t planar_bytes = 0;
  ASSERT_EQ(planar.ProcessDataMono(in, 9600 * 8, out, planar_bytes), kOk);
  ASSERT_GT(planar_bytes, 0);

  std::vector<float> mixed(9600 * 2), mixed_out((9600 + 2000) * 2);
  for (int i = 0; i < 9600; ++i) {
    mixed[2 * i] = left[i];
    mixed[2 * i + 1] = right[i];
  }
  int32_t bytes = 0;
  ASSERT_EQ(interleaved.ProcessData(mixed.data(), 9600 * 8, mixed_out.data(), bytes), kOk);
  ASSERT_EQ(bytes, planar_bytes);
  for (int i = 0; i < bytes / 8; ++i) {
    ASSERT_EQ(mixed_out[2 * i], lo[i]) << i;
    ASSERT_EQ(mixed_out[2 * i + 1], ro[i]) << i;
  }
}

TEST(NoiseProfileTest, ChannelMaps) {
  struct {
    int a, n;
    std::vector<int16_t> want;
  } cases[] = {
      {1, 2, {0, 0}},
      {1, 6, {0, 0, 0, 0, 0, 0}},
      {6, 1, {2}},
      {8, 4, {0, 1, 4, 5}},
      {3, 2, {0, 1}},
      {4, 8, {0, 1, 0, 0, 2, 3, 2, 3}},
      {2, 8, {0, 1, 0, 0, 0, 1, 0, 1}},
      {5, 8, {0, 1, 0, 0, 0, 0, 4, 5}},
      {2, 6, {0, 1, 0, 0, 0, 1}},
      {4, 6, {0, 1, 0, 0, 2, 3}},
      {3, 4, {0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> record(16, 0);
    const int32_t a = c.a;
    std::memcpy(record.data() + 4, &a, 4);
    denoise::NoiseProfile profile(record.data());
    profile.MapChannels(c.n);
    for (size_t k = 0; k < c.want.size(); ++k)
      EXPECT_EQ(profile.map(static_cast<int>(k)), c.want[k]) << c.a << "->" << c.n << " " << k;
  }
}

}  // namespace
}  // namespace aurivox
