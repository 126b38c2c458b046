/*
 * Pairs capture and render audio, compares both in two-second windows and turns the lags into a
 * delay in milliseconds. put_sample fills two queues in step; do_estimation copies a window,
 * converts it to 8000 Hz, aligns the two clips and passes the lag to confirmation_. Consumed
 * samples move on to a 30-second history that cross-checks negative delays. queue_lock_ guards the
 * queues and result_lock_ the confirmation; where both are held, the queue lock comes first. Other
 * estimation state belongs to the thread running do_estimation, so reset stops it before clearing.
 */
#include "aurivox/AudioUtility/delay_estimator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"

#define ESTIMATOR_LOG(...) \
  ::aurivox::LogZorvik("../AudioUtility/DelayEstimator", __LINE__, ::vx_utility::LS_INFO, __VA_ARGS__)

namespace aurivox {

namespace {

constexpr float kQuietLevelDb = -60.6903f;
constexpr float kCaptureStepDb = 10.0f;
constexpr float kRenderStepDb = 15.0f;
// kAt50 and kAt70 index this list and the counts made from it, so the order must match.
const std::vector<float> kThresholds = {-50.0f, -70.0f};
constexpr int kAt50 = 0;
constexpr int kAt70 = 1;

WAVEFORMATEXTENSIBLE AnalysisFormat() {
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatIeeeFloat, 1, DelayEstimator::kAnalysisRate, 32);
  return format;
}

// d from the aligner's two clips: the render's offset when the capture's is
// not larger, else minus the capture's.
bool ReadLag(const VXMulCam& cam, int& lag) {
  // Only a single group gives a lag; otherwise lag keeps its old value. With b0 = 0 and b1 = 120
  // the lag is 120; with b0 = 80 and b1 = 0 it is -80.
  if (cam.get_group_count() != 1) return false;
  uint32_t a0 = 0, b0 = 0, a1 = 0, b1 = 0;
  cam.get_result(0, a0, b0);
  cam.get_result(1, a1, b1);
  lag = b0 <= b1 ? static_cast<int>(b1) : -static_cast<int>(b0);
  return true;
}

}  // namespace

// A zero rate or channel count is raised to 1, which keeps the divisions by device_rate_ valid. At
// 48000 Hz a window is 96000 samples and the search hop 4800. Both derive from device_rate_, which
// must stay declared before them.
DelayEstimator::DelayEstimator(const WAVEFORMATEXTENSIBLE& format, std::function<bool()> is_muted, bool check)
    : device_rate_(std::max<int>(1, static_cast<int>(format.Format.nSamplesPerSec))),
      channels_(std::max<int>(1, format.Format.nChannels)),
      window_(2 * device_rate_),
      search_hop_(std::max(1, device_rate_ / 10)),
      check_(check),
      is_muted_(std::move(is_muted)) {
  cam_.init();
  cam_.set_input_format(AnalysisFormat());
  ConfigureConverter(capture_converter_);
  ConfigureConverter(render_converter_);
  const size_t queue = static_cast<size_t>(window_) * kMaxQueuedWindows;
  const size_t recent = static_cast<size_t>(kRecentSeconds) * device_rate_;
  // The estimate is made in bytes, two per int16 sample, hence the doubling and halving; 16
  // samples are slack.
  const long resampled = capture_converter_.estimateOutputSize(2L * window_) / 2 + 16;
  const bool ok = TryAssign(&capture_queue_, queue) && TryAssign(&render_queue_, queue) &&
                  TryAssign(&capture_work_, static_cast<size_t>(window_)) &&
                  TryAssign(&render_work_, static_cast<size_t>(window_)) &&
                  TryAssign(&resampled_, static_cast<size_t>(resampled)) &&
                  TryAssign(&capture_float_, static_cast<size_t>(resampled)) &&
                  TryAssign(&render_float_, static_cast<size_t>(resampled)) &&
                  TryAssign(&recent_capture_, recent) && TryAssign(&recent_render_, recent);
  // Empty queues are the off switch: put_sample returns on zero capacity and do_estimation returns
  // false, so the other buffers stay unused.
  if (!ok) {
    ESTIMATOR_LOG("[DelayEstimator] out of memory, estimation is off\n");
    capture_queue_.clear();
    render_queue_.clear();
  }
}

// The thread uses the members, so it must be joined before they are destroyed.
DelayEstimator::~DelayEstimator() { stop_processing(); }

bool DelayEstimator::ConfigureConverter(Resample& converter) const {
  converter.input_rate = device_rate_;
  converter.output_rate = kAnalysisRate;
  converter.input_channels = converter.output_channels = 1;
  converter.input_format = converter.output_format = 2;
  return converter.init();
}

void DelayEstimator::put_sample(const int16_t* capture, const int16_t* render, int frames) {
  if (!capture || !render || frames <= 0) return;
  std::lock_guard<std::recursive_mutex> lock(queue_lock_);
  const int capacity = static_cast<int>(capture_queue_.size());
  if (capacity == 0) return;
  // An oversized block keeps only its newest frames: with room for 384000, a block of 400000 skips
  // its first 16000.
  if (frames > capacity) {
    capture += static_cast<size_t>(frames - capacity) * channels_;
    render += static_cast<size_t>(frames - capacity) * channels_;
    frames = capacity;
  }
  // The oldest samples make way. The message appears once per overload and is armed again when the
  // fill is back to half the capacity or less.
  if (fill_ + frames > capacity) {
    if (!overflow_logged_) {
      ESTIMATOR_LOG("[DelayEstimator] estimation lags behind, dropping the oldest samples\n");
      overflow_logged_ = true;
    }
    DropQueued(fill_ + frames - capacity);
  } else if (fill_ + frames <= capacity / 2) {
    overflow_logged_ = false;
  }
  for (int i = 0; i < frames; ++i) {
    capture_queue_[fill_ + i] = capture[static_cast<size_t>(i) * channels_];
    render_queue_[fill_ + i] = render[static_cast<size_t>(i) * channels_];
  }
  fill_ += frames;
}

// Callers hold queue_lock_. Both queues lose the same samples, so capture and render stay paired
// index by index. The kept part can overlap its new place, which is why memmove is needed.
void DelayEstimator::DropQueued(int count) {
  count = std::min(count, fill_);
  if (count <= 0) return;
  const size_t kept = static_cast<size_t>(fill_ - count);
  std::memmove(capture_queue_.data(), capture_queue_.data() + count, kept * sizeof(int16_t));
  std::memmove(render_queue_.data(), render_queue_.data() + count, kept * sizeof(int16_t));
  fill_ -= count;
}

// run counts in bytes, so its result is halved to get samples. Both scratch and out need room for
// the whole converted block.
int DelayEstimator::ToAnalysisRate(Resample& converter, const int16_t* in, int count, int16_t* scratch,
                                   float* out) {
  const int produced = static_cast<int>(converter.run(in, 2L * count, scratch) / 2);
  for (int i = 0; i < produced; ++i) out[i] = scratch[i] / 32768.0f;
  return produced;
}

// The window is copied first and removed near the end, so the long alignment runs with the queue
// unlocked. A true result only means that a window was processed, not that it gave a lag.
bool DelayEstimator::do_estimation() {
  int n = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(queue_lock_);
    if (capture_queue_.empty() || fill_ < window_) return false;
    n = std::min(fill_, window_);
    std::memcpy(capture_work_.data(), capture_queue_.data(), n * sizeof(int16_t));
    std::memcpy(render_work_.data(), render_queue_.data(), n * sizeof(int16_t));
  }
  const int c_cap =
      ToAnalysisRate(capture_converter_, capture_work_.data(), n, resampled_.data(), capture_float_.data());
  const int c_ren =
      ToAnalysisRate(render_converter_, render_work_.data(), n, resampled_.data(), render_float_.data());
  const int c = std::min(c_cap, c_ren);
  // The next window can overlap this one by 1.9 seconds, so its conversion starts afresh.
  reset_resampler();

  float capture_level = -120.0f, render_level = -120.0f;
  const std::vector<int> capture_changes = calculate_massive_volume_change_count(
      capture_float_.data(), c, kAnalysisRate, kCaptureStepDb, kThresholds, capture_level);
  const std::vector<int> render_changes = calculate_massive_volume_change_count(
      render_float_.data(), c, kAnalysisRate, kRenderStepDb, kThresholds, render_level);
  const bool muted = is_muted_ && is_muted_();

  // Alignment needs at least two level changes in both streams at the -70 dB threshold. A muted or
  // flat window also ends the run of consistent readings.
  if (muted || capture_changes[kAt70] < 2 || render_changes[kAt70] < 2) {
    std::lock_guard<std::recursive_mutex> lock(result_lock_);
    confirmation_.OnUnusable();
  } else {
    // Capture is clip 0 and render clip 1; swapping them would reverse the sign that ReadLag
    // returns. Lengths are in bytes, four per float.
    cam_.start_clip(0, 0, 0, 0);
    cam_.process_data(capture_float_.data(), static_cast<uint32_t>(c) * 4);
    cam_.end_clip();
    cam_.start_clip(1, 1, 0, 0);
    cam_.process_data(render_float_.data(), static_cast<uint32_t>(c) * 4);
    cam_.end_clip();
    // The quieter stream decides: levels of -30 and -65 dB pass true.
    cam_.analyze(std::min(capture_level, render_level) < kQuietLevelDb);
    int d = 0;
    if (!ReadLag(cam_, d)) {
      std::lock_guard<std::recursive_mutex> lock(result_lock_);
      confirmation_.OnUnusable();
    } else {
      bool ready = false;
      int candidate = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(result_lock_);
        ready = confirmation_.OnReading(d);
        candidate = confirmation_.candidate();
      }
      if (ready) {
        {
          // The whole queue moves into the history, so the next window holds only samples that
          // arrive later. The hop below is then skipped unless another full window has been queued
          // meanwhile.
          std::lock_guard<std::recursive_mutex> lock(queue_lock_);
          add_samples_to_recent_queue(fill_, capture_queue_.data(), render_queue_.data());
          timeline_ += fill_;
          fill_ = 0;
        }
        bool keep = true;
        // A negative lag is checked against the longer history. Until that is full, the candidate
        // goes to Settle as it is and pending_check_ postpones the comparison. Afterwards the lag
        // over 30 seconds replaces the candidate, and a failed comparison or a lag beyond 2000 ms
        // drops it.
        if (candidate < 0) {
          if (recent_fill_ < static_cast<int>(recent_capture_.size())) {
            pending_check_ = true;
          } else {
            int lag = 0;
            keep = check_relationship(recent_capture_.data(), recent_render_.data(), recent_fill_, lag) &&
                   std::abs(lag) <= kMaxCrossCheckLagMs;
            if (keep) candidate = lag;
          }
        }
        std::lock_guard<std::recursive_mutex> lock(result_lock_);
        if (keep)
          confirmation_.Settle(candidate, TimeMs());
        else
          confirmation_.Drop();
      }
    }
    cam_.reset();
  }

  // The 30-second cross-check runs outside the queue lock: put_sample on
  // the audio thread never waits for it.
  int hop = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(queue_lock_);
    if (fill_ >= window_) {
      // While searching, windows advance by a tenth of a second and overlap; afterwards they do
      // not. searching() takes result_lock_ inside queue_lock_, so nesting them the other way
      // round elsewhere could deadlock.
      hop = searching() ? search_hop_ : window_;
      // The history must take these samples before DropQueued overwrites them.
      add_samples_to_recent_queue(hop, capture_queue_.data(), render_queue_.data());
      DropQueued(hop);
      timeline_ += hop;
      if (!muted && render_changes[kAt50] > 2) active_time_ += hop;
    }
  }
  // The postponed check runs once the history is full, and its outcome replaces the standing
  // result. No queue lock is needed to read the history, because put_sample does not touch it.
  if (hop > 0 && pending_check_ && recent_fill_ == static_cast<int>(recent_capture_.size())) {
    int lag = 0;
    const bool found = check_relationship(recent_capture_.data(), recent_render_.data(), recent_fill_, lag);
    std::lock_guard<std::recursive_mutex> result(result_lock_);
    if (found && std::abs(lag) <= kMaxCrossCheckLagMs)
      confirmation_.SetResult(true, lag);
    else
      confirmation_.SetResult(false, 0);
    pending_check_ = false;
  }

  {
    std::lock_guard<std::recursive_mutex> lock(result_lock_);
    if (confirmation_.searching()) {
      // Counts consumed audio, not clock time: at 48000 Hz, 1200 search hops end the search.
      searching_time_ += hop;
      if (searching_time_ >= 120LL * device_rate_) {
        confirmation_.StopSearching();
        searching_time_ = 0;
      }
    } else {
      searching_time_ = 0;
    }
  }

  if (check_) {
    const int64_t now = timeline_;
    // Keeps the times of lively render windows, at least two seconds apart and at most ten seconds
    // old.
    if (render_changes[kAt70] >= 2 &&
        (render_activity_.empty() || now - render_activity_.back() >= 2LL * device_rate_))
      render_activity_.push_back(now);
    if (now > 10LL * device_rate_) {
      while (!render_activity_.empty() && render_activity_.front() < now - 10LL * device_rate_)
        render_activity_.pop_front();
    }
    if (capture_changes[kAt70] < 2)
      capture_quiet_time_ += hop;
    else
      capture_quiet_time_ = 0;
    std::lock_guard<std::recursive_mutex> lock(result_lock_);
    // Example: at 100 s, render entries at 92, 95 and 98 s and a capture flat since 89 s discard a
    // delay of -40 ms. The result becomes a delay of 0 that still counts as found, so the rule
    // does not match again until another negative delay appears.
    if (render_activity_.size() > 2 && capture_quiet_time_ >= 10LL * device_rate_ && confirmation_.has_delay() &&
        confirmation_.delay() < 0) {
      confirmation_.SetResult(true, 0);
      confirmation_.ClearCandidate();
      ESTIMATOR_LOG("the previous detected delay may be false alarm, discard it\n");
    }
  }
  return true;
}

void DelayEstimator::Run() {
  while (running_) {
    // After a processed window the loop goes on at once, which works off a backlog; the pause
    // keeps an idle thread from spinning.
    if (!do_estimation()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void DelayEstimator::start_processing() {
  if (running_) return;
  // Set before the thread exists, because Run ends as soon as it reads false.
  running_ = true;
  thread_ = std::thread(&DelayEstimator::Run, this);
}

// exchange lets only one caller go on to join. The call waits for the pass in progress and must
// not come from is_muted_, which runs on the thread being joined.
void DelayEstimator::stop_processing() {
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

bool DelayEstimator::get_delay(int& out) {
  std::lock_guard<std::recursive_mutex> lock(result_lock_);
  // out is written even when no delay is known; the return value tells whether it counts.
  out = confirmation_.delay();
  return confirmation_.has_delay();
}

bool DelayEstimator::searching() const {
  std::lock_guard<std::recursive_mutex> lock(result_lock_);
  return confirmation_.searching();
}

int64_t DelayEstimator::timeline() const { return timeline_; }

int DelayEstimator::queued() const {
  std::lock_guard<std::recursive_mutex> lock(queue_lock_);
  return fill_;
}

int DelayEstimator::is_using_headphone() const {
  // Counted in samples, 960000 at 48000 Hz. With two-second hops, the eleventh active one passes
  // the limit.
  if (active_time_ <= 20LL * device_rate_) return 2;
  std::lock_guard<std::recursive_mutex> lock(result_lock_);
  return confirmation_.has_delay() ? 3 : 0;
}

void DelayEstimator::reset() {
  // Must come first: the estimation thread uses the fields below that are cleared without a lock.
  stop_processing();
  cam_.reset();
  reset_resampler();
  {
    std::lock_guard<std::recursive_mutex> lock(queue_lock_);
    fill_ = 0;
    recent_fill_ = 0;
    overflow_logged_ = false;
  }
  render_activity_.clear();
  pending_check_ = false;
  timeline_ = 0;
  active_time_ = 0;
  searching_time_ = 0;
  capture_quiet_time_ = 0;
  std::lock_guard<std::recursive_mutex> lock(result_lock_);
  confirmation_.Reset();
}

void DelayEstimator::reset_resampler() {
  capture_converter_.init();
  render_converter_.init();
}

void DelayEstimator::add_samples_to_recent_queue(int count, const int16_t* capture, const int16_t* render) {
  const int capacity = static_cast<int>(recent_capture_.size());
  if (count <= 0 || capacity == 0) return;
  // With room for 1440000, 1438000 stored and 4800 arriving, the oldest 2800 go and the history
  // ends exactly full.
  if (recent_fill_ + count > capacity) {
    const int drop = std::min(recent_fill_, recent_fill_ + count - capacity);
    const size_t kept = static_cast<size_t>(recent_fill_ - drop);
    std::memmove(recent_capture_.data(), recent_capture_.data() + drop, kept * sizeof(int16_t));
    std::memmove(recent_render_.data(), recent_render_.data() + drop, kept * sizeof(int16_t));
    recent_fill_ -= drop;
  }
  // A count beyond the whole capacity contributes only its newest samples.
  const int take = std::min(count, capacity - recent_fill_);
  std::memcpy(recent_capture_.data() + recent_fill_, capture + (count - take), take * sizeof(int16_t));
  std::memcpy(recent_render_.data() + recent_fill_, render + (count - take), take * sizeof(int16_t));
  recent_fill_ += take;
}

std::vector<int> DelayEstimator::calculate_massive_volume_change_count(const float* samples, int count, int rate,
                                                                       float step,
                                                                       const std::vector<float>& thresholds,
                                                                       float& level) {
  std::vector<int> counts(thresholds.size(), 0);
  // Frames last 10 ms, 80 samples at 8000 Hz, and a partial last frame is ignored. Without a full
  // frame the counts are zero and the level is -120.
  const int frame = rate / 100;
  const int frames = frame > 0 && count > 0 ? count / frame : 0;
  std::vector<float> levels(static_cast<size_t>(frames), 0.0f);
  std::vector<bool> silent(static_cast<size_t>(frames), true);
  double total = 0.0;
  for (int f = 0; f < frames; ++f) {
    double energy = 0.0;
    for (int i = 0; i < frame; ++i) {
      const double s = samples[static_cast<size_t>(f) * frame + i];
      energy += s * s;
    }
    total += energy;
    // Silence has no finite decibel value, so it is flagged apart from the level.
    if (rate >= 100 && energy > 0.0) {
      silent[f] = false;
      levels[f] = static_cast<float>(20.0 * std::log10(std::sqrt(energy / frame)));
    }
  }
  const double mean = frames > 0 ? total / (static_cast<double>(frames) * frame) : 0.0;
  level = mean <= 1e-12 ? -120.0f : static_cast<float>(20.0 * std::log10(std::sqrt(mean)));

  std::vector<float> sorted;
  for (int f = 0; f < frames; ++f)
    sorted.push_back(silent[f] ? -INFINITY : levels[f]);
  std::sort(sorted.begin(), sorted.end());
  // The loudest tenth of the frames adjusts the step; with fewer than ten frames it stays
  // unchanged. Silent frames are left out of the mean.
  const int top = frames / 10;
  double sum = 0.0;
  int loud = 0;
  for (int i = frames - top; i < frames; ++i) {
    if (std::isinf(sorted[i])) continue;
    sum += sorted[i];
    ++loud;
  }
  // Louder audio lowers the step by up to 5 dB. A mean of -35 dB takes off 2.5, turning the
  // capture's 10 into 7.5.
  if (loud > 0) {
    const double m = sum / loud;
    if (m >= -10.0)
      step -= 5.0f;
    else if (m >= -60.0)
      step -= static_cast<float>((m + 60.0) / 50.0 * 5.0);
  }

  for (size_t t = 0; t < thresholds.size(); ++t) {
    const float threshold = thresholds[t];
    for (int f = 1; f < frames; ++f) {
      const bool ps = silent[f - 1], cs = silent[f];
      const float pl = levels[f - 1], cl = levels[f];
      // A change to or from silence needs no step, only a sounding side that reaches the
      // threshold. With a step of 10, going from -65 to -54 dB counts at -70 but not at -50; going
      // from -65 to -48 counts at both.
      if (ps && !cs) {
        if (cl >= threshold) ++counts[t];
      } else if (!ps && cs) {
        if (pl >= threshold) ++counts[t];
      } else if (!ps && !cs) {
        if ((pl >= threshold || cl >= threshold) && std::fabs(pl - cl) >= step) ++counts[t];
      }
    }
  }
  return counts;
}

// Has its own converter and aligner, so the window estimation's state is left alone. One-second
// pieces keep the buffers small.
bool DelayEstimator::check_relationship(const int16_t* capture, const int16_t* render, int samples, int& lag) const {
  Resample converter;
  if (!ConfigureConverter(converter)) return false;
  std::unique_ptr<VXMulCam> cam(new (std::nothrow) VXMulCam());
  std::vector<float> floats;
  std::vector<int16_t> scratch;
  const int piece = device_rate_;
  const size_t room = static_cast<size_t>(converter.estimateOutputSize(2L * piece) / 2 + 16);
  if (!cam || !TryAssign(&floats, room) || !TryAssign(&scratch, room)) return false;
  cam->init();
  cam->set_input_format(AnalysisFormat());
  const int16_t* streams[2] = {capture, render};
  for (uint32_t clip = 0; clip < 2; ++clip) {
    cam->start_clip(clip, clip, 0, 0);
    for (int at = 0; at < samples; at += piece) {
      const int n = std::min(piece, samples - at);
      const int produced = ToAnalysisRate(converter, streams[clip] + at, n, scratch.data(), floats.data());
      cam->process_data(floats.data(), static_cast<uint32_t>(produced) * 4);
    }
    // The render must not continue from the capture's conversion.
    converter.init();
    cam->end_clip();
  }
  cam->analyze(false);
  // ReadLag leaves lag untouched on failure, so the caller then gets 0.
  lag = 0;
  return ReadLag(*cam, lag);
}

}  // namespace aurivox
