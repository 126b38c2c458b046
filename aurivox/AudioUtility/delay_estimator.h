#ifndef AURIVOX_AUDIOUTILITY_DELAY_ESTIMATOR_H_
#define AURIVOX_AUDIOUTILITY_DELAY_ESTIMATOR_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"
#include "aurivox/AudioUtility/delay_confirmation.h"
#include "aurivox/AudioUtility/resample.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

// Measures the capture-to-render delay (ms; positive when the capture lags)
// from two-second windows of both streams at 8000 Hz, correlated by the
// clip aligner, and confirms a value once it has been seen consistently.
// Samples come from the audio thread (put_sample); the estimation runs on
// the estimator's own thread, or inline through do_estimation.
class DelayEstimator {
 public:
  static constexpr int kAnalysisRate = 8000;
  // The sample queues hold at most this many windows; a lagging estimation
  // loses the oldest samples.
  static constexpr int kMaxQueuedWindows = 4;
  static constexpr int kRecentSeconds = 30;
  static constexpr int kMaxCrossCheckLagMs = 2000;

  // is_muted: whether the owner's speaker or microphone is muted, read from
  // the estimation thread (null: never). check: the false-alarm rule.
  DelayEstimator(const WAVEFORMATEXTENSIBLE& format, std::function<bool()> is_muted, bool check);
  ~DelayEstimator();
  DelayEstimator(const DelayEstimator&) = delete;
  DelayEstimator& operator=(const DelayEstimator&) = delete;

  // Appends the first channel of frames interleaved frames of each block.
  void put_sample(const int16_t* capture, const int16_t* render, int frames);
  // One estimation step; false when less than a window is queued.
  bool do_estimation();
  void start_processing();
  void stop_processing();
  bool get_delay(int& out);
  // 2: not enough two-way audio yet; 3: a delay is confirmed; 0: no echo
  // path found (a headset).
  int is_using_headphone() const;
  // Stops the thread (it is not restarted) and forgets everything.
  void reset();
  void reset_resampler();

  bool running() const { return running_; }
  bool searching() const;
  int window() const { return window_; }
  int64_t active_time() const { return active_time_; }
  int64_t timeline() const;
  int queued() const;

  // Large level changes between neighbouring 10 ms frames, one count per
  // threshold (dB); level gets the overall level (dB, -120 for silence).
  static std::vector<int> calculate_massive_volume_change_count(const float* samples, int count, int rate,
                                                                float step, const std::vector<float>& thresholds,
                                                                float& level);
  // Correlates whole int16 streams at the device rate; lag in ms.
  bool check_relationship(const int16_t* capture, const int16_t* render, int samples, int& lag) const;

 private:
  void Run();
  // Resamples count int16 samples to 8000 Hz floats; returns their number.
  static int ToAnalysisRate(Resample& converter, const int16_t* in, int count, int16_t* scratch, float* out);
  bool ConfigureConverter(Resample& converter) const;
  void add_samples_to_recent_queue(int count, const int16_t* capture, const int16_t* render);
  void DropQueued(int count);
  int64_t TimeMs() const { return timeline_ * 1000 / device_rate_; }

  const int device_rate_;
  const int channels_;
  const int window_;
  const int search_hop_;
  const bool check_;
  std::function<bool()> is_muted_;

  VXMulCam cam_;
  Resample capture_converter_;
  Resample render_converter_;

  mutable std::recursive_mutex queue_lock_;
  std::vector<int16_t> capture_queue_;
  std::vector<int16_t> render_queue_;
  int fill_ = 0;
  bool overflow_logged_ = false;

  std::vector<int16_t> capture_work_;
  std::vector<int16_t> render_work_;
  std::vector<int16_t> resampled_;
  std::vector<float> capture_float_;
  std::vector<float> render_float_;

  std::vector<int16_t> recent_capture_;
  std::vector<int16_t> recent_render_;
  int recent_fill_ = 0;

  mutable std::recursive_mutex result_lock_;
  DelayConfirmation confirmation_;

  bool pending_check_ = false;
  std::atomic<int64_t> timeline_{0};
  std::atomic<int64_t> active_time_{0};
  int64_t searching_time_ = 0;
  int64_t capture_quiet_time_ = 0;
  std::deque<int64_t> render_activity_;

  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DELAY_ESTIMATOR_H_
