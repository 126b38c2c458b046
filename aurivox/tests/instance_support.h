// Helpers of the instance tests: access to the instance's state, the
// recording stand-in of the outside module beside the test program, and a
// capture of the library's log callback.
#ifndef AURIVOX_TESTS_INSTANCE_SUPPORT_H_
#define AURIVOX_TESTS_INSTANCE_SUPPORT_H_

#include <dlfcn.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

class InstanceProbe : public AudioAdjusterLinux {
 public:
  using AudioAutoVolumeAdjuster::ApplyVolumeControlDB;
  using AudioAutoVolumeAdjuster::ResetApmIfNecessary;
  using AudioAutoVolumeAdjuster::SwitchAecIfNecessary;
  using AudioAutoVolumeAdjuster::m_audio_processing;
  using AudioAutoVolumeAdjuster::m_bits_per_sample;
  using AudioAutoVolumeAdjuster::m_block_align;
  using AudioAutoVolumeAdjuster::m_capture_peak;
  using AudioAutoVolumeAdjuster::m_channels;
  using AudioAutoVolumeAdjuster::m_delay_estimator;
  using AudioAutoVolumeAdjuster::m_eq_ext;
  using AudioAutoVolumeAdjuster::m_forced_delay;
  using AudioAutoVolumeAdjuster::m_is_detect_new_comer;
  using AudioAutoVolumeAdjuster::m_is_enable_aec;
  using AudioAutoVolumeAdjuster::m_is_enable_analog_volume_control;
  using AudioAutoVolumeAdjuster::m_is_enable_auto_gain_control;
  using AudioAutoVolumeAdjuster::m_is_enable_delay_estimation;
  using AudioAutoVolumeAdjuster::m_is_enable_noise_suppression;
  using AudioAutoVolumeAdjuster::m_is_mix_render_into_output;
  using AudioAutoVolumeAdjuster::m_is_webinar_qa_mode;
  using AudioAutoVolumeAdjuster::m_mic_upper_bound;
  using AudioAutoVolumeAdjuster::m_preset;
  using AudioAutoVolumeAdjuster::m_reset_echo_cancel;
  using AudioAutoVolumeAdjuster::delay_estimate_and_shift;
  using AudioAutoVolumeAdjuster::m_sample_rate;
  using AudioAutoVolumeAdjuster::m_sw_boost_db;
  using AudioAutoVolumeAdjuster::m_ui_volume;
  using AudioAutoVolumeAdjuster::m_ui_volume_changed;
  using AudioAutoVolumeAdjuster::m_volume_gate;

  // Channel helpers and the road state their tests read.
  using AudioAutoVolumeAdjuster::CompareLRValue;
  using AudioAutoVolumeAdjuster::Mono2Stereo;
  using AudioAutoVolumeAdjuster::ProcessDenoiser;
  using AudioAutoVolumeAdjuster::Stereo2Mono;
  using AudioAutoVolumeAdjuster::fill_buffer;
  using AudioAutoVolumeAdjuster::fill_mono_buffer;
  using AudioAutoVolumeAdjuster::m_capture_history_pos;
  using AudioAutoVolumeAdjuster::m_denoiser_frame1;
  using AudioAutoVolumeAdjuster::m_lr_inverse_count;
  using AudioAutoVolumeAdjuster::m_new_comer_buffer;
  using AudioAutoVolumeAdjuster::m_render_fifo_fill;
  using AudioAutoVolumeAdjuster::m_render_float;
  using AudioAutoVolumeAdjuster::m_samples_since_estimate;
  using AudioAutoVolumeAdjuster::mix_streams;
  using AudioAutoVolumeAdjuster::mono_to_interleave;

  // m_process is a pointer to a member function, so the selected road can be read by comparison
  // without processing any audio.
  bool webinar_road() const { return m_process == &InstanceProbe::process_webinar; }
};

// The stand-in VXApm.so beside this program, as the wrapper opened it.
class DoubleRecord {
 public:
  DoubleRecord() {
    char self[4096] = {0};
    // readlink writes no terminating zero and returns -1 on failure. The length is therefore taken
    // from n, and a failure yields an empty string.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, n > 0 ? n : 0);
    // Cuts the program's name off: /a/b/test becomes /a/b.
    dir = dir.substr(0, dir.rfind('/'));
    // dlopen returns the copy already loaded for the same file, which is how this object sees the
    // calls that the library made through its own handle.
    handle_ = dlopen((dir + "/VXApm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    calls_ = reinterpret_cast<int (*)(char*, int)>(dlsym(handle_, "VXApmDoubleCalls"));
    clear_ = reinterpret_cast<void (*)()>(dlsym(handle_, "VXApmDoubleClear"));
  }
  ~DoubleRecord() {
    // Handles are counted, so this gives up only the reference taken here.
    if (handle_) dlclose(handle_);
  }
  // Both functions must have been found. Clear and Lines call through these pointers without
  // checking them.
  bool loaded() const { return calls_ && clear_; }
  void Clear() { clear_(); }
  std::vector<std::string> Lines() {
    // The first call, with no buffer, asks for the length. One byte is added for the terminating
    // zero, and the second call fills the text.
    std::string text(static_cast<size_t>(calls_(nullptr, 0)) + 1, '\0');
    calls_(&text[0], static_cast<int>(text.size()));
    std::vector<std::string> lines;
    // Going through c_str() ends the text at its first zero byte. Otherwise the padding would show
    // up as one more line.
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  void* handle_ = nullptr;
  int (*calls_)(char*, int) = nullptr;
  void (*clear_)() = nullptr;
};

// Lines that reach the library's log callback while it is installed.
class LogCapture {
 public:
  // Static, because the library takes a plain function address with no object. The length is
  // passed along, so the text needs no terminating zero.
  static void Callback(const char* text, unsigned length) {
    std::lock_guard<std::mutex> lock(mutex());
    lines().emplace_back(text, length);
  }
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> taken;
    // Swapping hands over the lines and empties the store under one lock, so no line is lost or
    // returned twice between calls.
    taken.swap(lines());
    return taken;
  }
  // Counts lines rather than occurrences: a line that holds the text twice counts once. The
  // parameter hides the static function of the same name.
  static int Count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  // Created at first use, which C++ makes thread-safe, so a callback can come at any time. Callers
  // of lines() hold this mutex.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

}  // namespace aurivox

#endif  // AURIVOX_TESTS_INSTANCE_SUPPORT_H_
