#include "aurivox/AudioUtility/psn_vad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

namespace {

constexpr char kInitLabel[] = "bool PsnVAD::Init()";
constexpr char kDestructLabel[] = "PsnVAD::~PsnVAD()";
constexpr char kDetectLabel[] = "eVAD_Pred PsnVAD::do_detect(short *, int, int &, int &)";
constexpr char kComputeLabel[] = "int PsnVAD::Compute(short *, int, short *, float &, bool)";
constexpr char kCreateLabel[] = "PsnVAD *CreatePsnVAD(int)";
constexpr float kSilenceDb = -200.0f;
constexpr float kQuietDb = -65.0f;
constexpr int kPitchRate = 48000;

const char* const kStateInputs[PsnVAD::kStateCount] = {"strided_slice:0", "strided_slice_1:0",
                                                        "strided_slice_2:0", "strided_slice_3:0"};
const char* const kStateErrors[PsnVAD::kStateCount] = {
    "Error! input ss failed\n", "Error! input ss_1 failed\n", "Error! input ss_2 failed\n",
    "Error! input ss_3 failed\n"};

int WindowSamples(int rate) { return static_cast<int>(rate * 25.0 / 1000.0); }

}  // namespace

PsnVAD::PsnVAD(int sample_rate, bool& ok, const char* model_dir)
    : sample_rate_(sample_rate), window_samples_(WindowSamples(sample_rate)) {
  pitch_.reset(new (std::nothrow) PitchDetector(kPitchRate));
  ok = pitch_ && Init(model_dir);
}

bool PsnVAD::Init(const char* model_dir) {
  PSNVAD_LOG(kInitLabel, "Initialize PsnVad instance\n");
  if (!front_.Init(sample_rate_, window_samples_)) return false;
  if (!TryAssign<int16_t>(&window_, window_samples_) ||
      !TryAssign(&state_, static_cast<size_t>(state_width_ * state_count_), 0.0f))
    return false;
  try {
    block_means_.reserve(block_window_ + 1);
    block_maxima_.reserve(block_window_ + 1);
    centre_means_.reserve(centre_history_ + 1);
    pending_.reserve(2 * block_size_);
    scratch_.reserve(kMaxFrame);
  } catch (const std::bad_alloc&) {
    return false;
  }
  mgr_.reset(new (std::nothrow) VADMgr(10 * window_samples_, window_samples_ / 2));
  if (!mgr_ || !mgr_->ok()) return false;
  enabled_last_ = true;
  Reset();
  weight_block_ = nullptr;
  return load_model(model_dir);
}

PsnVAD::~PsnVAD() {
  PSNVAD_LOG(kDestructLabel, "Deconstruct PsnVad instance\n");
  // The network reads its weights in place: it goes first.
  net_.clear();
  free(weight_block_);
}

void PsnVAD::Reset() {
  front_.Reset();
  std::fill(window_.begin(), window_.end(), 0);
  Reset_state();
  if (pitch_) pitch_->reset();
  pending_.clear();
  samples_since_voice_ = 0;
  centre_deviation_ = 0.0f;
}

void PsnVAD::Reset_state() { std::fill(state_.begin(), state_.end(), 0.0f); }

int PsnVAD::Compute(const short* frame, int n, short* out, float& gain, bool detect) {
  if (!frame || !out || n < 0 || n > kMaxFrame || n > window_samples_) {
    PSNVAD_LOG(kComputeLabel, "frame of %d samples refused: at most %d\n", n,
               std::min<int>(kMaxFrame, window_samples_));
    return 0;
  }
  if (!mgr_->push_data(frame, n)) return 0;
  if (!mgr_->peek_data(window_.data(), n, window_samples_)) return 0;
  if (detect && !enabled_last_) Reset();
  enabled_last_ = detect;

  eVAD_Pred decision = VAD_PRED_NONE;
  float level = kSilenceDb;
  int click_start = 0, click_length = 0;
  if (detect) {
    decision = do_detect(window_.data(), n, click_start, click_length);
    level = calculate_db(reinterpret_cast<const unsigned char*>(window_.data()), 2 * n, 16);
    // Silence (-200) and quiet frames are noise whatever the network said.
    if (level < kQuietDb) decision = VAD_PRED_NOISE;
  }
  mgr_->push_prediction(decision, level, click_start, click_length);
  const int released = mgr_->pull_result(out, n, gain);
  if (!detect) gain = 1.0f;
  return released;
}

eVAD_Pred PsnVAD::do_detect(const short* window, int n, int& click_start, int& click_length) {
  click_start = click_length = 0;
  const float* energies = front_.Compute(window, window_samples_);
  if (!energies) return VAD_PRED_NONE;

  nn::Extractor ex = net_.create_extractor();
  bool ok = true;
  if (ex.input("signal:0", nn::Mat(filter_count_, energies)) != 0) {
    PSNVAD_LOG(kDetectLabel, "Error! input signal failed\n");
    ok = false;
  }
  for (int s = 0; s < state_count_; ++s) {
    if (ex.input(kStateInputs[s], nn::Mat(state_width_, state_.data() + s * state_width_)) != 0) {
      PSNVAD_LOG(kDetectLabel, "%s", kStateErrors[s]);
      ok = false;
    }
  }
  nn::Mat prediction, out_state;
  if (ex.extract("prediction:0", prediction) != 0) {
    PSNVAD_LOG(kDetectLabel, "Error! %s extract failed\n", "prediction:0");
    ok = false;
  }
  if (ex.extract("out_state:0", out_state) != 0) {
    PSNVAD_LOG(kDetectLabel, "Error! %s extract failed\n", "out_state:0");
    ok = false;
  }
  if (ok) {
    const size_t state_bytes = state_.size() * sizeof(float);
    if (out_state.dims * out_state.total() * out_state.elemsize != state_bytes ||
        out_state.total() != state_.size()) {
      PSNVAD_LOG(kDetectLabel, "out_state(dims, h, w, c, element_size): (%d, %d, %d, %d, %d)",
                 out_state.dims, out_state.h, out_state.w, out_state.c,
                 static_cast<int>(out_state.elemsize));
      ok = false;
    }
    if (prediction.dims * prediction.total() <= 1) {
      PSNVAD_LOG(kDetectLabel, "out_pred_speech(dims, h, w, c): (%d, %d, %d, %d)",
                 prediction.dims, prediction.h, prediction.w, prediction.c);
      ok = false;
    }
  }
  if (!ok) {
    PSNVAD_LOG(kDetectLabel, "model error");
    Reset_state();
    return VAD_PRED_NONE;
  }
  memmove(state_.data(), out_state.data(), state_.size() * sizeof(float));
  const eVAD_Pred decision =
      prediction[1] >= prediction[0] ? VAD_PRED_SPEECH : VAD_PRED_NOISE;
  return dsp_detect_clicking(window, n, decision, click_start, click_length);
}

float PsnVAD::calculate_db(const unsigned char* block, int bytes, int bits_per_sample) {
  if (bits_per_sample != 16) {
    printf("(): end w/ unsupported wBitsPerSample");
    return 0.0f;
  }
  const int n = bytes / 2;
  if (n < 1 || !block) return kSilenceDb;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    int16_t sample;
    memcpy(&sample, block + 2 * i, sizeof sample);
    sum += std::abs(static_cast<int>(sample));
  }
  if (sum == 0) return kSilenceDb;
  return static_cast<float>(20.0 * std::log10(sum / (n + 1) / 32768.0));
}

float PsnVAD::calculate_std(const std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  double sum = 0, squares = 0;
  for (float v : values) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double mean = sum / values.size();
  // Rounding can make the difference slightly negative.
  return static_cast<float>(std::sqrt(std::max(squares / values.size() - mean * mean, 0.0)));
}

PsnVAD* CreatePsnVAD(int sample_rate, const char* model_dir) {
  if (sample_rate <= 0 || (sample_rate + 99) / 100 > PsnVAD::kMaxFrame ||
      static_cast<int>(sample_rate * 25.0 / 1000.0) < 1) {
    PSNVAD_LOG(kCreateLabel, "sample rate %d refused: its 10 ms frame exceeds %d samples\n",
               sample_rate, PsnVAD::kMaxFrame);
    return nullptr;
  }
  bool ok = false;
  PsnVAD* vad = new (std::nothrow) PsnVAD(sample_rate, ok, model_dir);
  if (vad && !ok) {
    delete vad;
    vad = nullptr;
  }
  return vad;
}

}  // namespace aurivox
