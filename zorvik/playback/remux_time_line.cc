#include "zorvik/playback/remux_time_line.h"

namespace zorvik {

namespace {

long long Distance(long long a, long long b) { return a > b ? a - b : b - a; }

}  // namespace

void RemuxTimeLine::Line::Add(long long decode, long long presented) {
  if (fed && decode > last) step = decode - last;
  if (!fed || presented > shown) shown = presented;
  last = decode;
  fed = true;
}

long long RemuxTimeLine::At(long long clock) const {
  return Clock90kTo100ns(ClockSince(clock, m_llOrigin) + m_llOriginTicks);
}

long long RemuxTimeLine::Time(long long clock) {
  if (m_llOrigin < 0) m_llOrigin = clock;
  return At(clock);
}

bool RemuxTimeLine::Continues(const TsEarliestClocks& clocks) const {
  bool shared = false;
  bool near = false;
  const auto check = [&](const Line& line, long long clock) {
    if (!line.fed || clock < 0) return;
    shared = true;
    if (Distance(At(clock), line.Next()) <= kContinueTolerance) near = true;
  };
  // Pictures go on by decode time, which steps evenly even with B-frames.
  check(m_video, clocks.videoDecode);
  check(m_audio, clocks.audio);
  if (shared) return near;
  if (!m_video.fed && !m_audio.fed) return true;
  return Distance(At(clocks.Shown()), FedEnd()) <= kContinueTolerance;
}

bool RemuxTimeLine::Place(const TsEarliestClocks& clocks) {
  const long long first = clocks.Shown();
  if (first < 0) return false;
  if (m_llOrigin < 0) {
    m_llOrigin = first;
    m_llOriginTicks = 0;
    return false;
  }
  const bool joined = !Continues(clocks);
  // Counting from the segment's own clock keeps a 33-bit wrap out of reach.
  m_llOriginTicks = joined ? (FedEnd() * 9 + 500) / 1000 : m_llOriginTicks + ClockSince(first, m_llOrigin);
  m_llOrigin = first;
  return joined;
}

void RemuxTimeLine::FedVideo(long long decode, long long shown) { m_video.Add(decode, shown); }

void RemuxTimeLine::FedAudio(long long time, long long length) {
  m_audio.Add(time, time);
  m_llAudioEnd = length > 0 ? time + length : 0;
}

long long RemuxTimeLine::AudioSlot(long long time) const {
  return m_llAudioEnd && time < m_llAudioEnd - kOverlapTolerance ? m_llAudioEnd : time;
}

long long RemuxTimeLine::FedEnd() const {
  const long long video = m_video.fed ? m_video.End() : 0;
  const long long audio = m_audio.fed ? m_audio.End() : 0;
  return video > audio ? video : audio;
}

}  // namespace zorvik
