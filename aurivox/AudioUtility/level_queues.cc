#include "aurivox/AudioUtility/level_queues.h"

#include <algorithm>
#include <numeric>

namespace aurivox {

namespace {

void Shift(float* q, size_t n, float db) {
  std::move(q + 1, q + n, q);
  q[n - 1] = db;
}

// A queue still at its start value (its first entry exactly `fresh`) is
// filled with the first reading; later readings push out the oldest.
template <size_t N>
void FillOrShift(std::array<float, N>* q, float fresh, float db) {
  if ((*q)[0] == fresh)
    q->fill(db);
  else
    Shift(q->data(), N, db);
}

template <size_t N>
float SumLessSmallest(const std::array<float, N>& q) {
  const float sum = std::accumulate(q.begin(), q.end(), 0.0f);
  return sum - *std::min_element(q.begin(), q.end());
}

template <size_t N>
float Mean(const std::array<float, N>& q) {
  return std::accumulate(q.begin(), q.end(), 0.0f) / static_cast<float>(N);
}

}  // namespace

void LevelQueues::reset() {
  mic_.fill(kStartDb);
  loopback_speech_.fill(kStartDb);
  denoised_result_.fill(kStartDb);
  mic_aec_speech_.fill(kStartDb);
  bk_.fill(kBackgroundStartDb);
}

void LevelQueues::push_to_mic_queue(float db) { FillOrShift(&mic_, kStartDb, db); }

void LevelQueues::push_loopback_speech_queue(float db) {
  FillOrShift(&loopback_speech_, kStartDb, db);
}

void LevelQueues::push_to_denoised_result_queue(float db) {
  FillOrShift(&denoised_result_, kStartDb, db);
}

void LevelQueues::push_mic_aec_speech_queue(float db) {
  Shift(mic_aec_speech_.data(), mic_aec_speech_.size(), db);
}

// The background queue starts at -38 but tests for 0.0, so it shifts from
// the first reading on.
void LevelQueues::push_to_bk_queue(float db) { FillOrShift(&bk_, 0.0f, db); }

float LevelQueues::get_mic_avg_db() const { return SumLessSmallest(mic_) / 4.0f; }

float LevelQueues::get_loopback_speech_avg_db() const {
  return SumLessSmallest(loopback_speech_) / 4.0f;
}

float LevelQueues::get_denoised_result_avg_db() const { return Mean(denoised_result_); }

float LevelQueues::get_mic_aec_speech_avg_db() const {
  if (mic_aec_speech_[0] != kStartDb) return SumLessSmallest(mic_aec_speech_) / 6.0f;
  float sum = 0.0f;
  int count = 0;
  for (size_t i = 1; i < mic_aec_speech_.size(); ++i) {
    if (mic_aec_speech_[i] == kStartDb) continue;
    sum += mic_aec_speech_[i];
    ++count;
  }
  return count ? sum / static_cast<float>(count) : kStartDb;
}

float LevelQueues::get_bk_avg_db() const { return Mean(bk_); }

}  // namespace aurivox
