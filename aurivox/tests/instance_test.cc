// The processing instance as the library's callers see it: interface slots,
// formats, the level meter, parameters and presets, with the recording
// stand-in of the outside module beside this program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/wave_format.h"
#include "aurivox/api/IAudioAutoVolumeAdjuster.h"
#include "aurivox/tests/instance_support.h"
#include "testing/support/vtable_slot.h"

namespace aurivox {
namespace {

class LogCallbackScope {
 public:
  explicit LogCallbackScope(IAudioAutoVolumeAdjuster* instance) : instance_(instance) {
    // set_parameter takes every value as a void pointer, so the function's address itself is
    // passed here, not the address of a variable.
    instance_->set_parameter(AUTO_VOLUME_ZORVIK_LOG, reinterpret_cast<void*>(&LogCapture::Callback));
    // Emptied after installing, because the installation logs a line of its own. Lines left by an
    // earlier test go with it.
    LogCapture::Take();
  }
  // Declare the guard after the instance, so that it is destroyed first and this call still finds
  // the instance alive.
  ~LogCallbackScope() { instance_->set_parameter(AUTO_VOLUME_ZORVIK_LOG, nullptr); }

 private:
  IAudioAutoVolumeAdjuster* instance_;
};

// Separately built callers reach a method by its position in the table, not by its name.
// Inserting, removing or reordering a virtual method shifts every later slot and makes such
// callers run the wrong one.
TEST(AurivoxInterfaceTest, SlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IAudioAutoVolumeAdjuster::set_format));
  EXPECT_EQ(1, VtableSlot(&IAudioAutoVolumeAdjuster::process_data));
  EXPECT_EQ(2, VtableSlot(&IAudioAutoVolumeAdjuster::feed_audio));
  EXPECT_EQ(3, VtableSlot(&IAudioAutoVolumeAdjuster::get_volume_level));
  EXPECT_EQ(4, VtableSlot(&IAudioAutoVolumeAdjuster::set_parameter));
  EXPECT_EQ(5, VtableSlot(&IAudioAutoVolumeAdjuster::get_parameter));
  EXPECT_EQ(6, VtableSlot(&IAudioAutoVolumeAdjuster::set_auto_microphone_volume));
  EXPECT_EQ(7, VtableSlot(&IAudioAutoVolumeAdjuster::get_auto_microphone_volume));
  EXPECT_EQ(8, VtableSlot(&IAudioAutoVolumeAdjuster::set_echo_listener));
  EXPECT_EQ(9, VtableSlot(&IAudioAutoVolumeAdjuster::set_echo_dump));
  EXPECT_EQ(10, VtableSlot(&IAudioAutoVolumeAdjuster::get_echo_dump));
  EXPECT_EQ(11, VtableSlot(&IAudioAutoVolumeAdjuster::SetLogSink));
  EXPECT_EQ(12, VtableSlot(&IAudioAutoVolumeAdjuster::detect_duetto_for_cap_ren_delay));
  EXPECT_EQ(13, VtableSlot(&IAudioAutoVolumeAdjuster::detect_duetto_for_new_comer));
  EXPECT_EQ(14, VtableSlot(&IAudioAutoVolumeAdjuster::update_audio_input_volume));
  EXPECT_EQ(15, VtableSlot(&IAudioAutoVolumeAdjuster::update_audio_output_volume));
  EXPECT_EQ(16, VtableSlot(&IAudioAutoVolumeAdjuster::update_audio_output_mute));
  // 17 and 18 are the destructors.
  EXPECT_EQ(19, VtableSlot(&AudioAutoVolumeAdjuster::is_device_type_headphone));
  // These slots belong to the implementing class and follow the interface's own, so a new
  // interface method would move them all.
  EXPECT_EQ(20, VtableSlot(&AudioAutoVolumeAdjuster::ApplyVolumeControlLevel));
  EXPECT_EQ(21, VtableSlot(&AudioAutoVolumeAdjuster::QueryCaptureDeviceAndVolumeRange));
  EXPECT_EQ(22, VtableSlot(&AudioAutoVolumeAdjuster::GetCaptureVolumeDB));
  EXPECT_EQ(23, VtableSlot(&AudioAutoVolumeAdjuster::SetCaptureVolumeDB));
  EXPECT_EQ(24, VtableSlot(&AudioAutoVolumeAdjuster::SetCaptureVolume));
  EXPECT_EQ(25, VtableSlot(&AudioAutoVolumeAdjuster::SetDefaultSpeakerMute));
  EXPECT_EQ(26, VtableSlot(&AudioAutoVolumeAdjuster::GetCaptureVolume));
  EXPECT_EQ(27, VtableSlot(&AudioAutoVolumeAdjuster::LogDeviceInfo));
  EXPECT_EQ(28, VtableSlot(&AudioAutoVolumeAdjuster::SetCaptureDeviceId));
  EXPECT_EQ(29, VtableSlot(&AudioAutoVolumeAdjuster::GetCaptureDeviceId));

  // Here the roles are reversed: the caller implements this interface and the library calls it, so
  // its order is just as binding.
  EXPECT_EQ(0, VtableSlot(&IEchoListener::EchoDetected));
  EXPECT_EQ(1, VtableSlot(&IEchoListener::AecEnabled));
  EXPECT_EQ(2, VtableSlot(&IEchoListener::DelayChanged));
}

// A refused format must leave the former one fully in place; storing some of the fields before the
// check would mix two formats.
TEST(AurivoxInstanceTest, SetFormatChecksBeforeStoring) {
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 2, 48000));
  // Each row breaks one rule, such as 24 bits, three channels, a negative rate or a rate of
  // 384001, while its other values are acceptable.
  struct Case {
    int bits, channels, rate;
  } refused[] = {{24, 2, 48000}, {16, 3, 48000}, {16, 0, 48000}, {16, -1, 48000},
                 {16, 2, 0},     {32, 1, -8000}, {8, 1, 8000},   {16, 1, 384001}};
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message() << c.bits << "," << c.channels << "," << c.rate);
    EXPECT_EQ(kAurivoxInvalidArg, instance.set_format(c.bits, c.channels, c.rate));
    // Compared with the format set at the top, after each refusal.
    EXPECT_EQ(16, instance.m_bits_per_sample);
    EXPECT_EQ(2, instance.m_channels);
    EXPECT_EQ(48000, instance.m_sample_rate);
    EXPECT_EQ(4, instance.m_block_align);
  }
  struct Accepted {
    // block_align is the size of one frame in bytes, channels times bits / 8: 2 * 16 / 8 = 4 for
    // the first row and 2 * 32 / 8 = 8 for the last.
    int bits, channels, rate, block_align;
  } accepted[] = {{16, 2, 48000, 4}, {32, 1, 44100, 4}, {16, 1, 16000, 2}, {32, 2, 48000, 8}};
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(testing::Message() << c.bits << "," << c.channels << "," << c.rate);
    EXPECT_EQ(kAurivoxOk, instance.set_format(c.bits, c.channels, c.rate));
    EXPECT_EQ(c.block_align, instance.m_block_align);
    EXPECT_EQ(c.rate, instance.m_sample_rate);
    ASSERT_NE(nullptr, instance.m_delay_estimator);
    EXPECT_TRUE(instance.m_delay_estimator->running()) << "the estimator runs its own thread";
  }
}

// The level is 1 + dB / 50, held between 0 and 1. A peak of 0.1 is -20 dB and gives 0.6; 0.001 is
// -60 dB, below the range, and gives 0; -0.5 counts by its magnitude, about -6.02 dB, and gives
// 0.879588.
TEST(AurivoxInstanceTest, CaptureMeterCoversTheTopFiftyDecibels) {
  InstanceProbe instance;
  ASSERT_EQ(kAurivoxOk, instance.set_format(32, 1, 48000));
  // -1 means that nothing was measured, which keeps it apart from 0 for silence.
  EXPECT_EQ(-1.0f, instance.get_volume_level(1)) << "no render measured yet";
  struct Case {
    float peak;
    float level;
  } cases[] = {{0.001f, 0.0f}, {0.1f, 0.6f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {-0.5f, 0.879588f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    std::vector<float> block(480, 0.0f);
    // A single non-zero sample among 480 sets the level, so the meter follows the peak and not an
    // average.
    block[100] = c.peak;
    instance.feed_audio(reinterpret_cast<uint8_t*>(block.data()), 480 * 4);
    // Argument 0 asks for the capture and 1 for the render. The silent row comes right after full
    // scale and must read 0 at once, with no slow decay.
    EXPECT_NEAR(c.level, instance.get_volume_level(0), 1e-5);
  }
  // int16 blocks are read as such; null and empty blocks change nothing.
  ASSERT_EQ(kAurivoxOk, instance.set_format(16, 2, 48000));
  std::vector<int16_t> stereo(960, 0);
  // Index 3 is the right channel of the second frame, so both channels count. -32768 is full
  // scale, and its magnitude does not fit into an int16_t.
  stereo[3] = -32768;
  instance.feed_audio(reinterpret_cast<uint8_t*>(stereo.data()), 960 * 2);
  EXPECT_FLOAT_EQ(1.0f, instance.get_volume_level(0));
  // A null pointer must be ignored even though the length is not zero.
  instance.feed_audio(nullptr, 100);
  instance.feed_audio(reinterpret_cast<uint8_t*>(stereo.data()), 0);
  EXPECT_FLOAT_EQ(1.0f, instance.get_volume_level(0));
}

// The switches and the primary (p) and second (q) outside objects' calls of
// each preset, on a fresh instance before any format.
TEST(AurivoxPresetTest, EachPresetSetsItsSwitchesAndModuleCalls) {
  DoubleRecord record;
  ASSERT_TRUE(record.loaded());
  struct Case {
    int preset;
    // In the row for preset 0, aec is false and the primary object gets aec 0, yet the second
    // object is still set to aec 2. The switch therefore describes the primary object only.
    bool webinar, aec, ns, delay, mix, agc, analog, new_comer;
    int mic_upper_bound;
    // Compared as a whole, so the order and the number of calls matter as well as their arguments.
    std::vector<std::string> calls;
  } cases[] = {
      {1, false, true, true, true, false, true, true, true, 95, {"p agc 1 6", "p ns 4", "p aec 2"}},
      {3, false, true, true, true, false, true, false, false, 95, {"p agc 1 4", "p ns 3", "p aec 2"}},
      {2, false, true, false, true, false, false, false, false, 95, {"p agc 0 4", "p ns 0", "p aec 2"}},
      {0, true, false, true, true, true, true, true, false, 95,
       {"p agc 0 4", "p ns 3", "q ns 3", "q aec 2", "p aec 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    record.Clear();
    // Built inside the loop, after the record was cleared, so the two lines read next are the
    // creations made by this very instance.
    InstanceProbe instance;
    const std::vector<std::string> created = record.Lines();
    ASSERT_EQ(2u, created.size());
    // A line starts with the object's id and a space. The object created first is taken as the
    // primary.
    const std::string p = created[0].substr(0, created[0].find(' '));
    const std::string q = created[1].substr(0, created[1].find(' '));
    // Drops the creation lines, so that only the preset's own calls remain.
    record.Clear();
    int preset = c.preset;
    instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
    std::vector<std::string> calls;
    for (std::string line : record.Lines()) {
      const std::string id = line.substr(0, line.find(' '));
      // Puts p or q in place of the id, which differs between instances. If the first object had
      // the id 7, "7 ns 4" would become "p ns 4". A question mark marks a call from an unknown
      // object and makes the comparison fail.
      calls.push_back((id == p ? "p" : id == q ? "q" : "?") + line.substr(line.find(' ')));
    }
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.preset, instance.m_preset);
    EXPECT_EQ(c.webinar, instance.webinar_road());
    EXPECT_EQ(c.aec, instance.m_is_enable_aec);
    EXPECT_EQ(c.ns, instance.m_is_enable_noise_suppression);
    EXPECT_EQ(c.delay, instance.m_is_enable_delay_estimation);
    EXPECT_EQ(c.mix, instance.m_is_mix_render_into_output);
    EXPECT_EQ(c.agc, instance.m_is_enable_auto_gain_control);
    EXPECT_EQ(c.analog, instance.m_is_enable_analog_volume_control);
    EXPECT_EQ(c.new_comer, instance.m_is_detect_new_comer);
    EXPECT_EQ(c.mic_upper_bound, instance.m_mic_upper_bound);
  }
}

// The webinar preset starts with gain control off and an upper bound of 95. The parameter must
// turn the control on and raise the bound to 100.
TEST(AurivoxPresetTest, WebinarGainControlFollowsItsParameter) {
  DoubleRecord record;
  ASSERT_TRUE(record.loaded());
  InstanceProbe instance;
  int webinar = VX_DSP_PRESET_WEBINARS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &webinar);
  record.Clear();
  uint8_t on = 1;
  instance.set_parameter(AUTO_VOLUME_WEBINAR_AGC, &on);
  const std::vector<std::string> lines = record.Lines();
  ASSERT_FALSE(lines.empty());
  // Only the first recorded call is checked, so the parameter may cause more calls after it.
  EXPECT_NE(std::string::npos, lines[0].find(" agc 1 4")) << lines[0];
  EXPECT_EQ(100, instance.m_mic_upper_bound);
  uint8_t out = 0;
  instance.get_parameter(AUTO_VOLUME_WEBINAR_AGC, &out);
  EXPECT_EQ(1, out);
}

TEST(AurivoxParameterTest, EdgeCases) {
  InstanceProbe instance;
  LogCallbackScope log(&instance);
  // The empty brackets hold the instance's name, which stays empty until AUTO_VOLUME_NAME is set
  // further down.
  const char* kAecOnly = "[](VX_DSP_PRESET_MEETINGS_AEC_ONLY)";

  // Id 3: every value but 0, 1 and 3 is the echo-only preset.
  for (int value : {2, 4, 7, -1}) {
    SCOPED_TRACE(value);
    int preset = value;
    instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &preset);
    // Exactly one line per value. Take empties the collector, so the count does not build up over
    // the loop.
    EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), kAecOnly));
    EXPECT_FALSE(instance.webinar_road());
    EXPECT_TRUE(instance.m_is_enable_aec);
    EXPECT_FALSE(instance.m_is_enable_noise_suppression);
  }

  // Id 26 outside the webinar preset is refused, then accepted.
  uint8_t on = 1;
  int meetings = VX_DSP_PRESET_MEETINGS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &meetings);
  // Throws away what the preset change logged before the refusal is counted.
  LogCapture::Take();
  instance.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, &on);
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[] AUTO_VOLUME_WEBINAR_QA_MODE is set but not Webinar"));
  EXPECT_FALSE(instance.m_is_webinar_qa_mode);
  int webinar = VX_DSP_PRESET_WEBINARS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET, &webinar);
  LogCapture::Take();
  instance.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, &on);
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[] AUTO_VOLUME_WEBINAR_QA_MODE:1"));
  EXPECT_TRUE(instance.m_is_webinar_qa_mode);

  // Id 1: the same value once, NaN always.
  float volume = 3.5f;
  // The instance was never given a volume, so 3.5 is a change and raises the flag. The flag is
  // then lowered by hand to see whether the same value raises it again.
  instance.set_parameter(AUTO_VOLUME_UI_VOLUME, &volume);
  EXPECT_TRUE(instance.m_ui_volume_changed);
  instance.m_ui_volume_changed = false;
  instance.set_parameter(AUTO_VOLUME_UI_VOLUME, &volume);
  EXPECT_FALSE(instance.m_ui_volume_changed);
  // NaN is unequal to everything, itself included, so a comparison with the stored value finds a
  // change each time.
  float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2; ++i) {
    instance.m_ui_volume_changed = false;
    instance.set_parameter(AUTO_VOLUME_UI_VOLUME, &nan);
    EXPECT_TRUE(instance.m_ui_volume_changed);
  }

  // Id 21: on twice gives a fresh equaliser each time; off removes it.
  instance.set_parameter(AUTO_VOLUME_EQ_EXT, &on);
  const VxEqExt* first = instance.m_eq_ext.get();
  ASSERT_NE(nullptr, first);
  std::unique_ptr<int> spacer(new int(0));  // keeps the next allocation off the freed block
  instance.set_parameter(AUTO_VOLUME_EQ_EXT, &on);
  ASSERT_NE(nullptr, instance.m_eq_ext);
  // Two lines mean two builds: the second request is carried out although an equaliser already
  // exists.
  EXPECT_EQ(2, LogCapture::Count(LogCapture::Take(), "[] EQ enabled for Dolby"));
  uint8_t off = 0;
  instance.set_parameter(AUTO_VOLUME_EQ_EXT, &off);
  EXPECT_EQ(nullptr, instance.m_eq_ext);
  EXPECT_EQ(0, LogCapture::Count(LogCapture::Take(), "EQ enabled"));

  // Id 8 with null: nothing at all; 13 with null: the reset flag.
  const bool agc = instance.m_is_enable_auto_gain_control;
  instance.set_parameter(AUTO_VOLUME_AGC, nullptr);
  EXPECT_EQ(agc, instance.m_is_enable_auto_gain_control);
  EXPECT_TRUE(LogCapture::Take().empty());
  instance.set_parameter(AUTO_VOLUME_RESET_ECHO_CANCEL, nullptr);
  EXPECT_TRUE(instance.m_reset_echo_cancel);
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[](AUTO_VOLUME_RESET_ECHO_CANCEL)"));

  // Id 20 read back only once set; id 22 cut to 127 characters.
  int16_t forced = 123;
  // Nothing is written as long as no delay was set, so the caller's 123 survives. Callers have to
  // give the variable a value beforehand.
  instance.get_parameter(AUTO_VOLUME_FORCED_DELAY, &forced);
  EXPECT_EQ(123, forced);
  // The value is signed, and a negative delay must come back unchanged.
  int16_t set = -40;
  instance.set_parameter(AUTO_VOLUME_FORCED_DELAY, &set);
  instance.get_parameter(AUTO_VOLUME_FORCED_DELAY, &forced);
  EXPECT_EQ(-40, forced);
  const std::string long_name(200, 'n');
  instance.set_parameter(AUTO_VOLUME_NAME, const_cast<char*>(long_name.c_str()));
  // Called for its log line, which carries the name in brackets. Of the 200 characters, 127 are
  // left.
  instance.detect_duetto_for_cap_ren_delay();
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[" + std::string(127, 'n') + "] (detect_duetto"));

  // Id 2 round trip; id 16 from the primary outside object.
  const wchar_t* device = L"Micro\u00e9";
  instance.set_parameter(AUTO_VOLUME_DEVICE_NAME, const_cast<wchar_t*>(device));
  // Sixteen wide characters leave room for the six of the name and its terminating zero. The
  // accented letter shows that the name is not narrowed on the way.
  wchar_t name[16] = {0};
  instance.get_parameter(AUTO_VOLUME_DEVICE_NAME, name);
  EXPECT_EQ(std::wstring(device), std::wstring(name));
  int64_t statistics = 0;
  instance.get_parameter(AUTO_VOLUME_ECHO_STATISTICS, &statistics);
  EXPECT_EQ(4242, statistics) << "the stand-in's answer";
}

// Id 24 routes every later line to the callback and none to the utility
// logger; null routes them back.
class SinkLines : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    // Guards the list against log lines that arrive from another thread while a test takes them.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  void SetDumpScopeLog(bool) override {}
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(AurivoxParameterTest, LogCallbackRoutesLines) {
  SinkLines sink;
  InstanceProbe instance;
  // The sink is attached before the name is set and emptied afterwards, so only lines from the
  // routing steps are counted.
  instance.SetLogSink(&sink);
  char name[] = "mic";
  instance.set_parameter(AUTO_VOLUME_NAME, name);
  sink.Take();
  LogCapture::Take();

  instance.set_parameter(AUTO_VOLUME_ZORVIK_LOG, reinterpret_cast<void*>(&LogCapture::Callback));
  instance.detect_duetto_for_new_comer();
  std::vector<std::string> callback = LogCapture::Take();
  // The first line reports the installation itself, so the callback is already in place when that
  // message is written.
  ASSERT_EQ(2u, callback.size());
  // Position 0 means that the line begins with this text. The address after it changes from run to
  // run and is left out.
  EXPECT_EQ(0u, callback[0].find("[Aurivox] file:  (AUTO_VOLUME_ZORVIK_LOG, @0x")) << callback[0];
  EXPECT_EQ("[Aurivox] file:  [mic] (detect_duetto_for_new_comer)", callback[1]);
  EXPECT_TRUE(sink.Take().empty());

  instance.set_parameter(AUTO_VOLUME_ZORVIK_LOG, nullptr);
  instance.detect_duetto_for_new_comer();
  // Even the message about removing the callback goes to the utility logger, so the callback is
  // dropped before that line is written.
  EXPECT_TRUE(LogCapture::Take().empty());
  const std::vector<std::string> logged = sink.Take();
  ASSERT_EQ(2u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("(AUTO_VOLUME_ZORVIK_LOG, @"));
  // Searched for anywhere in the line, because this path does not have to begin with the library's
  // tag as the callback's lines do.
  EXPECT_NE(std::string::npos, logged[1].find("[Aurivox]")) << logged[1];
  EXPECT_NE(std::string::npos, logged[1].find("[mic] (detect_duetto_for_new_comer)")) << logged[1];
  // Detached while the sink still exists, so no pointer to this local object stays behind.
  instance.SetLogSink(nullptr);
}

TEST(AurivoxInstanceTest, CaptureVolumeHooksWithoutADevice) {
  InstanceProbe instance;
  EXPECT_EQ(0.0f, instance.GetCaptureVolumeDB());
  instance.SetCaptureVolume(40);
  EXPECT_EQ(0, instance.GetCaptureVolume()) << "no source selected";
  // With no source selected the request is dropped at once, not queued for later.
  EXPECT_EQ(0u, instance.volume_writer().requests());
  // Starts as a non-empty string, so the check also proves that the call wrote an empty one.
  char none[8] = "x";
  instance.GetCaptureDeviceId(none);
  EXPECT_STREQ("", none);
}

}  // namespace
}  // namespace aurivox

namespace aurivox {
namespace {

// An implementation of the interface from outside the library.
class ForeignInstance : public IAudioAutoVolumeAdjuster {
 public:
  explicit ForeignInstance(bool* destroyed) : destroyed_(destroyed) {}
  // Reports destruction through a flag outside the object, which can still be read once the object
  // is gone.
  ~ForeignInstance() override { *destroyed_ = true; }
  int set_format(int, int, int) override { return 0; }
  int process_data(uint8_t*, uint8_t*, uint8_t*, int) override { return 0; }
  void feed_audio(uint8_t*, int) override {}
  float get_volume_level(int) override { return 0; }
  void set_parameter(int, void*) override {}
  void get_parameter(int, void*) override {}
  void set_auto_microphone_volume(bool) override {}
  void get_auto_microphone_volume(bool*) override {}
  void set_echo_listener(IEchoListener*) override {}
  void set_echo_dump(IEchoDumpBuffer*) override {}
  void get_echo_dump() override {}
  void SetLogSink(void*) override {}
  void detect_duetto_for_cap_ren_delay() override {}
  void detect_duetto_for_new_comer() override {}
  void update_audio_input_volume(int) override {}
  void update_audio_output_volume(int) override {}
  void update_audio_output_mute(bool) override {}

 private:
  bool* destroyed_;
};

TEST(AurivoxEntryTest, DeleteTakesOnlyItsOwnInstances) {
  char self[4096] = {0};
  // One byte less than the zero-filled buffer is read, so the path is always terminated and can be
  // turned into a string as it stands.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string path(self);
  path = path.substr(0, path.rfind('/')) + "/Aurivox.so";
  // Loaded by full path from the test program's directory, so the library's search path plays no
  // part.
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto get = reinterpret_cast<GetAurivoxInstanceFunction>(dlsym(library, "fnGetAurivoxInstance"));
  auto del = reinterpret_cast<DeleteAurivoxInstanceFunction>(dlsym(library, "fnDeleteAurivoxInstance"));
  ASSERT_TRUE(get && del);
  // Null must be accepted and do nothing.
  del(nullptr);
  bool destroyed = false;
  ForeignInstance foreign(&destroyed);
  // This object lives on the stack and was not made by the library, so deleting it would corrupt
  // memory. The flag shows that its destructor did not run.
  del(&foreign);
  EXPECT_FALSE(destroyed);
  IAudioAutoVolumeAdjuster* own = get();
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(kAurivoxOk, own->set_format(16, 1, 48000));
  // An instance from the library's own factory goes back through the library, which accepts it
  // also after it has been used.
  del(own);
}

}  // namespace
}  // namespace aurivox
