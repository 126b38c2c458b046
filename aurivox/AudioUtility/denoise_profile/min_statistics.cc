#include "aurivox/AudioUtility/denoise_profile/min_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "aurivox/AudioUtility/try_alloc.h"

namespace aurivox {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct MhRow {
  float d, m, h;
};

constexpr MhRow kMhTable[] = {
    {1, 0, 0},          {2, 0.26f, 0.15f},   {5, 0.48f, 0.48f},   {8, 0.58f, 0.78f},
    {10, 0.61f, 0.98f}, {15, 0.668f, 1.55f}, {20, 0.705f, 2},     {30, 0.762f, 2.3f},
    {40, 0.8f, 2.52f},  {60, 0.841f, 3.1f},  {80, 0.865f, 3.38f}, {120, 0.89f, 4.15f},
    {140, 0.9f, 4.35f}, {160, 0.91f, 4.25f}, {180, 0.92f, 3.9f},  {220, 0.93f, 4.1f},
    {260, 0.935f, 4.7f}, {300, 0.94f, 5},
};

constexpr float kSlopeThresholds[3] = {0.03f, 0.05f, 0.06f};
constexpr float kSlopeLimits[4] = {47.0f, 31.4f, 15.7f, 4.1f};

float Sum(const std::vector<float>& v) {
  float s = 0;
  for (float x : v) s += x;
  return s;
}

}  // namespace

MinStatistics::MinStatistics() = default;

MinStatistics::~MinStatistics() { delete_buffer(); }

float MinStatistics::mhvals(float d, float& m, float& h, float& d_out) {
  d_out = d;
  const int rows = static_cast<int>(sizeof(kMhTable) / sizeof(kMhTable[0]));
  int i = 0;
  while (i < rows && !(d <= kMhTable[i].d)) ++i;
  if (i == rows) {
    m = kMhTable[rows - 1].m;
    h = kMhTable[rows - 1].h;
    return m;
  }
  if (d == kMhTable[i].d) {
    m = kMhTable[i].m;
    h = kMhTable[i].h;
    return m;
  }
  const float q = std::sqrt(d);
  const float qi = std::sqrt(kMhTable[i].d);
  const float qj = i > 0 ? std::sqrt(kMhTable[i - 1].d) : 0.0f;
  const float mj = i > 0 ? kMhTable[i - 1].m : 0.0f;
  const float hj = i > 0 ? kMhTable[i - 1].h : 0.0f;
  h = kMhTable[i].h + (q - qi) * (hj - kMhTable[i].h) / (qj - qi);
  m = kMhTable[i].m + (qi * qj / q - qj) * (mj - kMhTable[i].m) / (qi - qj);
  return m;
}

bool MinStatistics::init(float frame_time, int bins) {
  const float t = frame_time;
  ac_ = std::exp(-t / tcorr_);
  amax_ = std::exp(-t / tmax_);
  aminh_ = std::exp(-t / tminc_);
  bmax_ = std::exp(-t / tbmax_);
  snrexp_ = -t / tpfall_;
  nu_ = nu_config_;
  v_ = static_cast<int>(std::roundf(td_ / (static_cast<float>(nu_) * t)));
  if (v_ < 4) {
    v_ = 4;
    nu_ = static_cast<int>(std::fmax(1.0f, std::roundf(td_ / (4.0f * t))));
  }
  d_ = nu_ * v_;
  float h, d_out;
  mhvals(static_cast<float>(d_), md_, h, d_out);
  mhvals(static_cast<float>(v_), mv_, h, d_out);
  for (int i = 0; i < 4; ++i)
    slope_[i] = std::pow(10.0f, kSlopeLimits[i] * static_cast<float>(v_) * t / 10.0f);
  qeqimax_ = 1.0f / qeqmin_;
  qeqimin_ = 1.0f / qeqmax_;

  const size_t k = bins > 0 ? static_cast<size_t>(bins) : 0;
  bool ok = true;
  for (std::vector<float>* v : {&p_, &sn_, &mean_, &msq_, &actmin_, &actminsub_, &pmin_, &alpha_,
                                &beta_, &qeqi_, &bd_, &bv_})
    ok = ok && TryAssign(v, k, 0.0f);
  ok = ok && TryAssign(&buffer_, k * static_cast<size_t>(nu_), kInf) &&
       TryAssign(&lmin_, k, uint8_t{0}) && TryAssign(&kmod_, k, uint8_t{0});
  if (!ok) {
    delete_buffer();
    return false;
  }
  bins_ = static_cast<int>(k);
  t_ = 0;
  return true;
}

void MinStatistics::delete_buffer() {
  for (std::vector<float>* v : {&p_, &sn_, &mean_, &msq_, &actmin_, &actminsub_, &pmin_, &alpha_,
                                &beta_, &qeqi_, &bd_, &bv_, &buffer_})
    std::vector<float>().swap(*v);
  std::vector<uint8_t>().swap(lmin_);
  std::vector<uint8_t>().swap(kmod_);
  bins_ = 0;
  t_ = 0;
}

void MinStatistics::Start(const float* y) {
  for (int k = 0; k < bins_; ++k) {
    p_[k] = y[k];
    sn_[k] = y[k];
    mean_[k] = y[k];
    msq_[k] = y[k] * y[k];
    pmin_[k] = y[k];
    actmin_[k] = kInf;
    actminsub_[k] = kInf;
    lmin_[k] = 0;
  }
  corr_ = 1.0f;
  std::fill(buffer_.begin(), buffer_.end(), kInf);
  index_ = 0;
  subwin_ = v_;
}

void MinStatistics::process_frame(const float* y, float* out) {
  const int n = bins_;
  if (n == 0) return;
  if (t_ == 0) Start(y);

  float sum_y = 0;
  for (int k = 0; k < n; ++k) sum_y += y[k];
  const float sum_p = Sum(p_);
  const float r = sum_p / sum_y;
  const float c = 1.0f / ((r - 1.0f) * (r - 1.0f) + 1.0f);
  corr_ = ac_ * corr_ + (1.0f - ac_) * std::fmax(c, ac_);

  const float lower = std::fmin(aminh_, std::pow(sum_p / Sum(sn_), snrexp_));
  const float a = amax_ * corr_;
  for (int k = 0; k < n; ++k) {
    const float ratio = p_[k] / sn_[k] - 1.0f;
    alpha_[k] = std::fmax(a / (1.0f + ratio * ratio), lower);
  }
  for (int k = 0; k < n; ++k) p_[k] = alpha_[k] * p_[k] + (1.0f - alpha_[k]) * y[k];

  const float inv_t = qeqimin_ / static_cast<float>(t_ + 1);
  float sum_q = 0;
  for (int k = 0; k < n; ++k) {
    const float b = std::fmin(alpha_[k] * alpha_[k], bmax_);
    mean_[k] = b * mean_[k] + (1.0f - b) * p_[k];
    msq_[k] = b * msq_[k] + (1.0f - b) * p_[k] * p_[k];
    const float var = msq_[k] - mean_[k] * mean_[k];
    qeqi_[k] = std::fmax(std::fmin(var / (2.0f * sn_[k] * sn_[k]), qeqimax_), inv_t);
    sum_q += qeqi_[k];
  }
  const float qav = sum_q / static_cast<float>(n);
  const float bc = 1.0f + av_ * std::sqrt(qav);

  const float d_scale = 2.0f * static_cast<float>(d_ - 1) * (1.0f - md_);
  const float v_scale = 2.0f * static_cast<float>(v_ - 1) * (1.0f - mv_);
  for (int k = 0; k < n; ++k) {
    bd_[k] = 1.0f + d_scale / (1.0f / qeqi_[k] - 2.0f * md_);
    bv_[k] = 1.0f + v_scale / (1.0f / qeqi_[k] - 2.0f * mv_);
    const float candidate = bc * p_[k] * bd_[k];
    kmod_[k] = candidate < actmin_[k];
    if (kmod_[k]) {
      actmin_[k] = candidate;
      actminsub_[k] = bc * p_[k] * bv_[k];
    }
  }

  if (subwin_ > 1 && subwin_ < v_) {
    for (int k = 0; k < n; ++k) {
      lmin_[k] |= kmod_[k];
      pmin_[k] = std::fmin(actminsub_[k], pmin_[k]);
      sn_[k] = pmin_[k];
    }
  } else if (subwin_ >= v_) {
    int slope = 0;
    while (slope < 3 && !(qav < kSlopeThresholds[slope])) ++slope;
    const float factor = slope_[slope];
    EndSubwindow();
    for (int k = 0; k < n; ++k) {
      if (lmin_[k] && !kmod_[k] && actminsub_[k] < factor * pmin_[k] && actminsub_[k] > pmin_[k]) {
        pmin_[k] = actminsub_[k];
        for (int row = 0; row < nu_; ++row) buffer_[static_cast<size_t>(row) * n + k] = pmin_[k];
      }
      lmin_[k] = 0;
      actmin_[k] = kInf;
    }
    subwin_ = 0;
  }

  subwin_ += 1;
  for (int k = 0; k < n; ++k) out[k] = sn_[k];
  t_ += 1;
}

// Stores the subwindow's minimum and takes the minimum over the whole window.
void MinStatistics::EndSubwindow() {
  const int n = bins_;
  const int row = index_ % nu_;
  std::copy(actmin_.begin(), actmin_.end(), buffer_.begin() + static_cast<ptrdiff_t>(row) * n);
  index_ = row + 1;
  std::copy(buffer_.begin(), buffer_.begin() + n, pmin_.begin());
  for (int r = 1; r < nu_; ++r) {
    const float* b = &buffer_[static_cast<size_t>(r) * n];
    for (int k = 0; k < n; ++k) pmin_[k] = std::fmin(pmin_[k], b[k]);
  }
}

}  // namespace aurivox
