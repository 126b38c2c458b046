#ifndef AURIVOX_AUDIOUTILITY_PSN_VAD_H_
#define AURIVOX_AUDIOUTILITY_PSN_VAD_H_

#include <cstdio>
#include <memory>
#include <vector>

#include "aurivox/AudioUtility/pitch_detector.h"
#include "aurivox/AudioUtility/vad_front_end.h"
#include "aurivox/AudioUtility/vad_mgr.h"
#include "aurivox/AudioUtility/vad_pred.h"
#include "aurivox/platform/nn/net.h"

namespace aurivox {

// Voice-activity detector of the capture road: a small recurrent network
// decides speech or not per 10 ms frame, a rule-based detector finds clicks
// in the non-speech, and the decision history becomes a gain between 0.05
// and 1 for the audio, which comes back delayed by four frames.
class PsnVAD {
 public:
  static constexpr int kModelRate = VadFrontEnd::kModelRate;
  static constexpr int kFilters = VadFrontEnd::kFilters;
  static constexpr int kStateWidth = 64;
  static constexpr int kStateCount = 4;
  // Frames longer than the pitch detector's hop are refused.
  static constexpr int kMaxFrame = PitchDetector::kHop;

  // model_dir: where psnvad_enc.param and .bin are; null for the directory
  // of the file this code is linked into.
  PsnVAD(int sample_rate, bool& ok, const char* model_dir = nullptr);
  ~PsnVAD();
  PsnVAD(const PsnVAD&) = delete;
  PsnVAD& operator=(const PsnVAD&) = delete;

  // Buffers frame (n mono samples) and, once four frames are buffered,
  // writes the frame of four calls ago to out with its gain; returns the
  // samples written (n or 0). Returns 0 without touching gain until the
  // first window is full; with detection off the gain is 1.
  int Compute(const short* frame, int n, short* out, float& gain, bool detect);
  void Reset();
  void Reset_state();

  eVAD_Pred do_detect(const short* window, int n, int& click_start, int& click_length);
  eVAD_Pred dsp_detect_clicking(const short* samples, int n, eVAD_Pred decision,
                                int& click_start, int& click_length);

  static float calculate_db(const unsigned char* block, int bytes, int bits_per_sample);
  static float calculate_std(const std::vector<float>& values);

  int window_samples() const { return window_samples_; }
  const VADMgr& history() const { return *mgr_; }
  const float* state() const { return state_.data(); }

 private:
  bool Init(const char* model_dir);
  bool load_model(const char* model_dir);
  bool get_hfile(const char* model_dir, FILE*& param, FILE*& bin);
  // The whole file in memory aligned to 32 bytes, with extra zero bytes
  // after it; null when it cannot be read. block is what to free().
  static unsigned char* file2mem(FILE* file, size_t extra, size_t& size, void*& block);
  static void* aligned_malloc(size_t alignment, size_t size, void*& block, void*& aligned);

  int model_rate_ = kModelRate;
  int model_frame_ = VadFrontEnd::kFrameLength;
  int window_ms_ = 25;
  int filter_count_ = kFilters;
  int state_width_ = kStateWidth;
  int state_count_ = kStateCount;
  nn::Net net_;
  void* weight_block_ = nullptr;  // freed with free()
  VadFrontEnd front_;
  std::unique_ptr<VADMgr> mgr_;
  int sample_rate_;
  int window_samples_;
  std::vector<int16_t> window_;
  std::vector<float> state_;
  bool enabled_last_ = true;
  std::unique_ptr<PitchDetector> pitch_;

  // Click detector.
  std::vector<float> block_means_;
  std::vector<float> block_maxima_;
  std::vector<float> centre_means_;
  std::vector<float> pending_;
  std::vector<float> scratch_;
  int centre_history_ = 100;
  int block_size_ = 480;
  int block_window_ = 7;
  int click_span_limit_ = 5;
  int samples_since_voice_ = 0;
  int hold_off_ = 4800;
  float peak_factor_ = 2.0f;
  float edge_ratio_ = 2.0f;
  float peak_floor_ = 0.01f;
  float centre_deviation_ = 0.0f;
};

// The detector for a sample rate, or null (with a log line) when the rate's
// 10 ms frame exceeds the pitch detector's hop, the model cannot be loaded
// or memory is short. The caller deletes it.
PsnVAD* CreatePsnVAD(int sample_rate, const char* model_dir = nullptr);

// Applies the model files' byte key (its own inverse).
void ScramblePsnVadModel(unsigned char* bytes, size_t size);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_PSN_VAD_H_
