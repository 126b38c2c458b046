// The processing roads: one call takes a block of capture and the matching
// render block and writes the processed block. The meeting road aligns the
// streams before the outside module cancels the echo; the webinar road
// processes the unshifted microphone, mixes in the (ducked) loopback and
// uses the second module object on the aligned pair only for analysis.
//
// The whole call runs under the instance lock, so parameter changes (which
// replace the gate, the equaliser and the module settings) land between
// blocks; the echo listener alone is called after the lock is let go.
#include <algorithm>
#include <cstring>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/channel_samples.h"

namespace aurivox {

namespace {

constexpr int kNewComerSignal = -32768;
// The chime's second tone starts this many samples after the first.
constexpr int kChimeGapMin = 3409;
constexpr int kChimeGapMax = 5807;

}  // namespace

struct AudioAutoVolumeAdjuster::Block {
  int frames = 0;
  int bytes = 0;
  bool is_float = false;
  bool delay_step = false;
  bool new_comer_found = false;
};

bool AudioAutoVolumeAdjuster::BeginBlock(uint8_t* capture, uint8_t* render, int length, Block* block) {
  if (!capture || length <= 0 || m_block_align <= 0) return false;
  const int frames = length / m_block_align;
  if (frames <= 0) return false;
  // The mono frames (int16 on both formats) hold a quarter of a second;
  // longer blocks would run past them.
  if (frames > static_cast<int>(m_capture_mono.size()) / 2 || frames > static_cast<int>(m_declicked.size()) / 2 ||
      static_cast<size_t>(frames) * m_block_align > m_output_frame.size()) {
    AURIVOX_LOG(LS_ERROR, "[%s] block of %d bytes refused: the frames hold %d bytes", m_name, length,
                static_cast<int>(m_capture_mono.size()) / 2 * m_block_align);
    return false;
  }
  block->frames = frames;
  block->bytes = frames * m_block_align;
  block->is_float = m_bits_per_sample == 32;
  if (block->is_float && !m_float_skip_logged) {
    m_float_skip_logged = true;
    AURIVOX_LOG(LS_INFO, "[%s] float frames: far-end fade, delay observation and chime search are skipped",
                m_name);
  }
  m_echo_dump.RecordInput(capture, render, block->bytes);
  if (render && m_is_enable_delay_estimation && m_delay_estimator && !block->is_float) {
    m_delay_estimator->put_sample(reinterpret_cast<const int16_t*>(capture),
                                  reinterpret_cast<const int16_t*>(render), frames);
    // Not while the estimator's own thread runs (the flag was set after
    // set_format started it): the two would share its work buffers.
    if (m_is_inline_delay_estimation && !m_delay_estimator->running()) m_delay_estimator->do_estimation();
  }
  return true;
}

bool AudioAutoVolumeAdjuster::OncePerSecondDue() const {
  return static_cast<unsigned>(m_samples_since_estimate) >= static_cast<unsigned>(m_sample_rate);
}

void AudioAutoVolumeAdjuster::NewComerSearch(const uint8_t* capture, int frames) {
  if (m_new_comer_buffer.empty() || !m_is_detect_new_comer || m_bits_per_sample != 16) return;
  const int capacity = static_cast<int>(m_new_comer_buffer.size());
  const int stride = std::max(m_channels, 1);
  const int right = m_channels > 1 ? 1 : 0;
  const int take = std::min(frames, capacity - m_new_comer_count);
  float* at = m_new_comer_buffer.data() + m_new_comer_count;
  for (int i = 0; i < take; ++i) {
    const size_t frame = static_cast<size_t>(i) * stride;
    at[i] = (LoadS16(capture, frame) + LoadS16(capture, frame + right)) / 2 / 32768.0f;
  }
  m_new_comer_count += take;
  if (m_new_comer_searched || m_new_comer_count < 2 * m_sample_rate) return;
  m_new_comer_searched = true;
  const float seconds = static_cast<float>(m_new_comer_count) / static_cast<float>(m_sample_rate);
  const int first = find_sync_signal_start_point(m_new_comer_buffer.data(), m_new_comer_count, true, 1000);
  if (first == -1) {
    AURIVOX_LOG(LS_INFO, "[%s] didn't find new comer's duetto at %.2f sec", m_name, seconds);
  } else {
    const int second = find_sync_signal_start_point(m_new_comer_buffer.data(), m_new_comer_count, true, 1200);
    const int gap = second - first;
    if (second != -1 && gap >= kChimeGapMin && gap <= kChimeGapMax) {
      AURIVOX_LOG(LS_INFO, "[%s] found new comer's duetto at %.2f sec", m_name, seconds);
      m_new_comer_signal_pending = true;
    }
  }
  std::vector<float>().swap(m_new_comer_buffer);
  m_new_comer_count = 0;
  m_new_comer_searched = false;
}

void AudioAutoVolumeAdjuster::WriteHistory(const uint8_t* block, int frames, std::vector<float>* history, int pos) {
  if (history[0].size() < static_cast<size_t>(pos + frames) || history[1].size() < static_cast<size_t>(pos + frames))
    return;
  const int stride = std::max(m_channels, 1);
  const int right = m_channels > 1 ? 1 : 0;
  float* left_out = history[0].data() + pos;
  float* right_out = history[1].data() + pos;
  for (int i = 0; i < frames; ++i) {
    const size_t frame = static_cast<size_t>(i) * stride;
    if (m_bits_per_sample == 32) {
      left_out[i] = LoadF32(block, frame);
      right_out[i] = LoadF32(block, frame + right);
    } else {
      left_out[i] = LoadS16(block, frame) / 32768.0f;
      right_out[i] = LoadS16(block, frame + right) / 32768.0f;
    }
  }
}

void AudioAutoVolumeAdjuster::MonoCapture(const uint8_t* capture, int frames, int16_t* dst, bool detect_inverse) {
  if (m_bits_per_sample != 32) {
    Stereo2Mono(capture, frames, reinterpret_cast<uint8_t*>(dst), detect_inverse);
    return;
  }
  // The outside module and the signal blocks after it take int16 frames.
  MonoRender(capture, frames, dst);
}

void AudioAutoVolumeAdjuster::MonoRender(const uint8_t* block, int frames, int16_t* dst) {
  const int stride = std::max(m_channels, 1);
  const int right = m_channels > 1 ? 1 : 0;
  auto* out = reinterpret_cast<uint8_t*>(dst);
  for (int i = 0; i < frames; ++i) {
    const size_t frame = static_cast<size_t>(i) * stride;
    if (m_bits_per_sample == 32) {
      const float mono = ClampUnit((LoadF32(block, frame) + LoadF32(block, frame + right)) * 0.5f);
      StoreS16(out, i, TruncS16(mono * 32768.0f));
    } else {
      StoreS16(out, i, static_cast<int16_t>(ClampS16((LoadS16(block, frame) + LoadS16(block, frame + right)) >> 1)));
    }
  }
}

void AudioAutoVolumeAdjuster::MonoEqualiser(int16_t* mono, int frames) {
  if (!m_eq_ext) return;
  m_eq_ext->Run(static_cast<unsigned>(frames), mono);
  auto* bytes = reinterpret_cast<uint8_t*>(mono);
  m_eq_volume.VXVBProcess(bytes, bytes, frames);
}

void AudioAutoVolumeAdjuster::Expand(const int16_t* mono, int count, float gain) {
  if (m_output_frame.empty()) return;
  const int channels = std::max(m_channels, 1);
  uint8_t* out = m_output_frame.data();
  const auto* in = reinterpret_cast<const uint8_t*>(mono);
  for (int i = 0; i < count; ++i) {
    const float v = LoadS16(in, i) * gain;
    for (int c = 0; c < channels; ++c) {
      const size_t at = static_cast<size_t>(i) * channels + c;
      if (m_bits_per_sample == 32)
        StoreF32(out, at, v / 32768.0f);
      else
        StoreS16(out, at, TruncS16(v));
    }
  }
}

float AudioAutoVolumeAdjuster::BlockPeak(const uint8_t* block, int values) const {
  float peak = 0.0f;
  for (int i = 0; i < values; ++i) {
    const float v = m_bits_per_sample == 32 ? LoadF32(block, i) : LoadS16(block, i) / 32768.0f;
    peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

void AudioAutoVolumeAdjuster::MixOrCopy(const uint8_t* render, uint8_t* out, int bytes) {
  if (!out) return;
  if (render && m_is_mix_render_into_output)
    MixClamped(m_output_frame.data(), render, bytes / (m_bits_per_sample / 8), m_bits_per_sample == 32, out);
  else
    std::memcpy(out, m_output_frame.data(), static_cast<size_t>(bytes));
}

void AudioAutoVolumeAdjuster::OutputHistory(int frames) {
  if (m_output_history[0].empty()) return;
  WriteHistory(m_output_frame.data(), frames, m_output_history, m_output_history_pos);
  m_output_history_pos += frames;
  if (m_output_history_pos < m_sample_rate) return;
  if (m_is_webinar_agc)
    estimate_remain_noiseDb();
  else
    m_output_history_pos = 0;
}

void AudioAutoVolumeAdjuster::FifoAppend(const uint8_t* bytes, int count) {
  const int capacity = static_cast<int>(m_render_fifo.size());
  if (count <= 0 || capacity <= 0) return;
  if (count > capacity) {
    bytes += count - capacity;
    count = capacity;
  }
  // Held back longer than a second: the oldest loopback goes.
  if (m_render_fifo_fill + count > capacity) FifoDrop(m_render_fifo_fill + count - capacity);
  std::memcpy(m_render_fifo.data() + m_render_fifo_fill, bytes, static_cast<size_t>(count));
  m_render_fifo_fill += count;
}

void AudioAutoVolumeAdjuster::FifoDrop(int count) {
  count = std::min(std::max(count, 0), m_render_fifo_fill);
  m_render_fifo_fill -= count;
  if (count > 0 && m_render_fifo_fill > 0)
    std::memmove(m_render_fifo.data(), m_render_fifo.data() + count, static_cast<size_t>(m_render_fifo_fill));
}

void AudioAutoVolumeAdjuster::RecordOutputSide(const uint8_t* out, int bytes, bool delay_step) {
  m_echo_dump.RecordOutput(out, bytes);
  if (delay_step) m_echo_dump.RecordDelay(m_current_delay);
}

int AudioAutoVolumeAdjuster::DenoisedOutput(const int16_t* mono, int frames) {
  // The reducer hands out whole hops, sometimes more than it was given:
  // what exceeds the caller's block waits here for the next call.
  const int capacity = static_cast<int>(m_denoised_hold.size());
  const int wanted = frames + m_sample_rate / 25;
  if (capacity < wanted) return 0;
  if (m_denoised_hold_fill + wanted > capacity) {
    const int drop = m_denoised_hold_fill + wanted - capacity;
    std::memmove(m_denoised_hold.data(), m_denoised_hold.data() + drop,
                 static_cast<size_t>(m_denoised_hold_fill - drop) * sizeof(int16_t));
    m_denoised_hold_fill -= drop;
  }
  int produced = 0;
  int16_t* tail = m_denoised_hold.data() + m_denoised_hold_fill;
  if (!DenoiseMono(mono, frames, false, tail, produced)) {
    // A rate the reducer does not take: the microphone goes out unreduced
    // rather than not at all.
    if (!m_reducer_refusal_logged) {
      m_reducer_refusal_logged = true;
      AURIVOX_LOG(LS_INFO, "[%s] noise reducer takes no %d Hz: the microphone passes unreduced", m_name,
                  m_sample_rate);
    }
    std::memcpy(tail, mono, static_cast<size_t>(frames) * sizeof(int16_t));
    produced = 2 * frames;
  }
  m_denoised_hold_fill += std::max(0, produced) / 2;
  const int count = std::min(m_denoised_hold_fill, frames);
  if (count <= 0) return 0;
  Expand(m_denoised_hold.data(), count, 1.0f);
  m_denoised_hold_fill -= count;
  std::memmove(m_denoised_hold.data(), m_denoised_hold.data() + count,
               static_cast<size_t>(m_denoised_hold_fill) * sizeof(int16_t));
  return count;
}

int AudioAutoVolumeAdjuster::process_meeting(uint8_t* capture, uint8_t* render, uint8_t* out, int length) {
  std::unique_lock<std::recursive_mutex> lock(m_mutex);
  Block b;
  if (!BeginBlock(capture, render, length, &b)) return 0;
  const int n = b.frames;
  const int values = n * std::max(m_channels, 1);
  auto* capture_mono = reinterpret_cast<int16_t*>(m_capture_mono.data());
  auto* declicked = reinterpret_cast<int16_t*>(m_declicked.data());
  auto* render_mono = reinterpret_cast<int16_t*>(m_render_mono.data());

  NewComerSearch(capture, n);
  if (m_new_comer_signal_pending) {
    m_new_comer_signal_pending = false;
    IEchoListener* listener = m_echo_listener;
    if (listener) {
      lock.unlock();
      listener->DelayChanged(kNewComerSignal);
      lock.lock();
    }
  }

  if (OncePerSecondDue()) {
    if (m_is_enable_delay_estimation) {
      delay_estimate_and_shift();
      b.delay_step = true;
    }
    m_samples_since_estimate = 0;
    m_capture_history_pos = 0;
    ResetApmIfNecessary();
  }

  if (m_delay_shifter) {
    if (!m_delay_shifter->delays_render()) {
      capture = m_delay_shifter->Run(capture, n);
      if (!capture) return 0;
    } else if (render) {
      render = m_delay_shifter->Run(render, n);
      if (!render) return 0;
    }
  }

  if (render && m_double_talk && !b.is_float) m_double_talk->process(render, n);
  WriteHistory(capture, n, m_capture_history, m_capture_history_pos);

  if (render) {
    const bool muted = m_is_output_muted.load();
    int16_t* far = m_double_talk && !b.is_float ? m_double_talk->far() : nullptr;
    if (muted && far) std::fill(far, far + values, int16_t{0});
    fill_buffer(render, n, m_render_float.data(), muted ? 0.0f : 1.0f);
    if (far)
      MonoRender(reinterpret_cast<const uint8_t*>(far), n, render_mono);
    else
      MonoRender(render, n, render_mono);
    if (m_loopback_eq && !b.is_float) m_loopback_eq->EqzFilter(render_mono, render_mono, n, 1);
    if (m_audio_processing) m_audio_processing->AnalyzeRenderFrame(render_mono);
    m_render_peak = BlockPeak(render, n);
  }
  m_capture_peak = BlockPeak(capture, values);

  MonoCapture(capture, n, capture_mono, true);
  MonoEqualiser(capture_mono, n);
  const int level = m_audio_processing ? m_audio_processing->ProcessCaptureFrame(capture_mono, m_input_volume)
                                       : m_input_volume;
  ApplyVolumeControlLevel(level, 0);
  if (render && m_double_talk && !b.is_float)
    m_double_talk->analyze(render, reinterpret_cast<const uint8_t*>(capture_mono), n);
  if (m_volume_gate && m_is_enable_auto_gain_control) m_volume_gate->process_data(capture_mono, n, capture_mono);

  float gain = 1.0f;
  const int count = process_clicking(n, capture_mono, declicked, gain, m_is_enable_declick);
  if (count == 0) return 0;
  Expand(declicked, count, gain);
  m_capture_history_pos += n;
  m_samples_since_estimate += n;

  if (!m_is_enable_noise_suppression) {
    m_output_volume.VXVBProcess(m_output_frame.data(), m_output_frame.data(), n);
    MixOrCopy(render, out, b.bytes);
  } else {
    CompareLRValue(m_output_frame.data(), n);
    OutputHistory(n);
    if (render) FifoAppend(render, b.bytes);
    MixOrCopy(render ? m_render_fifo.data() : nullptr, out, b.bytes);
    if (render) FifoDrop(b.bytes);
  }
  RecordOutputSide(out, b.bytes, b.delay_step);
  return b.bytes;
}

int AudioAutoVolumeAdjuster::process_webinar(uint8_t* capture, uint8_t* render, uint8_t* out, int length) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Block b;
  if (!BeginBlock(capture, render, length, &b)) return 0;
  const int n = b.frames;
  auto* capture_mono = reinterpret_cast<int16_t*>(m_capture_mono.data());
  auto* render_mono = reinterpret_cast<int16_t*>(m_render_mono.data());
  auto* work_a = reinterpret_cast<int16_t*>(m_work_frame1.data());
  auto* work_b = reinterpret_cast<int16_t*>(m_work_frame2.data());

  if (OncePerSecondDue()) {
    if (m_is_enable_delay_estimation) {
      delay_estimate_and_shift();
      b.delay_step = true;
    }
    float render_db = -100.0f;
    if (render) analyze_spk_stream(&render_db);
    bool speech = false;
    analyze_mic_after_aec_stream_webinar(&speech);
    if (speech && m_level_queues.get_mic_avg_db() >= m_mic_speech_db - 2.0f) {
      m_is_analog_volume_adjusted = true;
      if (!m_is_webinar_agc) adjust_analog_volume(render_db, true);
      esimate_bk_decrease_db(true);
    } else {
      esimate_bk_decrease_db(false);
      if (!m_is_webinar_agc) adjust_analog_volume(render_db, false);
    }
    if (!m_is_analog_volume_adjusted) IncreaseCaptureVolumeStepping();
    m_samples_since_estimate = 0;
    m_capture_history_pos = 0;
    ResetApmIfNecessary();
  }

  uint8_t* aligned_capture = capture;
  uint8_t* aligned_render = render;
  bool filling = false;
  if (m_delay_shifter) {
    if (!m_delay_shifter->delays_render()) {
      aligned_capture = m_delay_shifter->Run(capture, n);
      filling = aligned_capture == nullptr;
    } else if (render) {
      aligned_render = m_delay_shifter->Run(render, n);
      filling = aligned_render == nullptr;
    }
  }
  uint8_t* selected = m_is_webinar_qa_mode ? aligned_render : render;

  ApplyVolumeChangeFromUI();
  WriteHistory(capture, n, m_capture_history, m_capture_history_pos);

  if (selected) {
    const bool silent = m_is_output_muted.load() || m_output_volume_level.load() == 0;
    // The analysis copy goes silent; the loopback itself is still mixed.
    if (silent) {
      if (m_render_float.size() >= static_cast<size_t>(m_capture_history_pos + n))
        std::fill_n(m_render_float.data() + m_capture_history_pos, n, 0.0f);
    } else {
      fill_buffer(selected, n, m_render_float.data(), 1.0f);
    }
    m_capture_volume.VXVBProcess(selected, selected, n);
    MonoRender(selected, n, render_mono);
    if (!filling && aligned_render && m_audio_processing2) {
      MonoRender(aligned_render, n, work_b);
      m_audio_processing2->AnalyzeRenderFrame(work_b);
    }
    if (m_audio_processing) m_audio_processing->AnalyzeRenderFrame(render_mono);
    m_render_peak = BlockPeak(selected, n);
  }
  m_capture_peak = BlockPeak(capture, n * std::max(m_channels, 1));

  MonoCapture(capture, n, capture_mono, true);
  MonoEqualiser(capture_mono, n);
  if (m_audio_processing) m_audio_processing->SetRenderSpeechDb(m_render_speech_db);
  if (m_audio_processing2) m_audio_processing2->SetRenderSpeechDb(m_render_speech_db);

  if (!filling && m_audio_processing2) {
    MonoCapture(aligned_capture, n, work_a, true);
    m_audio_processing2->ProcessCaptureFrame(work_a, m_input_volume);
    if (m_analysis2.size() >= static_cast<size_t>(m_capture_history_pos + n)) {
      float* analysis = m_analysis2.data() + m_capture_history_pos;
      for (int i = 0; i < n; ++i) analysis[i] = work_a[i] / 32768.0f;
    }
  }
  const int level = m_audio_processing ? m_audio_processing->ProcessCaptureFrame(capture_mono, m_input_volume)
                                       : m_input_volume;
  ApplyVolumeControlLevel(level, 0);

  int result = 0;
  if (!m_is_enable_noise_suppression) {
    Expand(capture_mono, n, 1.0f);
    m_capture_history_pos += n;
    m_samples_since_estimate += n;
    m_output_volume.VXVBProcess(m_output_frame.data(), m_output_frame.data(), n);
    MixOrCopy(selected, out, b.bytes);
    result = b.bytes;
  } else {
    const int frames = DenoisedOutput(capture_mono, n);
    result = frames * m_block_align;
    m_capture_history_pos += n;
    m_samples_since_estimate += n;
    if (!m_is_webinar_agc) m_output_volume.VXVBProcess(m_output_frame.data(), m_output_frame.data(), frames);
    CompareLRValue(m_output_frame.data(), frames);
    OutputHistory(frames);
    if (selected) FifoAppend(selected, b.bytes);
    if (out) {
      const int mixed = selected && m_is_mix_render_into_output ? std::min(result, m_render_fifo_fill) : 0;
      MixOrCopy(mixed > 0 ? m_render_fifo.data() : nullptr, out, mixed);
      std::memcpy(out + mixed, m_output_frame.data() + mixed, static_cast<size_t>(result - mixed));
    }
    if (selected) FifoDrop(result);
  }
  RecordOutputSide(out, result, b.delay_step);
  return result;
}

}  // namespace aurivox
