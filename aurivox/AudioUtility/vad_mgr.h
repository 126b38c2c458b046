#ifndef AURIVOX_AUDIOUTILITY_VAD_MGR_H_
#define AURIVOX_AUDIOUTILITY_VAD_MGR_H_

#include <cstdint>
#include <vector>

#include "aurivox/AudioUtility/vad_pred.h"

namespace aurivox {

// Memory of the voice-activity detector: a linear sample buffer that delays
// the audio by a look-ahead of frames and supplies the analysis windows, the
// last 1000 per-frame results (decision, level, click mask, click score;
// newest at index 0) and the state machine that turns them into the gain
// released with each delayed frame.
class VADMgr {
 public:
  static constexpr int kHistoryLength = 1000;
  static constexpr int kLookAhead = 5;

  enum State { kIdle = 0, kClicks = 1, kOnset = 2, kSpeech = 3 };

  // Allocates without throwing; ok() tells whether it succeeded. The first
  // initial_fill samples of the buffer are silence before the stream.
  VADMgr(int capacity, int initial_fill);
  ~VADMgr();
  VADMgr(const VADMgr&) = delete;
  VADMgr& operator=(const VADMgr&) = delete;

  bool ok() const { return ok_; }

  // Appends count samples at the fill. A push that does not fit is refused
  // whole, with a log line.
  bool push_data(const short* samples, int count);
  // Copies window samples at the analysis position and advances it; 0 (and
  // nothing changed) when fewer than window samples are buffered there.
  int peek_data(short* destination, int advance, int window);
  void push_prediction(eVAD_Pred prediction, float level_db, int click_start, int click_length);
  // Releases count delayed samples with their gain once look-ahead x count
  // samples lie beyond the output position; otherwise 0, gain untouched.
  int pull_result(short* destination, int count, float& gain);
  float compute_predict();
  void reset_hist();

  // One step of the gain state machine from the old gain g0, the speech
  // counts of the newest 10 and of the next 40 frames and the click sum.
  static float NextGain(int& state, int& frames_since_speech, double g0, int s1, int s2,
                        double clicks);
  // Click score of the newest history entry: 2.0 when the masked run at the
  // newest end stands well above the unmasked background, else 1.0.
  static float ClickScore(const float* levels, const uint8_t* mask, int count);

  float gain() const { return gain_; }
  int state() const { return state_; }
  int frames_since_speech() const { return frames_since_speech_; }
  int fill() const { return fill_; }
  int capacity() const { return capacity_; }
  eVAD_Pred prediction(int age) const { return static_cast<eVAD_Pred>(prediction_[age]); }
  float level(int age) const { return level_[age]; }
  uint8_t click_mask(int age) const { return click_mask_[age]; }
  float click_score(int age) const { return click_score_[age]; }

 private:
  void ShiftOut(int count);

  int stride_ = 1;
  int history_length_ = kHistoryLength;
  int look_ahead_ = kLookAhead;
  int capacity_;
  std::vector<int16_t> buffer_;
  // Positions are sample indexes into buffer_.
  int output_pos_;
  int shift_pos_;
  int analysis_pos_ = 0;
  int fill_;
  std::vector<int32_t> prediction_;
  std::vector<float> level_;
  std::vector<uint8_t> click_mask_;
  std::vector<float> click_score_;
  int frames_since_speech_ = kHistoryLength;
  int state_ = kIdle;
  float gain_ = 0.4f;
  bool ok_ = false;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VAD_MGR_H_
