// The channel helpers and the processing roads with the recording stand-in
// of the outside module, which passes capture frames unchanged and keeps
// the peak of the last render frame it was given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/tests/vector_dump_provider.h"
#include "aurivox/tests/instance_support.h"

namespace aurivox {
namespace {

// At this rate a 10 ms block has 480 frames, and kBytes is 480 * 4 = 1920 because a frame is two
// 16-bit samples.
constexpr int kRate = 48000;
constexpr int kFrames = kRate / 100;
constexpr int kBytes = kFrames * 4;

// Sends the instance's log lines to LogCapture for the length of a scope. The instance must
// outlive the scope, because the destructor calls it again to take the callback away.
class LogScope {
 public:
  explicit LogScope(IAudioAutoVolumeAdjuster* instance) : instance_(instance) {
    instance_->set_parameter(AUTO_VOLUME_ZORVIK_LOG, reinterpret_cast<void*>(&LogCapture::Callback));
    // Take() empties the capture, so lines logged before this scope do not reach a later count.
    LogCapture::Take();
  }
  ~LogScope() { instance_->set_parameter(AUTO_VOLUME_ZORVIK_LOG, nullptr); }

 private:
  IAudioAutoVolumeAdjuster* instance_;
};

// Builds an interleaved 16-bit block, left sample first, with one constant value per channel. A
// constant block lets a test judge the whole output from a single sample.
std::vector<int16_t> Stereo(int frames, int16_t left, int16_t right) {
  std::vector<int16_t> block(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    block[2 * i] = left;
    block[2 * i + 1] = right;
  }
  return block;
}

// Takes a non-const reference because some helpers, such as fill_buffer, scale the block in place.
// The pointer is good only until the vector is resized or destroyed.
uint8_t* Bytes(std::vector<int16_t>& v) { return reinterpret_cast<uint8_t*>(v.data()); }

int LastRenderPeak() {
  DoubleRecord double_module;
  if (!double_module.loaded()) return -2;
  char self[4096] = {0};
  // readlink does not terminate its result, so the length it returns sets the size of the string.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir(self, n > 0 ? n : 0);
  dir = dir.substr(0, dir.rfind('/'));
  // dlopen on a library that is already loaded returns the same copy with its reference count
  // raised, so the peak read here is the one the instance's calls left behind. The dlclose below
  // gives back just this reference.
  void* handle = dlopen((dir + "/VXApm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  auto peak = reinterpret_cast<int (*)()>(dlsym(handle, "VXApmDoubleLastRenderPeak"));
  const int value = peak ? peak() : -2;
  dlclose(handle);
  return value;
}

// Calls the channel helpers directly on an instance set to 16-bit stereo at 48 kHz. The name given
// here is the one that appears in brackets in the expected log lines.
class ChannelHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_.set_parameter(AUTO_VOLUME_NAME, const_cast<char*>("helpers"));
    ASSERT_EQ(0, instance_.set_format(16, 2, kRate));
  }
  InstanceProbe instance_;
};

// The average is rounded down, not toward zero: -1 and -2 average -1.5 and give -2, while 1 and 2
// give 1. The pair -32768 and -32767 sums to -65535, so the sum needs more than 16 bits.
TEST_F(ChannelHelpersTest, StereoToMonoRoundsDownAndClamps) {
  struct Case {
    int16_t left, right, mono;
  } cases[] = {{-32768, -32767, -32768}, {32767, 32767, 32767}, {1, 2, 1}, {-1, -2, -2}, {100, -100, 0}};
  for (const Case& c : cases) {
    std::vector<int16_t> block = Stereo(4, c.left, c.right);
    int16_t mono[4] = {0};
    instance_.Stereo2Mono(Bytes(block), 4, reinterpret_cast<uint8_t*>(mono), false);
    // Looks at the last of the four frames, so a conversion that stops early fails.
    EXPECT_EQ(c.mono, mono[3]) << c.left << "," << c.right;
  }
  // The same helper reads floats once the format is 32-bit. Here the average is clamped as well:
  // 1.5 and 1.5 give 1.0.
  ASSERT_EQ(0, instance_.set_format(32, 2, kRate));
  const float pairs[][3] = {{1.0f, 1.0f, 1.0f}, {-1.0f, -0.5f, -0.75f}, {0.75f, 0.75f, 0.75f}, {1.5f, 1.5f, 1.0f}};
  for (const auto& p : pairs) {
    float block[2] = {p[0], p[1]};
    float mono = 0.0f;
    instance_.Stereo2Mono(reinterpret_cast<uint8_t*>(block), 1, reinterpret_cast<uint8_t*>(&mono), true);
    EXPECT_FLOAT_EQ(p[2], mono);
  }
}

// The switch needs ten inverted blocks in a row and is final once made. Until then the output is
// the plain average, which for 1000 and -1000 is 0.
TEST_F(ChannelHelpersTest, TenInvertedBlocksSwitchToTheLeftChannel) {
  LogScope log(&instance_);
  std::vector<int16_t> inverted = Stereo(kFrames, 1000, -1000);
  std::vector<int16_t> ordinary = Stereo(kFrames, 1000, 800);
  std::vector<int16_t> silence = Stereo(kFrames, 0, 0);
  std::vector<int16_t> mono(kFrames);
  auto run = [&](std::vector<int16_t>& block) {
    instance_.Stereo2Mono(Bytes(block), kFrames, reinterpret_cast<uint8_t*>(mono.data()), true);
  };
  // Nine, then an ordinary block; nine, then silence: both reset the count.
  for (std::vector<int16_t>* breaker : {&ordinary, &silence}) {
    for (int i = 0; i < 9; ++i) run(inverted);
    EXPECT_EQ(9, instance_.m_lr_inverse_count);
    run(*breaker);
    EXPECT_EQ(0, instance_.m_lr_inverse_count);
  }
  // Drops the lines of the eighteen inverted blocks above, so the count of ten below belongs to
  // the unbroken run alone.
  LogCapture::Take();
  for (int i = 0; i < 10; ++i) {
    run(inverted);
    // Holds for the tenth block too: the block that completes the count is still averaged, and the
    // left channel is used from the eleventh on.
    EXPECT_EQ(0, mono[0]);
  }
  EXPECT_EQ(10, LogCapture::Count(LogCapture::Take(), "[helpers] L/R inverse is found"));
  run(inverted);
  EXPECT_EQ(1000, mono[0]);  // the left channel alone from now on
  run(ordinary);
  // The average of this block would be 900, so 1000 shows that an ordinary block does not undo the
  // switch.
  EXPECT_EQ(1000, mono[0]);
  EXPECT_EQ(0, LogCapture::Count(LogCapture::Take(), "inverse"));
}

TEST_F(ChannelHelpersTest, LeftRightDifferenceIsLoggedOnce) {
  LogScope log(&instance_);
  std::vector<int16_t> same = Stereo(kFrames, 500, 500);
  std::vector<int16_t> differ = Stereo(kFrames, 500, 501);
  instance_.CompareLRValue(Bytes(same), kFrames);
  instance_.CompareLRValue(Bytes(differ), 9);  // fewer than ten: not looked at
  EXPECT_EQ(0, LogCapture::Count(LogCapture::Take(), "different"));
  // Two differing blocks in a row must leave a single line, so the helper has to remember that it
  // has already reported.
  instance_.CompareLRValue(Bytes(differ), kFrames);
  instance_.CompareLRValue(Bytes(differ), kFrames);
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "([helpers], left and right channel are different!!!)"));
}

TEST_F(ChannelHelpersTest, FillBufferGainAndMixes) {
  std::vector<int16_t> block = Stereo(kFrames, 12000, -7000);
  // fill_buffer writes its float copy at this position, which is why the checks below start at
  // index 100.
  instance_.m_capture_history_pos = 100;
  instance_.fill_buffer(Bytes(block), kFrames, instance_.m_render_float.data(), 0.5f);
  EXPECT_EQ(6000, block[0]);
  EXPECT_EQ(-3500, block[1]);
  // The float copy holds the left channel after the gain, not the average: 12000 * 0.5 is 6000,
  // whereas averaging with -3500 would give 1250.
  EXPECT_FLOAT_EQ(6000 / 32768.0f, instance_.m_render_float[100]);
  // The position has not moved, so this call overwrites the samples of the first one. With a gain
  // of zero both the block and the float copy must become exact silence.
  instance_.fill_buffer(Bytes(block), kFrames, instance_.m_render_float.data(), 0.0f);
  for (int16_t v : block) ASSERT_EQ(0, v);
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(0.0f, instance_.m_render_float[100 + i]);

  std::vector<int16_t> a = {32000, -32000, 100, -100};
  std::vector<int16_t> b = {32000, -32000, 50, -50};
  std::vector<int16_t> sum(4);
  // Sums saturate instead of wrapping: 32000 + 32000 is 64000 and becomes 32767, and the negative
  // pair becomes -32768.
  instance_.mix_streams(Bytes(a), Bytes(b), 2, Bytes(sum));
  EXPECT_EQ((std::vector<int16_t>{32767, -32768, 150, -150}), sum);

  std::vector<int16_t> mono = {1000, -3};
  std::vector<int16_t> stereo(4);
  instance_.Mono2Stereo(Bytes(mono), 2, Bytes(stereo), 0.5f);
  EXPECT_EQ((std::vector<int16_t>{500, 500, -1, -1}), stereo);  // toward zero

  float left[2] = {0.5f, -1.0f}, right[2] = {0.25f, 1.0f};
  char* planes[2] = {reinterpret_cast<char*>(left), reinterpret_cast<char*>(right)};
  int16_t interleaved[4] = {0};
  int out_bytes = 0;
  instance_.mono_to_interleave(planes, 16, reinterpret_cast<char*>(interleaved), out_bytes, 2);
  EXPECT_EQ(8, out_bytes);
  // Floats are scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so 16383, and -1.0 gives
  // -32767. The way into float divides by 32768 instead.
  EXPECT_EQ(16383, interleaved[0]);
  EXPECT_EQ(8191, interleaved[1]);
  EXPECT_EQ(-32767, interleaved[2]);

  // Unlike fill_buffer, this helper averages the two channels: 1000 and 3000 give 2000, -2000 and
  // 0 give -1000.
  std::vector<int16_t> pairs = {1000, 3000, -2000, 0};
  float averaged[2] = {0};
  instance_.fill_mono_buffer(Bytes(pairs), 2, 16, 2, averaged, 0);
  EXPECT_FLOAT_EQ(2000 / 32768.0f, averaged[0]);
  EXPECT_FLOAT_EQ(-1000 / 32768.0f, averaged[1]);
}

// The denoiser may return a different number of bytes than it was given in a call, so the test
// asks for whole samples each time and for some output over twenty calls.
TEST_F(ChannelHelpersTest, DenoiserNeedsItsWorkFrame) {
  std::vector<int16_t> mono(kFrames, 1000);
  std::vector<int16_t> out(kRate);
  int total = 0;
  for (int i = 0; i < 20; ++i) {
    int bytes = 0;
    instance_.ProcessDenoiser(reinterpret_cast<const char*>(mono.data()), 2 * kFrames,
                              reinterpret_cast<char*>(out.data()), bytes);
    EXPECT_EQ(0, bytes % 2);
    total += bytes;
  }
  EXPECT_GT(total, 0);
  // Swapping with an empty vector leaves the work frame with no elements, the state the next call
  // must cope with.
  std::vector<float>().swap(instance_.m_denoiser_frame1);
  // A start value other than zero proves that the refused call sets the byte count itself.
  int bytes = 123;
  instance_.ProcessDenoiser(reinterpret_cast<const char*>(mono.data()), 2 * kFrames,
                            reinterpret_cast<char*>(out.data()), bytes);
  EXPECT_EQ(0, bytes);
}

// Runs whole blocks through process_data with the meetings preset. The volumes are set so that
// each test starts from the same known state.
class MeetingRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_.set_parameter(AUTO_VOLUME_NAME, const_cast<char*>("road"));
    ASSERT_EQ(0, instance_.set_format(16, 2, kRate));
    int preset = VX_DSP_PRESET_MEETINGS;
    instance_.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
    instance_.update_audio_output_volume(100);
    instance_.update_audio_input_volume(50);
  }
  InstanceProbe instance_;
};

// Without a capture block the call returns 0 and leaves the output as it was. A missing output or
// render block is no error, and the full length is still returned.
TEST_F(MeetingRoadTest, NullCaptureAndNullOut) {
  std::vector<int16_t> capture = Stereo(kFrames, 100, 100);
  std::vector<int16_t> render = Stereo(kFrames, 200, 200);
  std::vector<int16_t> out = Stereo(kFrames, 7, 7);
  EXPECT_EQ(0, instance_.process_data(nullptr, Bytes(render), Bytes(out), kBytes));
  EXPECT_EQ(7, out[0]);
  EXPECT_EQ(kBytes, instance_.process_data(Bytes(capture), Bytes(render), nullptr, kBytes));
  EXPECT_EQ(kBytes, instance_.process_data(Bytes(capture), nullptr, Bytes(out), kBytes));
}

// The limit is a quarter of a second: 12000 stereo frames, or 48000 bytes. One frame more makes
// 48004 bytes and is refused, while exactly 48000 must pass.
TEST_F(MeetingRoadTest, OversizedBlocksAreRefusedWithOneLine) {
  LogScope log(&instance_);
  std::vector<int16_t> capture = Stereo(kRate / 4 + 1, 100, 100);
  std::vector<int16_t> out(capture.size());
  const int length = static_cast<int>(capture.size() * 2);
  EXPECT_EQ(0, instance_.process_data(Bytes(capture), Bytes(capture), Bytes(out), length));
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[road] block of 48004 bytes refused"));
  EXPECT_EQ(length - 4, instance_.process_data(Bytes(capture), nullptr, Bytes(out), length - 4));
}

// Capture and render are both at full scale, so the mix must clamp at each end. A wrapping 16-bit
// sum would turn 32767 + 32767 into -2 and twice -32768 into 0.
TEST_F(MeetingRoadTest, MixedFullScaleClamps) {
  int preset = VX_DSP_PRESET_MEETINGS_AEC_ONLY;
  instance_.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
  uint8_t on = 1;
  instance_.set_parameter(AUTO_VOLUME_MIX_RENDER, &on);
  for (int16_t full : {int16_t{32767}, int16_t{-32768}}) {
    std::vector<int16_t> capture = Stereo(kFrames, full, full);
    std::vector<int16_t> render = Stereo(kFrames, full, full);
    std::vector<int16_t> out(capture.size());
    ASSERT_EQ(kBytes, instance_.process_data(Bytes(capture), Bytes(render), Bytes(out), kBytes));
    for (int16_t v : out) ASSERT_EQ(full, v);
  }
}

// Muting acts on the reference given to the echo canceller, whose peak must be 0, while the dump
// keeps the render samples as they came in.
TEST_F(MeetingRoadTest, MutedOutputSilencesTheReferenceButNotTheDump) {
  VectorDumpProvider dump;
  instance_.set_echo_dump(&dump);
  instance_.update_audio_output_mute(true);
  std::vector<int16_t> render_bytes;
  for (int call = 0; call < 3; ++call) {
    std::vector<int16_t> capture = Stereo(kFrames, 300, 300);
    // The left value differs from call to call, so the byte comparison below also catches blocks
    // that are lost, repeated or out of order.
    std::vector<int16_t> render = Stereo(kFrames, static_cast<int16_t>(4000 + call), 4000);
    render_bytes.insert(render_bytes.end(), render.begin(), render.end());
    std::vector<int16_t> out(capture.size());
    ASSERT_EQ(kBytes, instance_.process_data(Bytes(capture), Bytes(render), Bytes(out), kBytes));
    EXPECT_EQ(0, LastRenderPeak());
  }
  instance_.update_audio_output_mute(false);
  std::vector<int16_t> capture = Stereo(kFrames, 300, 300);
  std::vector<int16_t> render = Stereo(kFrames, 4000, 4000);
  // The block is processed and dumped even though no output is asked for, which accounts for the
  // extra kBytes in the size below: four blocks, 7680 bytes in all.
  instance_.process_data(Bytes(capture), Bytes(render), nullptr, kBytes);
  EXPECT_EQ(4000, LastRenderPeak());

  instance_.get_echo_dump();
  ASSERT_EQ(static_cast<int>(render_bytes.size() * 2 + kBytes), static_cast<int>(dump.streams[0].size()));
  EXPECT_EQ(0, std::memcmp(dump.streams[0].data(), render_bytes.data(), render_bytes.size() * 2));
  // The dump is a local of this test and dies before the fixture's instance, so it has to be
  // detached first.
  instance_.set_echo_dump(nullptr);
}

TEST_F(MeetingRoadTest, DelayRecordOnlyWithTheSecondStep) {
  VectorDumpProvider dump;
  instance_.set_echo_dump(&dump);
  // 20 ms: within what the echo canceller handles, so no shifter holds blocks.
  int16_t delay = 20;
  instance_.set_parameter(AUTO_VOLUME_FORCED_DELAY, &delay);
  std::vector<int16_t> capture = Stereo(kFrames, 300, 300);
  std::vector<int16_t> render = Stereo(kFrames, 500, 500);
  std::vector<int16_t> out(capture.size());
  for (int call = 0; call < 250; ++call) {
    // Must be read before process_data, which changes the counter. Each block adds 480 samples, so
    // calls 0 to 99 bring it to 48000 and call 100 takes the step. The same count leads to call
    // 200.
    const bool step = instance_.m_samples_since_estimate >= kRate;
    ASSERT_EQ(kBytes, instance_.process_data(Bytes(capture), Bytes(render), Bytes(out), kBytes));
    EXPECT_EQ(step, call == 100 || call == 200) << call;
  }
  instance_.get_echo_dump();
  // Six bytes are one record of three 16-bit values. Both delay fields must show the forced 20 ms.
  ASSERT_EQ(6u, dump.streams[3].size());
  int16_t values[3];
  std::memcpy(values, dump.streams[3].data(), 6);
  EXPECT_EQ(49, values[0]);  // calls since the last record
  EXPECT_EQ(20, values[1]);
  EXPECT_EQ(20, values[2]);
  instance_.set_echo_dump(nullptr);
}

// The search buffer is reserved for five seconds, but on silence the search gives up after two and
// releases it.
TEST_F(MeetingRoadTest, ChimeSearchRunsOnceAndFreesItsBuffer) {
  LogScope log(&instance_);
  instance_.detect_duetto_for_new_comer();
  ASSERT_EQ(static_cast<size_t>(5 * kRate), instance_.m_new_comer_buffer.size());
  std::vector<int16_t> capture = Stereo(kFrames, 0, 0);
  for (int call = 0; call < 300; ++call) {
    instance_.process_data(Bytes(capture), nullptr, nullptr, kBytes);
    // Call 199 completes 200 blocks of 10 ms, the 2.00 seconds named in the log line. The hundred
    // calls after it show that the search does not start again.
    EXPECT_EQ(call < 199, !instance_.m_new_comer_buffer.empty()) << call;
  }
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[road] didn't find new comer's duetto at 2.00 sec"));
}

// Tries each preset with both sample sizes and both channel counts, with declick and render mixing
// on. The 250 calls also pass the once-a-second step twice.
TEST(RoadFormatsTest, FloatAndMonoBlocksStayInTheirBuffers) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  for (int preset : {VX_DSP_PRESET_MEETINGS, VX_DSP_PRESET_WEBINARS, VX_DSP_PRESET_MEETINGS_AEC_ONLY}) {
    for (int bits : {16, 32}) {
      for (int channels : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << preset << " " << bits << " " << channels);
        InstanceProbe instance;
        ASSERT_EQ(0, instance.set_format(bits, channels, kRate));
        instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
        uint8_t on = 1;
        instance.set_parameter(AUTO_VOLUME_DECLICK, &on);
        instance.set_parameter(AUTO_VOLUME_MIX_RENDER, &on);
        instance.update_audio_output_volume(100);
        const int length = kFrames * channels * bits / 8;
        // The 16 extra bytes are a guard: the instance is told only of length, so a write past it
        // changes the 0xAB pattern checked after each call.
        std::vector<uint8_t> capture(length), render(length), out(length + 16, 0xAB);
        for (int call = 0; call < 250; ++call) {
          for (int i = 0; i < kFrames * channels; ++i) {
            const float v = noise(rng);
            if (bits == 32) {
              std::memcpy(&capture[4 * i], &v, 4);
              std::memcpy(&render[4 * i], &v, 4);
            } else {
              const auto s = static_cast<int16_t>(v * 32767);
              std::memcpy(&capture[2 * i], &s, 2);
              std::memcpy(&render[2 * i], &s, 2);
            }
          }
          const int r = instance.process_data(capture.data(), render.data(), out.data(), length);
          // A road may hold a block back and return 0, but what it does return must fit the block
          // and end on a whole frame.
          ASSERT_TRUE(r == 0 || (r <= length && r % (channels * bits / 8) == 0)) << r;
          for (int i = length; i < length + 16; ++i) ASSERT_EQ(0xAB, out[i]);
          if (bits == 32) {
            for (int i = 0; i < r / 4; ++i) {
              float v;
              std::memcpy(&v, &out[4 * i], 4);
              ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
            }
          }
        }
      }
    }
  }
}

// When the reducer cannot take the rate, the webinar road still returns each block in full with
// the microphone unchanged. A 10 ms block at 16 kHz is 160 frames, or 640 bytes.
TEST(RoadFormatsTest, WebinarAtARateTheReducerRefusesPassesTheMicrophone) {
  InstanceProbe instance;
  instance.set_parameter(AUTO_VOLUME_ZORVIK_LOG, reinterpret_cast<void*>(&LogCapture::Callback));
  instance.set_parameter(AUTO_VOLUME_NAME, const_cast<char*>("narrow"));
  ASSERT_EQ(0, instance.set_format(16, 2, 16000));
  int preset = VX_DSP_PRESET_WEBINARS;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
  std::vector<int16_t> capture = Stereo(160, 3000, 3000);
  std::vector<int16_t> out(capture.size());
  // Lines from the setup are dropped here, so the single line counted below comes from the three
  // blocks and is not repeated for each of them.
  LogCapture::Take();
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(640, instance.process_data(Bytes(capture), nullptr, Bytes(out), 640));
    EXPECT_EQ(3000, out[0]);
  }
  EXPECT_EQ(1, LogCapture::Count(LogCapture::Take(), "[narrow] noise reducer takes no 16000 Hz"));
  instance.set_parameter(AUTO_VOLUME_ZORVIK_LOG, nullptr);
}

// The tests create their own instances, since one of them compares two side by side.
class WebinarRoadTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves only this helper, so the calling test would carry on.
  void Start(InstanceProbe& instance) {
    ASSERT_EQ(0, instance.set_format(16, 2, kRate));
    int preset = VX_DSP_PRESET_WEBINARS;
    instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
    instance.update_audio_output_volume(100);
    instance.update_audio_input_volume(50);
  }
  // Silent microphone; loopback block i holds 10 * (i + 1) everywhere.
  // Returns the loopback value found in each call's output (0 for none).
  std::vector<int> Run(InstanceProbe& instance, int calls, std::vector<int>* results) {
    std::vector<int> seen;
    std::vector<int16_t> capture = Stereo(kFrames, 0, 0);
    for (int call = 0; call < calls; ++call) {
      std::vector<int16_t> render = Stereo(kFrames, static_cast<int16_t>(10 * (call + 1)),
                                           static_cast<int16_t>(10 * (call + 1)));
      // Filled with -1, a value no loopback block holds, so samples the road did not write cannot
      // pass for a mixed block.
      std::vector<int16_t> out = Stereo(kFrames, -1, -1);
      const int r = instance.process_data(Bytes(capture), Bytes(render), Bytes(out), kBytes);
      if (results) results->push_back(r);
      seen.push_back(r > 0 ? out[0] : 0);
    }
    return seen;
  }
};

TEST_F(WebinarRoadTest, HeldBackLoopbackIsMixedOldestFirst) {
  InstanceProbe instance;
  Start(instance);
  std::vector<int> results;
  const std::vector<int> seen = Run(instance, 60, &results);
  // Finds the first call that returned output. It must come after call 0, or nothing would have
  // waited and the order would go untested.
  int first = 0;
  while (first < 60 && results[first] == 0) ++first;
  ASSERT_GT(first, 0) << "the noise reducer holds the first blocks back";
  ASSERT_LT(first, 60);
  // The loopback of the calls that returned nothing waited in the FIFO:
  // each output mixes the next block of it, block 0's first.
  int consumed = 0;
  // The expected value follows the bytes already returned, not the call number. If the first
  // output came at call 2, it would have to show 10 from block 0, although that call brought in
  // 30.
  for (int call = first; call < 60; ++call) {
    if (results[call] == 0) continue;
    EXPECT_EQ(10 * (consumed / kBytes + 1), seen[call]) << call;
    consumed += results[call];
  }
  EXPECT_LE(instance.m_render_fifo_fill, kRate * 4);
}

// Both instances get the same blocks and the same forced delay, so the hold-back of the noise
// reducer cancels out and the difference is the shifter's lag alone.
TEST_F(WebinarRoadTest, QaModeMixesTheAlignedLoopback) {
  InstanceProbe plain, qa;
  Start(plain);
  Start(qa);
  int16_t delay = 100;  // 4800 samples: the shifter takes 2880 of them
  for (InstanceProbe* instance : {&plain, &qa}) instance->set_parameter(AUTO_VOLUME_FORCED_DELAY, &delay);
  uint8_t on = 1;
  qa.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, &on);
  const std::vector<int> a = Run(plain, 300, nullptr);
  const std::vector<int> b = Run(qa, 300, nullptr);
  // Run reports 0 for a call without output, so both last calls must have returned something
  // before their values can be compared.
  ASSERT_GT(a[299], 0);
  ASSERT_GT(b[299], 0);
  // The shifter lags by the whole blocks that exceed its delay: seven.
  EXPECT_EQ((2880 / kFrames + 1) * 10, a[299] - b[299]);
}

}  // namespace
}  // namespace aurivox
