#include "vxrtc/network/rtp_rtcp/sound_line_acks.h"

#include <algorithm>

namespace vxrtc {

namespace {

int64_t LeastOf(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

void SoundLineAcks::Resize(size_t lines) { lines_.resize(lines); }

void SoundLineAcks::OnSent(size_t line, int64_t now_us) {
  if (line < lines_.size()) lines_[line].sent_us.push_back(now_us);
}

void SoundLineAcks::OnAcknowledged(size_t line, size_t index, int64_t now_us) {
  if (line >= lines_.size()) return;
  Line& l = lines_[line];
  if (index >= l.sent_us.size()) return;
  const bool again = index == 0 && l.head_acknowledged;
  l.sent_us.erase(l.sent_us.begin(), l.sent_us.begin() + static_cast<std::ptrdiff_t>(index));
  l.head_acknowledged = true;
  if (again) return;  // a report that repeats the newest: no new delay
  RollFloor(now_us);
  floor_now_us_ = LeastOf(floor_now_us_, std::max<int64_t>(0, now_us - l.sent_us.front()));
}

void SoundLineAcks::Clear(size_t line) {
  if (line >= lines_.size()) return;
  lines_[line].sent_us.clear();
  lines_[line].head_acknowledged = false;
}

int64_t SoundLineAcks::OldestUnacknowledgedUs(size_t line, int64_t now_us) const {
  if (line >= lines_.size()) return 0;
  const Line& l = lines_[line];
  const size_t first = l.head_acknowledged ? 1 : 0;
  if (l.sent_us.size() <= first) return 0;
  return std::max<int64_t>(0, now_us - l.sent_us[first]);
}

void SoundLineAcks::RollFloor(int64_t now_us) {
  if (now_us - span_start_us_ < kFloorSpanUs) return;
  // A span with nothing before it drops both: the path may have changed.
  floor_before_us_ = now_us - span_start_us_ < 2 * kFloorSpanUs ? floor_now_us_ : -1;
  floor_now_us_ = -1;
  span_start_us_ = now_us;
}

int64_t SoundLineAcks::AckDelayFloorUs(int64_t now_us) {
  RollFloor(now_us);
  return LeastOf(floor_now_us_, floor_before_us_);
}

bool SoundLineAcks::Lags(size_t line, int64_t now_us) {
  const int64_t floor = AckDelayFloorUs(now_us);
  return floor >= 0 && OldestUnacknowledgedUs(line, now_us) > floor + kSlackUs;
}

bool SoundLineAcks::Stalled(size_t line, int64_t now_us) {
  if (line >= lines_.size()) return false;
  const int64_t floor = AckDelayFloorUs(now_us);
  if (floor >= 0 && OldestUnacknowledgedUs(line, now_us) > floor + kStalledUs) lines_[line].stalled = true;
  return lines_[line].stalled;
}

bool SoundLineAcks::TakesSound(size_t line, bool backlogged, int64_t now_us) {
  if (line >= lines_.size()) return true;
  Line& l = lines_[line];
  if (backlogged || Lags(line, now_us)) {
    if (!l.lagging) {
      l.lagging = true;
      l.rest_us = std::min(std::max(2 * l.rest_us, kFirstRestUs), kLongestRestUs);
    }
    return false;
  }
  if (l.lagging) {
    if (AckDelayFloorUs(now_us) >= 0 && OldestUnacknowledgedUs(line, now_us) > 0) return false;
    l.lagging = false;
    l.rest_until_us = now_us + l.rest_us;
  }
  if (now_us < l.rest_until_us) return false;
  if (l.rest_us > 0 && now_us - l.rest_until_us >= kForgiveUs) l.rest_us = 0;
  l.stalled = false;
  return true;
}

}  // namespace vxrtc
