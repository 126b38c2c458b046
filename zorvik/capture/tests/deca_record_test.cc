// The screen source feeding the real encoding hub, which writes a recording
// set: the colours of the root window in the decoded H.264 (ffmpeg and
// ImageMagick are the oracles), and the frame times of the index at 24
// frames per second and with a hub whose encoder is software (12).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/capture/aven.h"
#include "zorvik/capture/deca.h"
#include "zorvik/capture/tests/deca_test_support.h"
#include "zorvik/capture/tests/hub_test_support.h"
#include "zorvik/capture/tests/toolkit_leaks.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace {

using deca_test::DecaPtr;
using deca_test::SetRoot;
using zorvik::IAven;
using zorvik_test::RunProgram;
using zorvik_test::RunWithMainLoop;
using zorvik_test::WaitUntil;

// Googletest sets environments up in the order of registration and tears them down in reverse, so
// the session is there before the connection and outlasts it. Swapping the two lines would break
// that. The framework deletes both objects.
testing::Environment* const g_session = testing::AddGlobalTestEnvironment(new zorvik_test::XSession(false));
testing::Environment* const g_connection = testing::AddGlobalTestEnvironment(new zorvik_test::HeldConnection);

using namespace zorvik;  // NOLINT: the hub interface's own types

// The real hub behind a front that counts main-stream pushes and, when
// asked, reports a software video encoder.
class HubFront final : public IAven {
 public:
  // The inner hub is borrowed. Record creates it, releases it and keeps this front alive for as
  // long as the source may push into it.
  HubFront(IAven* inner, bool software) : m_inner(inner), m_software(software) {}
  void PushMFSample(int index, void* pixelBuffer, void* ticket) override {
    if (index == 0) {
      // The time is taken before the hub does its work, so a slow encoder does not shift it. The
      // lock ends with this block and is not held while the sample is forwarded.
      std::lock_guard<std::mutex> lock(m_timesLock);
      m_pushTimes.push_back(std::chrono::steady_clock::now());
    }
    m_inner->PushMFSample(index, pixelBuffer, ticket);
    // Counted only after the hub has returned, so a count of n means that n main-stream frames
    // were handed over completely. The lower bound on decoded frames rests on this order.
    if (index == 0) pushes.fetch_add(1);
  }
  // Mean interval between main-stream pushes, in 100-ns units.
  double MeanPushInterval() {
    std::lock_guard<std::mutex> lock(m_timesLock);
    if (m_pushTimes.size() < 2) return 0;
    const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(m_pushTimes.back() - m_pushTimes.front());
    // n times enclose n - 1 intervals. For 25 pushes across one second this is 1,000,000,000 / 100
    // / 24, about 416667.
    return static_cast<double>(span.count()) / 100.0 / static_cast<double>(m_pushTimes.size() - 1);
  }
  bool IsUsingHWVEnc(bool* hardware) override {
    // The hub answers first and the override follows, since the hub may write the flag itself. In
    // software mode the answer counts as known even if the hub has none yet, so the source can act
    // on it.
    const bool known = m_inner->IsUsingHWVEnc(hardware);
    if (hardware && m_software) *hardware = false;
    return known || m_software;
  }
  // From here on calls pass through unchanged, so the source works with the real hub in everything
  // except the push count and the encoder answer.
  bool SetOutputFileName(wchar_t* a0) override { return m_inner->SetOutputFileName(a0); }
  void SetAvenCallback(AvenNotifyCallback a0, void* a1) override { m_inner->SetAvenCallback(a0, a1); }
  void SetAudioAvenStreamCallback(AvenStreamCallback a0, void* a1) override { m_inner->SetAudioAvenStreamCallback(a0, a1); }
  void SetVideoAvenStreamCallback(AvenStreamCallback a0, void* a1) override { m_inner->SetVideoAvenStreamCallback(a0, a1); }
  void SetAvenStreamCallback(AvenStreamCallback a0, void* a1) override { m_inner->SetAvenStreamCallback(a0, a1); }
  void SetDualEncodeMode(bool a0, unsigned a1, unsigned a2, unsigned a3) override { m_inner->SetDualEncodeMode(a0, a1, a2, a3); }
  bool StartAven(ECodecType a0) override { return m_inner->StartAven(a0); }
  bool StopAven() override { return m_inner->StopAven(); }
  void ReleaseAven() override { m_inner->ReleaseAven(); }
  void SetD3D11Manager(void* a0) override { m_inner->SetD3D11Manager(a0); }
  void SetD3D9Manager(void* a0) override { m_inner->SetD3D9Manager(a0); }
  void SetTivo(void* a0) override { m_inner->SetTivo(a0); }
  bool PushVideo(unsigned char* a0, int a1, int a2, int a3, ESRCFormat a4, wchar_t* a5) override { return m_inner->PushVideo(a0, a1, a2, a3, a4, a5); }
  bool PushLongVideo(unsigned char* a0, int a1, int a2, int a3, ESRCFormat a4, wchar_t* a5, long long a6) override { return m_inner->PushLongVideo(a0, a1, a2, a3, a4, a5, a6); }
  void PushLongMFSample(int a0, void* a1, void* a2, long long a3) override { m_inner->PushLongMFSample(a0, a1, a2, a3); }
  void SetTarnRtmp(void* a0, void* a1) override { m_inner->SetTarnRtmp(a0, a1); }
  void ForceKeyFrame() override { m_inner->ForceKeyFrame(); }
  bool GenerateDummyFrames(long long a0) override { return m_inner->GenerateDummyFrames(a0); }
  bool DrainVideoEncoder() override { return m_inner->DrainVideoEncoder(); }
  int GetDx9CapsType(int a0) override { return m_inner->GetDx9CapsType(a0); }
  void SetPreferVHMFT(bool a0) override { m_inner->SetPreferVHMFT(a0); }
  void SetGOPSize(unsigned a0) override { m_inner->SetGOPSize(a0); }
  bool SetBitrate(unsigned a0, unsigned a1) override { return m_inner->SetBitrate(a0, a1); }
  bool SetBitrate2(unsigned a0, unsigned a1, unsigned a2) override { return m_inner->SetBitrate2(a0, a1, a2); }
  void SetQuality(eEncMode a0) override { m_inner->SetQuality(a0); }
  bool SetVEncValue(unsigned a0, sAvenVEncParam* a1) override { return m_inner->SetVEncValue(a0, a1); }
  bool SetMicrophone(wchar_t* a0) override { return m_inner->SetMicrophone(a0); }
  bool SetMicrophoneWithID(wchar_t* a0) override { return m_inner->SetMicrophoneWithID(a0); }
  bool IsMicrophoneEffectOn() override { return m_inner->IsMicrophoneEffectOn(); }
  bool SetMicrophoneAndSpeaker(wchar_t* a0, wchar_t* a1) override { return m_inner->SetMicrophoneAndSpeaker(a0, a1); }
  bool StartAudioPreview() override { return m_inner->StartAudioPreview(); }
  void MuteAudio(EAvenAudioSource a0) override { m_inner->MuteAudio(a0); }
  void EnableAutoVolume(bool a0) override { m_inner->EnableAutoVolume(a0); }
  bool EnableAutoLoopbackVolumeDecrease(bool a0) override { return m_inner->EnableAutoLoopbackVolumeDecrease(a0); }
  bool EnablePanelistAudioSetting(bool a0) override { return m_inner->EnablePanelistAudioSetting(a0); }
  float GetVolumeLevel(int a0) override { return m_inner->GetVolumeLevel(a0); }
  bool StopAudioPreview() override { return m_inner->StopAudioPreview(); }
  bool GetAudioFormat(unsigned* a0, unsigned* a1, unsigned* a2) override { return m_inner->GetAudioFormat(a0, a1, a2); }
  void SetAudioBitrate(int a0) override { m_inner->SetAudioBitrate(a0); }
  void ResetAudioDsp(EAvenAudioDsp a0) override { m_inner->ResetAudioDsp(a0); }
  bool SwitchMic(wchar_t* a0, wchar_t* a1) override { return m_inner->SwitchMic(a0, a1); }
  bool SwitchSpk(wchar_t* a0, wchar_t* a1) override { return m_inner->SwitchSpk(a0, a1); }
  void EnableQA(bool a0) override { m_inner->EnableQA(a0); }
  void ResetAudioCapture() override { m_inner->ResetAudioCapture(); }
  void* GetAudioDump(unsigned* a0) override { return m_inner->GetAudioDump(a0); }
  void DrawCursor(ECursorType a0, int a1, int a2) override { m_inner->DrawCursor(a0, a1, a2); }
  void ClearCanvas() override { m_inner->ClearCanvas(); }
  void SetPen(unsigned a0, unsigned a1) override { m_inner->SetPen(a0, a1); }
  void MoveTo(int a0, int a1) override { m_inner->MoveTo(a0, a1); }
  void LineTo(int a0, int a1) override { m_inner->LineTo(a0, a1); }
  void SetColorCursor(int a0, int a1) override { m_inner->SetColorCursor(a0, a1); }
  bool FeedExternalVideoH(unsigned char* a0, unsigned a1, long long a2) override { return m_inner->FeedExternalVideoH(a0, a1, a2); }
  bool FeedExternalVideoL(unsigned char* a0, unsigned a1, long long a2) override { return m_inner->FeedExternalVideoL(a0, a1, a2); }
  bool FeedExternalAudio(ECodecType a0, unsigned char* a1, unsigned a2, long long a3) override { return m_inner->FeedExternalAudio(a0, a1, a2, a3); }
  void EnableAudioPTSLead(bool a0) override { m_inner->EnableAudioPTSLead(a0); }

  // Atomic because the test polls it while the source is pushing.
  std::atomic<int> pushes{0};

 private:
  IAven* m_inner;
  const bool m_software;
  std::mutex m_timesLock;
  std::vector<std::chrono::steady_clock::time_point> m_pushTimes;
};

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// Encoding is lossy and converts the colours, so each channel may be off by 8: a red of 250
// passes, 246 does not.
bool Near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) <= 8 && std::abs(c.g - g) <= 8 && std::abs(c.b - b) <= 8;
}

class DecaRecordingTest : public ::testing::Test {
 protected:
  DecaRecordingTest() : m_dir(testing_support::MakeScratchDir()), m_base(m_dir + "/screen") {}
  // A recording leaves several files behind, among them the .264 and .idx read here, so the
  // directory is removed with its contents.
  ~DecaRecordingTest() override { RunProgram({"rm", "-rf", m_dir}); }

  // Frames the source pushed before the recording was asked to stop, and in
  // all: a push that meets the stop may or may not be recorded.
  struct Pushes {
    int beforeStop = 0;
    int all = 0;
  };

  // Records until the source has pushed `frames` frames; during() runs
  // once recording has begun.
  Pushes Record(bool software, unsigned fps, int frames, const std::function<void(HubFront&)>& during,
                double* meanPushInterval = nullptr) {
    Pushes pushed;
    // An ASSERT inside this lambda leaves only the lambda, so Record still returns, with counts of
    // zero; callers need checks of their own.
    RunWithMainLoop([&] {
      IAven* hub = CreateAven(640, 360, 800);
      ASSERT_NE(nullptr, hub);
      HubFront front(hub, software);
      DecaPtr deca(CreateDeca(-1, 1280, 720, 24));
      ASSERT_NE(deca, nullptr);
      // The rate is set before the hub is attached, so 24 is confirmed in the software case too.
      // The lowering to 12 shows only later, in the push times.
      EXPECT_EQ(fps, deca->SetCaptureRate(fps));
      deca->SetAven(&front);
      std::wstring name = testing_support::Wide(m_base);
      EXPECT_TRUE(deca->StartRecording(&name[0]));
      if (during) during(front);
      EXPECT_TRUE(WaitUntil([&] { return front.pushes.load() >= frames; })) << front.pushes.load();
      // Read before the stop is requested, which makes it a lower bound on the recorded frames.
      // The total is read after the source is gone, when it can no longer grow, and is the upper
      // bound.
      pushed.beforeStop = front.pushes.load();
      EXPECT_TRUE(deca->StopRecording());
      // The source is detached and destroyed before the hub is stopped and released, so no push
      // can reach a hub that is gone. Declaring deca after front gives the same order on an early
      // return.
      deca->SetAven(nullptr);
      deca.reset();
      hub->StopAven();
      hub->ReleaseAven();
      pushed.all = front.pushes.load();
      if (meanPushInterval) *meanPushInterval = front.MeanPushInterval();
    });
    return pushed;
  }

  // Returns the times of the index entries of kind 0, in file order. If nothing can be read the
  // list stays empty, so a caller must check the size before using front() or back().
  std::vector<long long> VideoTimes() {
    std::wstring path = testing_support::Wide(m_base + ".idx");
    SIndexEntry* entries = nullptr;
    const unsigned n = ReadIndexFile(&path[0], &entries, nullptr, nullptr, nullptr, nullptr);
    std::vector<long long> times;
    for (unsigned i = 0; i < n; ++i) {
      if (entries[i].kind == 0) times.push_back(entries[i].pts);
    }
    // The array was allocated by ReadIndexFile and belongs to the caller; deleting the initial
    // null pointer is harmless.
    delete[] entries;
    return times;
  }

  testing_support::SineSourceFactory m_audio;
  // Must stay ahead of m_base, whose initialiser uses it: members are initialised in the order of
  // declaration.
  std::string m_dir;
  std::string m_base;
};

TEST_F(DecaRecordingTest, RootColoursReachTheStreamNewestGrabOnly) {
  SetRoot("#ff0000");
  int blueFrom = 0;
  const Pushes pushed = Record(false, 24, 0, [&](HubFront& front) {
    ASSERT_TRUE(WaitUntil([&] { return front.pushes.load() >= 6; }));
    SetRoot("#0000ff");
    // The frame pushed next may hold the grab made before, and the one
    // after it a grab begun before; from the third on the screen is blue.
    blueFrom = front.pushes.load() + 2;
    ASSERT_TRUE(WaitUntil([&] { return front.pushes.load() >= blueFrom + 12; }));
  });
  // If the first wait failed, the lambda ended early and blueFrom is still 0. Stopping here keeps
  // the frame checks below from running on a meaningless index.
  ASSERT_GT(blueFrom, 2);

  const std::string png = m_dir + "/first.png";
  ASSERT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-i", m_base + ".264", "-frames:v", "1", png}).status);
  // Shrinking to a single pixel averages the picture, and the text output then has one line for
  // pixel 0,0 with its three channel values.
  const std::string text = RunProgram({"convert", png, "-resize", "1x1", "-depth", "8", "txt:-"}).out;
  Rgb first;
  const size_t at = text.find("0,0: (");
  ASSERT_NE(std::string::npos, at) << text;
  ASSERT_EQ(3, std::sscanf(text.c_str() + at, "0,0: (%d,%d,%d", &first.r, &first.g, &first.b)) << text;
  EXPECT_TRUE(Near(first, 255, 0, 0)) << text;

  const std::string raw = m_dir + "/means.rgb";
  // Each decoded frame becomes one averaged pixel of three bytes, so the file size divided by 3 is
  // the number of frames.
  ASSERT_EQ(0, RunProgram({"ffmpeg", "-v", "error", "-y", "-i", m_base + ".264", "-vf", "scale=1:1:flags=area", "-f",
                           "rawvideo", "-pix_fmt", "rgb24", raw})
                   .status);
  const std::string means = testing_support::ReadFile(raw);
  const int frames = static_cast<int>(means.size() / 3);
  std::printf("%d frames pushed before the stop, %d in all, %d decoded, blue from frame %d\n", pushed.beforeStop,
              pushed.all, frames, blueFrom);
  // A push that overlaps the stop may go either way, so the decoded count is only required to lie
  // between the two push counts.
  EXPECT_GE(frames, pushed.beforeStop);
  EXPECT_LE(frames, pushed.all);
  ASSERT_GE(frames, blueFrom + 12);
  for (int i = blueFrom; i < frames; ++i) {
    // The cast matters because char may be signed: a blue byte of 255 would otherwise be read as
    // -1.
    const Rgb c{static_cast<uint8_t>(means[3 * i]), static_cast<uint8_t>(means[3 * i + 1]),
                static_cast<uint8_t>(means[3 * i + 2])};
    EXPECT_TRUE(Near(c, 0, 0, 255)) << "frame " << i << ": " << c.r << "," << c.g << "," << c.b;
  }
}

// The index holds the times at which the source handed its frames over, and
// the source never captures faster than its rate (a software encoder lowers
// it to 12). A loaded machine may capture later than the rate: the index
// then follows the late captures, which is what it must do.
TEST_F(DecaRecordingTest, IndexTimesFollowTheCaptureRate) {
  struct Case {
    const char* name;
    bool software;
    long long interval;
    // One frame more than the intervals: 241 frames enclose 240 intervals at 24 per second, and
    // 121 enclose 120 at 12.
    int frames;  // ten seconds
  };
  // Intervals are in 100-ns units: 10,000,000 / 24 = 416666 and 10,000,000 / 12 = 833333.
  const Case kCases[] = {
      {"hardware encoder, 24 fps", false, 416666, 241},
      {"software encoder, lowered to 12 fps", true, 833333, 121},
  };
  for (const Case& c : kCases) {
    double pushInterval = 0;
    Record(c.software, 24, c.frames, nullptr, &pushInterval);
    // Both rounds record under the same base name, so the index has to be read before the next
    // round begins.
    const std::vector<long long> times = VideoTimes();
    ASSERT_GE(times.size(), static_cast<size_t>(c.frames)) << c.name;
    const double mean = static_cast<double>(times.back() - times.front()) / static_cast<double>(times.size() - 1);
    std::printf("%s: %zu frames, mean interval %.0f, pushed every %.0f\n", c.name, times.size(), mean, pushInterval);
    // The index is compared with the measured push interval and not with the nominal one, so a
    // slow machine shifts both alike. At 416666 the tolerance is about 8333.
    EXPECT_NEAR(mean, pushInterval, 0.02 * pushInterval) << c.name;
    // Only a lower limit is set, since late captures are allowed. In the software case it is about
    // 791666, so a source still running at 24 frames per second, near 416666, would fail.
    EXPECT_GE(pushInterval, 0.95 * static_cast<double>(c.interval)) << c.name;
  }
}

}  // namespace
