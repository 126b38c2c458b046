#ifndef AURIVOX_AUDIOUTILITY_AUD_FEATURE_EXTRACTOR_H_
#define AURIVOX_AUDIOUTILITY_AUD_FEATURE_EXTRACTOR_H_

#include <memory>
#include <vector>

#include "aurivox/AudioUtility/fft_real_fix_len.h"
#include "aurivox/AudioUtility/vxsd_chmm.h"

namespace aurivox {

// What the last speech decision measured.
struct SpeechFeatures {
  float cepstral1_variance = 0;  // V1
  float delta3_variance = 0;     // V2
  float cepstral3_variance = 0;  // V3
  float delta4_variance = 0;     // V4
  float modulation_4hz = 0;      // E4
  float low_energy_ratio = 0;
  // Model costs: speech and non-speech on vector 1, then on vector 2.
  float a1 = 0, b1 = 0, a2 = 0, b2 = 0;
  bool broadband = false;
};

// Decides whether a block of 8000 Hz mono audio holds speech, from
// cepstral and delta-cepstral variances, the low short-time energy ratio and
// the 4 Hz modulation energy scored by four Gaussian-mixture models. Also
// holds the triangular mel filter bank of the neural voice detector.
class AudFeatureExtractor {
 public:
  static constexpr int kRate = 8000;
  static constexpr int kBands = 20;
  static constexpr int kCepstra = 13;
  static constexpr int kBins = 513;     // FFT 1024
  static constexpr int kModBins = 129;  // FFT 256

  AudFeatureExtractor();
  ~AudFeatureExtractor();
  AudFeatureExtractor(const AudFeatureExtractor&) = delete;
  AudFeatureExtractor& operator=(const AudFeatureExtractor&) = delete;

  // Builds windows, buffers, filters and models; false when memory is short.
  bool Init();
  bool InitGMM();
  void DeInit();

  // samples: mono 8000 Hz, typically one second scaled to a peak of 1.
  // Blocks shorter than 1000 samples are not speech.
  bool SpeechDetermination(const float* samples, int count);
  const SpeechFeatures& last_features() const { return features_; }
  // Speech when a speech model fits better than its partner (a tie is not
  // better) and the 4 Hz modulation energy reaches 80.
  static bool IsSpeech(const SpeechFeatures& features);

  // Filter bank of the neural detector, built once per holder.
  int InitTriFilterBanks(int fft_length, int rate, int bins, int filters);
  // Filter energies in dB of a power spectrum of the bank's bin count.
  void CalculateFilterBanks(const float* power, float* out) const;
  // The same with triangles built on the fly.
  void CalculateFilterBanks(int fft_length, int rate, const float* power, int bins, int filters,
                            float* out) const;
  void DeInitTriFilterBanks();
  int filter_count() const { return filter_count_; }
  int bin_count() const { return bin_count_; }
  const std::vector<int>& filter_edges() const { return edges_; }

  // Framing and spectra.
  bool FFT_allocate(int frames, int bins);
  void FFT_deallocate();
  // Frames of magnitudes into frames (each of fft_length / 2 + 1 slots);
  // returns the frame count.
  int ProcessFFT(int fft_length, int frame_length, bool half_overlap, const float* samples,
                 int count, std::vector<std::vector<float>>* frames);
  void AnalysisMagnitude(const std::vector<std::vector<float>>& frames, int frame_count, int bins,
                         int* counts) const;
  void CalculateMFCC(int fft_length, int rate, const std::vector<std::vector<float>>& frames,
                     int frame_count, int bins, int filters, int coefficients,
                     std::vector<std::vector<float>>* cepstra,
                     const std::vector<std::vector<float>>* prebuilt) const;
  void DeltaFunction(const std::vector<std::vector<float>>& cepstra, int frame_count,
                     int coefficients, std::vector<std::vector<float>>* deltas) const;
  void Calculate4HzModulationEnergy(int fft_length, int rate,
                                    const std::vector<std::vector<float>>& frames,
                                    int frame_count, int bins, int filters,
                                    std::vector<std::vector<float>>* band_energies,
                                    float& result,
                                    const std::vector<std::vector<float>>* prebuilt) const;

  // Frame features the roads do not call.
  static int SGN(float x);
  static float ZCR(const float* samples, int n);
  static float STE(const float* samples, int n);
  static float HZCRR(const float* samples, int n, int total, int sub_frame);
  static float LSTER(const float* samples, int n, int total, int sub_frame);
  // Returns the mean and writes the population variance.
  static float StandardDeviation(const float* values, int n, float& variance);
  static float Entropy(const float* values, int n);
  static void CalculateSF(const std::vector<std::vector<float>>& frames, int T, int bins,
                          float* out);
  static void CalculateInputSideConvolution(const float* values, int n, float* out);
  static int QueryFFTParas(int fft_length, int frame_length, bool half_overlap, int count,
                           int& frames, int& bins);
  static void GenerateTriFilterIdx(int fft_length, int rate, int filters, int* edges);
  static void GenerateTriFilter(float* weights, int bins, int left, int centre, int right);
  bool AnalysisEcho(const float* samples, int count);
  static void CalculatePulseMetric(const std::vector<std::vector<float>>& frames, int T,
                                   int bins, int lags[6][5]);

 private:
  // Triangles of the shared rule, filters x bins.
  static std::vector<std::vector<float>> BuildTriangles(int fft_length, int rate, int bins,
                                                        int filters);
  void Window(int fft_length, int frame_length, const float* samples);

  std::vector<int> edges_;
  std::vector<std::vector<float>> bank_;
  int filter_count_ = 0;
  int bin_count_ = 0;
  std::vector<std::vector<float>> cepstral_filters_;
  std::vector<std::vector<float>> modulation_filters_;
  SpeechFeatures features_;
  std::unique_ptr<VXSD_CHMM> speech1_, nonspeech1_, speech2_, nonspeech2_;
  std::vector<std::vector<float>> spectra_;
  std::vector<std::vector<float>> cepstra_;
  std::vector<std::vector<float>> deltas_;
  int allocated_frames_ = 0;
  std::unique_ptr<FFTRealFixLen<10>> fft1024_;
  std::unique_ptr<FFTRealFixLen<8>> fft256_;
  std::vector<float> hamming1000_;
  std::vector<float> hamming200_;
  std::vector<float> fft_out_;
  std::vector<float> fft_in_;
  float echo_level_ = -100.0f;
  int echo_bin_ = 0;
  int echo_count_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_AUD_FEATURE_EXTRACTOR_H_
