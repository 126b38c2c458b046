#include "aurivox/AudioUtility/ec_delay_shifter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

EcDelayShifter::EcDelayShifter(int delay, int channels)
    : delay_(delay), delays_render_(delay > 0), channels_(static_cast<int16_t>(channels > 0 ? channels : 1)) {}

EcDelayShifter::~EcDelayShifter() = default;

void EcDelayShifter::DropFront(int frames) {
  frames = std::min(std::max(frames, 0), fill_);
  if (frames == 0) return;
  const size_t values = static_cast<size_t>(frames) * channels_;
  const size_t kept = static_cast<size_t>(fill_) * channels_ - values;
  std::memmove(buffer_.data(), buffer_.data() + values, kept * sizeof(int16_t));
  fill_ -= frames;
}

bool EcDelayShifter::Append(const int16_t* samples, int frames) {
  if (frames <= 0 || !samples) return frames == 0;
  const size_t need = static_cast<size_t>(fill_ + frames) * channels_;
  if (buffer_.size() < need) {
    try {
      buffer_.resize(need);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::memcpy(buffer_.data() + static_cast<size_t>(fill_) * channels_, samples,
              static_cast<size_t>(frames) * channels_ * sizeof(int16_t));
  fill_ += frames;
  return true;
}

uint8_t* EcDelayShifter::Run(uint8_t* block, int frames) {
  DropFront(pending_);
  pending_ = 0;
  if (skip_ > 0) {
    if (fill_ >= skip_)
      DropFront(skip_);
    else
      fill_ = 0;
    skip_ = 0;
  }
  if (!Append(reinterpret_cast<const int16_t*>(block), frames)) return nullptr;
  if (filling_) {
    if (fill_ > std::abs(delay_)) filling_ = 0;
    return nullptr;
  }
  pending_ = frames;
  return reinterpret_cast<uint8_t*>(buffer_.data());
}

void EcDelayShifter::Add(const int16_t* samples, int frames) { Append(samples, frames); }

void EcDelayShifter::Consume() {
  DropFront(pending_);
  pending_ = 0;
}

EcDelayShifter2::EcDelayShifter2(int samples, int channels) : EcDelayShifter(samples, channels) {
  LogZorvik("../AudioUtility/EcDelayShifter", __LINE__, vx_utility::LS_INFO, "([@%p], %i samples, %i ch)",
            static_cast<void*>(this), samples, channels);
  delay_ = std::abs(samples);
}

int EcDelayShifter2::set_shift(int samples) {
  LogZorvik("../AudioUtility/EcDelayShifter", __LINE__, vx_utility::LS_INFO, "([@%p], %i samples)",
            static_cast<void*>(this), samples);
  Consume();
  const int s = std::abs(samples);
  if (s < delay_) {
    skip_ += delay_ - s;
  } else if (!filling_) {
    filling_ = 1;
  }
  delay_ = s;
  return s;
}

}  // namespace aurivox
