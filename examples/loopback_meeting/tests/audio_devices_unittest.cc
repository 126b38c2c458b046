// What the loopback meeting's audio keeps over a long meeting: the speakers
// keep no value per frame, and the meeting audio keeps no delay from a
// source that fell behind.
#include <gtest/gtest.h>

#include <vector>

#include "examples/loopback_meeting/meeting_mixer.h"
#include "testing/media_devices/opus_capturer.h"
#include "testing/media_devices/wav_speaker.h"

namespace loopback_meeting {
namespace {

// Hands every Opus frame a capturer makes to a speaker.
class ToSpeaker : public vxrtc::AudioCapturerSink {
 public:
  explicit ToSpeaker(vx_testing::WavSpeaker* speaker) : speaker_(speaker) {}
  bool OnEncodedData(vxrtc::EncodedAudioFrame* frame) override { return speaker_->OnEncodedData(frame); }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  void OnEvent(vxrtc::AudioCapturerEventId, void*, void*) override {}

 private:
  vx_testing::WavSpeaker* speaker_;
};

size_t FeedFrames(vx_testing::WavSpeaker* speaker, int frames) {
  ToSpeaker sink(speaker);
  vx_testing::OpusCapturer capturer;
  EXPECT_TRUE(capturer.Configure("tone", vxrtc::kAudioCodecOpus));
  EXPECT_TRUE(capturer.SetSink(&sink));
  EXPECT_TRUE(capturer.Start());
  EXPECT_TRUE(speaker->Configure("speaker", 0));
  EXPECT_TRUE(capturer.Pump(std::vector<int16_t>(vx_testing::OpusCapturer::kFrameSamples * frames, 1000)));
  capturer.Stop();
  return speaker->accepted_frames();
}

TEST(SpeakerTest, ArrivalTimesAreKeptOnlyWhenAsked) {
  constexpr int kFrames = 20;
  vx_testing::WavSpeaker plain{vx_testing::WavSpeaker::Options()};
  EXPECT_EQ(FeedFrames(&plain, kFrames), static_cast<size_t>(kFrames));
  EXPECT_TRUE(plain.arrivals().empty());
  EXPECT_TRUE(plain.WaitForFrames(kFrames, 0));

  vx_testing::WavSpeaker::Options options;
  options.keep_arrivals = true;
  vx_testing::WavSpeaker keeping(options);
  EXPECT_EQ(FeedFrames(&keeping, kFrames), static_cast<size_t>(kFrames));
  EXPECT_EQ(keeping.arrivals().size(), static_cast<size_t>(kFrames));
}

TEST(MeetingAudioTest, SamplesTooLateForTheirMixAreDropped) {
  constexpr uint32_t kSlot = 0;
  MeetingAudio audio;
  const std::vector<int16_t> ones(480, 1), twos(480, 2), threes(480, 3);
  audio.Add(kSlot, ones.data(), ones.size());
  // 1024 asked, 480 there: 544 of silence, and the next 544 samples of the
  // slot are those the mix already went without.
  std::vector<int16_t> mix = audio.Take(vxrtc::kMixerSourceRemote, 1024);
  EXPECT_EQ(mix[479], 1);
  EXPECT_EQ(mix[480], 0);
  audio.Add(kSlot, twos.data(), twos.size());
  audio.Add(kSlot, threes.data(), threes.size());
  mix = audio.Take(vxrtc::kMixerSourceRemote, 1024);
  EXPECT_EQ(mix[0], 3);
  EXPECT_EQ(mix[480 - 64 - 1], 3);
  EXPECT_EQ(mix[480 - 64], 0);

  // A source that stays away long owes at most 100 ms.
  MeetingAudio quiet;
  quiet.Add(kSlot, ones.data(), 1);
  for (int i = 0; i < 50; ++i) quiet.Take(vxrtc::kMixerSourceBoth, 1024);
  const std::vector<int16_t> back(5000, 7);
  quiet.Add(kSlot, back.data(), back.size());
  mix = quiet.Take(vxrtc::kMixerSourceBoth, 1024);
  EXPECT_EQ(mix[0], 7);
  EXPECT_EQ(mix[5000 - 4800 - 1], 7);
  EXPECT_EQ(mix[5000 - 4800], 0);
}

}  // namespace
}  // namespace loopback_meeting
