#include "aurivox/AudioUtility/vad_mgr.h"

#include <algorithm>
#include <cstring>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

namespace {

constexpr char kPushLabel[] = "int VADMgr::push_data(short *, int)";
constexpr float kNoLevel = -200.0f;

// Moves every entry one place towards the old end; index 0 is then free.
template <typename T>
void Age(std::vector<T>& history) {
  memmove(history.data() + 1, history.data(), (history.size() - 1) * sizeof(T));
}

}  // namespace

VADMgr::VADMgr(int capacity, int initial_fill)
    : capacity_(std::max(capacity, 0)),
      output_pos_(std::clamp(initial_fill, 0, std::max(capacity, 0))),
      shift_pos_(output_pos_),
      fill_(output_pos_) {
  ok_ = TryAssign<int16_t>(&buffer_, capacity_) &&
        TryAssign<int32_t>(&prediction_, history_length_) &&
        TryAssign<float>(&level_, history_length_) &&
        TryAssign<uint8_t>(&click_mask_, history_length_) &&
        TryAssign<float>(&click_score_, history_length_);
}

VADMgr::~VADMgr() = default;

bool VADMgr::push_data(const short* samples, int count) {
  if (!ok_ || !samples || count < 0) return false;
  // count <= (capacity - fill) / stride, written so it cannot overflow.
  if (count > (capacity_ - fill_) / stride_) {
    PSNVAD_LOG(kPushLabel, "push of %d samples refused: %d of %d held\n", count, fill_,
               capacity_);
    return false;
  }
  for (int i = 0; i < count; ++i) buffer_[fill_ + i] = samples[i * stride_];
  fill_ += count;
  return true;
}

int VADMgr::peek_data(short* destination, int advance, int window) {
  if (!ok_ || window < 0 || fill_ - analysis_pos_ < window) return 0;
  memcpy(destination, buffer_.data() + analysis_pos_, window * sizeof(int16_t));
  analysis_pos_ = std::clamp(analysis_pos_ + advance, 0, fill_);
  return 1;
}

void VADMgr::push_prediction(eVAD_Pred prediction, float level_db, int click_start,
                             int click_length) {
  if (!ok_) return;
  Age(prediction_);
  Age(level_);
  Age(click_mask_);
  Age(click_score_);
  prediction_[0] = prediction;
  level_[0] = level_db;
  click_score_[0] = 0.0f;
  // A push without a click span still marks the newest frame as unmasked.
  click_mask_[0] = 0;
  const int end = std::min(std::max(click_start, 0) + std::max(click_length, 0), history_length_);
  for (int i = 0; i < end; ++i) click_mask_[i] = i < click_start ? 0 : 1;
}

int VADMgr::pull_result(short* destination, int count, float& gain) {
  if (!ok_ || count <= 0 || fill_ - output_pos_ < look_ahead_ * count) return 0;
  gain = compute_predict();
  memcpy(destination, buffer_.data() + output_pos_, count * sizeof(int16_t));
  ShiftOut(count);
  return count;
}

void VADMgr::ShiftOut(int count) {
  int source;
  if (shift_pos_ < count) {
    shift_pos_ = 0;
    source = count;
  } else {
    source = shift_pos_;
    shift_pos_ -= count;
  }
  memmove(buffer_.data() + shift_pos_, buffer_.data() + source,
          (capacity_ - source) * sizeof(int16_t));
  fill_ -= count;
  analysis_pos_ = std::max(analysis_pos_ - count, 0);
}

float VADMgr::ClickScore(const float* levels, const uint8_t* mask, int count) {
  double click_sum = 0, background_sum = 0;
  int clicks = 0, background = 0, run = 0;
  for (int i = 0; i < count; ++i) {
    if (mask[i]) {
      if (run <= 1) {
        click_sum += levels[i];
        ++clicks;
        run = 1;
      }
    } else {
      background_sum += levels[i];
      ++background;
      if (run == 1) run = 2;
    }
  }
  const double click_level = clicks ? click_sum / clicks : kNoLevel;
  const double background_level = background ? background_sum / background : kNoLevel;
  return 1.5 * click_level > background_level ? 2.0f : 1.0f;
}

float VADMgr::NextGain(int& state, int& frames_since_speech, double g0, int s1, int s2,
                       double clicks) {
  const auto rise = [g0] { return g0 < 0.95 ? g0 + 0.5 * (1.0 - g0) : 1.0; };
  double g;
  if (s1 >= 4 && s2 >= 16) {
    state = kSpeech;
    frames_since_speech = 0;
    g = rise();
  } else if (s1 >= 4) {
    if (state == kSpeech) {
      g = rise();
    } else {
      state = kOnset;
      g = g0 < 0.65 ? g0 + 0.8 * (0.7 - g0) : 0.7;
    }
  } else if (clicks > 4) {
    state = kClicks;
    g = g0 > 0.1 ? 0.05 + 0.5 * (g0 - 0.05) : 0.05;
  } else if (state == kSpeech) {
    g = rise();
  } else {
    state = kIdle;
    if (g0 > 0.45)
      g = 0.4 + 0.99 * (g0 - 0.4);
    else if (g0 < 0.35)
      g = g0 + 0.001 * (0.4 - g0);
    else
      g = 0.4;
  }
  return static_cast<float>(g);
}

float VADMgr::compute_predict() {
  if (!ok_) return gain_;
  const int h = history_length_;
  if (prediction_[0] == VAD_PRED_CLICK)
    click_score_[0] = ClickScore(level_.data(), click_mask_.data(), h / 10);
  if (frames_since_speech_ < h) ++frames_since_speech_;
  int s1 = 0, s2 = 0;
  double clicks = 0;
  for (int i = 0; i < h - 1; ++i) {
    if (prediction_[i] == VAD_PRED_SPEECH) {
      if (i < 10)
        ++s1;
      else if (i < 50)
        ++s2;
    } else if (prediction_[i] == VAD_PRED_CLICK && i < frames_since_speech_) {
      clicks += click_score_[i];
    }
  }
  gain_ = NextGain(state_, frames_since_speech_, gain_, s1, s2, clicks);
  return gain_;
}

void VADMgr::reset_hist() {
  if (!ok_) return;
  std::fill(prediction_.begin(), prediction_.end(), 0);
  std::fill(level_.begin(), level_.end(), 0.0f);
  std::fill(click_mask_.begin(), click_mask_.end(), 0);
  std::fill(click_score_.begin(), click_score_.end(), 0.0f);
}

}  // namespace aurivox
