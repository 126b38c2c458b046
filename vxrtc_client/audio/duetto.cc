#include "vxrtc_client/audio/duetto.h"

#include <cmath>

namespace vxrtc_client {
namespace {

constexpr uint64_t kSilence = 22080;
constexpr double kStep510 = 0.06675884317378189;  // 2 pi 510 / 48000
constexpr double kStep770 = 0.1007927632231609;   // 2 pi 770 / 48000

}  // namespace

bool Duetto::IsPlaying() const {
  return m_restart.load(std::memory_order_acquire) || m_position.load(std::memory_order_relaxed) <= kLastPosition;
}

void Duetto::Restart() { m_restart.store(true, std::memory_order_release); }

void Duetto::ApplyRestart() {
  if (!m_restart.exchange(false, std::memory_order_acq_rel)) return;
  m_position.store(0, std::memory_order_relaxed);
  m_tone1 = 0.0f;
  m_tone2 = 0.0f;
}

int Duetto::getNextSample(int16_t* out, size_t count) {
  std::lock_guard<std::mutex> lock(m_generate);
  ApplyRestart();
  uint64_t p = m_position.load(std::memory_order_relaxed);
  if (count != kSamplesPerCall || p > kLastPosition || !out) return 0;
  if (p < kSilence) {
    for (size_t i = 0; i < count; ++i) out[i] = 0;
    m_position.store(p + count, std::memory_order_relaxed);
    return 0;
  }
  for (size_t i = 0; i < count; ++i, ++p) {
    double x;
    float* counter;
    if (p <= 23999) {
      x = static_cast<double>(p - kSilence);
      counter = &m_tone1;
    } else if (p <= 25920) {
      x = static_cast<double>(25920 - p);
      counter = &m_tone1;
    } else if (p >= 26561 && p <= 28459) {
      x = static_cast<double>(p - 26540);
      counter = &m_tone2;
    } else if (p >= 28460 && p <= kLastPosition) {
      x = static_cast<double>(kLastPosition - p);
      counter = &m_tone2;
    } else {
      out[i] = 0;
      continue;
    }
    // Phase and envelope argument are rounded to single precision before
    // the sine, as the probe's detector expects.
    const float phase = static_cast<float>(*counter * (counter == &m_tone1 ? kStep510 : kStep770));
    const int tone = static_cast<int>(std::sin(static_cast<double>(phase)) * 16384.0);
    const float argument = static_cast<float>(x * (1.0 / 1920.0) * M_PI / 2.0);
    const double envelope = std::sin(static_cast<double>(argument));
    out[i] = static_cast<int16_t>(tone * envelope);
    *counter += 1.0f;
  }
  m_position.store(p, std::memory_order_relaxed);
  return 0;
}

}  // namespace vxrtc_client
