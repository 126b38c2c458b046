#ifndef AURIVOX_AUDIOUTILITY_DELAY_CONFIRMATION_H_
#define AURIVOX_AUDIOUTILITY_DELAY_CONFIRMATION_H_

#include <cstdint>

namespace aurivox {

// The rules by which the delay estimator turns its per-window readings (ms)
// into a confirmed delay: four consistent readings make a candidate, a
// tracked delay that drifts by more than 20 ms starts a new search, and a
// candidate of -150 ms or less needs four candidates within 32 ms of each
// other. Not thread-safe: the estimator guards it.
class DelayConfirmation {
 public:
  static constexpr int kConsistentMs = 20;
  static constexpr int kHugeNegativeMs = -150;
  static constexpr int kHugeNegativeSpreadMs = 32;

  // One usable reading. True when it was the fourth consistent one: the
  // caller then settles the candidate (Settle) or drops it (Drop).
  bool OnReading(int d);
  // A window that gave no reading: the run of consistent readings ends.
  void OnUnusable();
  // Applies the huge-negative rule to the candidate (time_ms for the log)
  // and confirms it or holds it; the candidate is cleared either way.
  void Settle(int candidate, int64_t time_ms);
  void Drop();

  // Sets the result directly (cross-checks, false alarms).
  void SetResult(bool has_delay, int delay);
  void ClearCandidate();
  void StopSearching() { searching_ = false; }
  void Reset();

  bool searching() const { return searching_; }
  bool has_delay() const { return has_delay_; }
  int delay() const { return delay_; }
  int candidate() const { return candidate_; }
  int consistency_count() const { return count_; }
  int large_negative_candidate() const { return m_large_negative_delay_candidate; }
  int large_negative_count() const { return m_continuous_detected_large_negative_delay_count; }

 private:
  void Confirm(int delay);

  int candidate_ = 0;
  int count_ = 0;
  bool has_delay_ = false;
  int delay_ = 0;
  bool searching_ = true;
  int m_large_negative_delay_candidate = 0;
  int m_continuous_detected_large_negative_delay_count = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DELAY_CONFIRMATION_H_
