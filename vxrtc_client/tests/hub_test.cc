/*
 * Drives a hub from the test's own thread and checks the frames, log lines and library calls that
 * result. Mixed frames go into the render queue; each microphone frame takes one from it as the
 * reference, or silence if there is none, is processed against it and lands in the capture queue,
 * while the reference moves on to the playout queue for the renderer. The pass-through double
 * hands sound back unchanged and writes down each call behind the number of the instance it
 * reached. The log sink counts matching lines. Both outlive a single hub, so tests clear them or
 * compare with values taken beforehand.
 */
#include "vxrtc_client/audio/audio_processing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/tone_phase.h"
#include "vxrtc_client/audio/echo_dump.h"
#include "vxrtc_client/tests/hub_test_support.h"
#include "vxrtc_client/tests/line_sink.h"
#include "vxrtc_client/tests/opus_test_support.h"

namespace vxrtc_client {
namespace {

using testing::FakeSpeaker;
using vxrtc_client_testing::AurivoxDouble;

// A frame with the same byte throughout, so the fill value tells which frame came out of a queue.
std::vector<uint8_t> Frame(uint8_t fill, size_t size = kFrameBytes) { return std::vector<uint8_t>(size, fill); }

class HubTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, where the counts of a double that is
  // not loaded would mean nothing.
  void SetUp() override { ASSERT_TRUE(m_double.loaded()) << "the pass-through Aurivox.so is not beside the test"; }

  // Declared first, so the address is changed before the other members are built and restored
  // after they are destroyed.
  testing::NoSoundServer m_noServer;
  AurivoxDouble m_double;
  testing::LineSink m_log;
};

TEST_F(HubTest, ConfiguresTheMainInstanceAtConstruction) {
  EchoDump dump;
  m_double.Clear();
  // The count of made instances runs on through the process and survives Clear, so the next
  // instance is number before + 1.
  const int before = m_double.counts().made;
  AudioProcessing hub(&dump);
  ASSERT_TRUE(hub.has_instance());
  const std::string id = std::to_string(before + 1) + " ";
  // The whole text is compared, so the order of the calls matters and an extra call fails too. For
  // instance number 4 it begins with "4 log_sink". The echo_dump line is expected only if the dump
  // holds a buffer.
  const std::string expected = id + "log_sink\n" + id + "format 16 2 48000\n" +
                               (dump.buffer_count() ? id + "echo_dump\n" : std::string()) + id + "listener\n" + id +
                               "param 3 1\n" + id + "param 2 Apple Mac\n" + id + "param 1 3.0\n";
  EXPECT_EQ(expected, m_double.Calls());
}

// The recorder's hand-over: a frame's sound was taken when the microphone
// took it, less the processing's delay; its reference's sound arrived as
// the frame appended last did, less what stood queued behind it.
TEST_F(HubTest, TheRecorderLearnsWhenASoundWasTakenAndWhenItsReferenceArrived) {
  // Asks the hub from inside the callback, while the times still belong to the frame being handed
  // over. The object is declared before the hub, which keeps its address, and so outlives it.
  struct Times : IAudioEncodeRequest {
    AudioProcessing* hub = nullptr;
    std::vector<std::pair<int64_t, int64_t>> seen;
    void OnEncodeRequest(uint8_t*, uint8_t*, size_t&) override {
      seen.emplace_back(hub->CaptureTimeUs(), hub->ReferenceArrivalUs());
    }
  } times;
  EchoDump dump;
  AudioProcessing hub(&dump);
  ASSERT_TRUE(hub.has_instance());
  times.hub = &hub;
  hub.AddEncodeRequest(&times);
  hub.EnableAudioEncode(true);
  constexpr int64_t kArrived = 5000000, kTaken = 7000000;
  // The arrivals are 5000000, 5010000 and 5020000. The first capture takes the first frame and
  // leaves two queued: 5020000 less 2 * 10000 gives 5000000. The second leaves one: 5020000 less
  // 10000 gives 5010000.
  for (int64_t i = 0; i < 3; ++i) hub.appendProcessedRenderFrame(Frame(5), kArrived + i * 10000);
  std::vector<uint8_t> pcm = Frame(9);
  hub.processCaptureFrame(pcm.data(), pcm.size(), 0, kTaken);
  hub.processCaptureFrame(pcm.data(), pcm.size(), 0, kTaken + 10000);
  // Without an arrival time, this frame becomes the last one appended. The third capture still
  // takes the frame that arrived at 5020000, but counting back from the last no longer works, so
  // -1 is expected.
  hub.appendProcessedRenderFrame(Frame(5));
  hub.processCaptureFrame(pcm.data(), pcm.size(), 0, kTaken + 20000);
  hub.processCaptureFrame(pcm.data(), pcm.size(), 0, kTaken + 30000);
  hub.RemoveEncodeRequest(&times);
  // Taken from the hub's own constant, so a different processing delay does not break the
  // expectation.
  const int64_t processed = kTaken - AudioProcessing::kProcessingDelayUs;
  const std::vector<std::pair<int64_t, int64_t>> expected = {
      {processed, kArrived}, {processed + 10000, kArrived + 10000},
      // Behind a mix of no known arrival none is known; then no reference.
      {processed + 20000, -1}, {processed + 30000, -1}};
  EXPECT_EQ(expected, times.seen);
}

TEST_F(HubTest, QueueCases) {
  struct Case {
    const char* name;
    std::function<void(AudioProcessing&, testing::LineSink&, AurivoxDouble&)> check;
  };
  const Case cases[] = {
      {"a 1000-byte frame logs its size and is processed with it",
       [](AudioProcessing& hub, testing::LineSink& log, AurivoxDouble& d) {
         // A short frame is logged but still accepted. It keeps its own length on the way, so the
         // capture queue, which is counted in bytes, holds 1000 and not 1920.
         std::vector<uint8_t> pcm = Frame(3, 1000);
         EXPECT_TRUE(hub.processCaptureFrame(pcm.data(), pcm.size(), 0));
         EXPECT_EQ(1, log.Count("AudioProcessing capture pcm buffer wrong size=1000 expected size=1920"));
         EXPECT_EQ(1000, d.counts().lastLength);
         EXPECT_EQ(1000u, hub.capture_queue_bytes());
       }},
      {"a frame above 1920 bytes is refused with its size",
       [](AudioProcessing& hub, testing::LineSink& log, AurivoxDouble& d) {
         // The double is not cleared between the cases, so the refusal is judged by this count
         // staying as it was.
         const long processed = d.counts().processed;
         std::vector<uint8_t> pcm = Frame(3, 1921);
         EXPECT_FALSE(hub.processCaptureFrame(pcm.data(), pcm.size(), 0));
         EXPECT_EQ(1, log.Count("wrong size=1921 expected size=1920"));
         EXPECT_EQ(processed, d.counts().processed);
         EXPECT_EQ(0u, hub.capture_queue_bytes());
         EXPECT_EQ(0u, hub.playout_queue_frames());
       }},
      {"without speakers the frame is processed against silence",
       [](AudioProcessing& hub, testing::LineSink&, AurivoxDouble& d) {
         std::vector<uint8_t> pcm = Frame(9);
         hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
         EXPECT_EQ(1, d.counts().lastRenderSilent);
         // The double passes sound through, so the microphone's bytes come back as they went in.
         // One frame in gives one frame out, and the second call finds the queue empty.
         std::vector<uint8_t> out(kFrameBytes);
         ASSERT_TRUE(hub.getProcessedCapturedFrame(out.data(), out.size()));
         EXPECT_EQ(pcm, out);
         EXPECT_FALSE(hub.getProcessedCapturedFrame(out.data(), out.size()));
         // The silence used as reference was queued for playout as well, so the renderer gets a
         // real frame of zeros and not a refusal.
         size_t size = kFrameBytes;
         ASSERT_TRUE(hub.getRenderFrame(out.data(), size));
         EXPECT_EQ(Frame(0), out);
       }},
      {"a mixed frame is the reference, then the playout",
       [](AudioProcessing& hub, testing::LineSink&, AurivoxDouble& d) {
         hub.appendProcessedRenderFrame(Frame(5));
         std::vector<uint8_t> pcm = Frame(9);
         hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
         EXPECT_EQ(0, d.counts().lastRenderSilent);
         // The capture call took the frame out of the render queue; the same bytes must then turn
         // up in the playout.
         EXPECT_EQ(0u, hub.render_queue_frames());
         std::vector<uint8_t> out(kFrameBytes);
         size_t size = kFrameBytes;
         ASSERT_TRUE(hub.getRenderFrame(out.data(), size));
         EXPECT_EQ(Frame(5), out);
       }},
      {"the eleventh playout frame logs 110 ms and the oldest goes",
       [](AudioProcessing& hub, testing::LineSink& log, AurivoxDouble&) {
         std::vector<uint8_t> pcm = Frame(1);
         // Each microphone frame adds one frame of silence to the playout. The eleventh makes 11 *
         // 10 ms = 110 ms, which is logged once, and the queue is cut back to ten.
         for (int i = 0; i < 11; ++i) hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
         EXPECT_EQ(1, log.Count("bool AudioProcessing::processCaptureFrame(unsigned char *, size_t, int) render buffer "
                                "latency is too long = 110 (ms)"));
         EXPECT_EQ(10u, hub.playout_queue_frames());
       }},
      {"the playout starts from the render queue at 8 frames, oldest first",
       [](AudioProcessing& hub, testing::LineSink&, AurivoxDouble&) {
         std::vector<uint8_t> out(kFrameBytes);
         size_t size = kFrameBytes;
         // With nothing in the playout queue the renderer is refused while 7 frames stand in the
         // render queue. The eighth lets it start: frame 1 comes out and 7 remain.
         for (uint8_t i = 1; i <= 7; ++i) hub.appendProcessedRenderFrame(Frame(i));
         EXPECT_FALSE(hub.getRenderFrame(out.data(), size));
         hub.appendProcessedRenderFrame(Frame(8));
         ASSERT_TRUE(hub.getRenderFrame(out.data(), size));
         EXPECT_EQ(Frame(1), out);
         EXPECT_EQ(kFrameBytes, size);
         EXPECT_EQ(7u, hub.render_queue_frames());
       }},
      {"the eleventh render frame logs 110 ms and the oldest goes",
       [](AudioProcessing& hub, testing::LineSink& log, AurivoxDouble&) {
         for (uint8_t i = 1; i <= 11; ++i) hub.appendProcessedRenderFrame(Frame(i));
         EXPECT_EQ(1, log.Count("precess render buffer latency is too long = 110 (ms)"));
         EXPECT_EQ(10u, hub.render_queue_frames());
         std::vector<uint8_t> out(kFrameBytes);
         size_t size = kFrameBytes;
         ASSERT_TRUE(hub.getProcessedRenderFrame(out.data(), size));
         // Frame 1 was dropped when the eleventh came in, so the oldest one left is 2.
         EXPECT_EQ(Frame(2), out);
       }},
      {"a speaker registers once and only a registered one leaves",
       [](AudioProcessing& hub, testing::LineSink& log, AurivoxDouble&) {
         // Both speakers die with this lambda, before the hub does, so the registered one has to
         // be removed again by then. The other is never added and only provokes the log line.
         FakeSpeaker speaker(FakeSpeaker::kEmpty, 0), other(FakeSpeaker::kEmpty, 0);
         hub.AddRequest(&speaker);
         hub.AddRequest(&speaker);
         EXPECT_EQ(1, log.Count("void AudioProcessing::AddRequest(IAudioSpeakerRequest *) duplicated request"));
         EXPECT_EQ(1u, hub.speaker_count());
         hub.RemoveRequest(&other);
         EXPECT_EQ(1, log.Count("void AudioProcessing::RemoveRequest(IAudioSpeakerRequest *) can't find request"));
         hub.RemoveRequest(&speaker);
         EXPECT_EQ(0u, hub.speaker_count());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so an expected count of 1 means once in this case. An ASSERT that
    // fails inside a check leaves only its lambda, and the remaining cases still run.
    m_log.Clear();
    AudioProcessing hub(nullptr);
    ASSERT_TRUE(hub.has_instance());
    c.check(hub, m_log, m_double);
  }
}

TEST_F(HubTest, BacklogStandingInTheRenderOrPlayoutQueueDrainsBackToTarget) {
  // A burst of mixed frames, or of microphone frames before the renderer
  // takes any, then one frame each way per 10 ms for 3 s.
  struct Case {
    const char* what;
    int renderBurst, captureBurst;
  };
  const size_t most = AudioProcessing::kTargetQueuedFrames + 1;
  // The burst of 9 and the cycle's own frame make 10, one short of the eleventh at which the fixed
  // limit cuts the queue. The queue can therefore shrink only by the backlog drop that is being
  // tested.
  for (const Case& c : {Case{"render", 9, 0}, Case{"playout", 0, 9}}) {
    SCOPED_TRACE(c.what);
    m_log.Clear();
    AudioProcessing hub(nullptr);
    std::vector<uint8_t> pcm = Frame(1), out(kFrameBytes);
    for (int i = 0; i < c.renderBurst; ++i) hub.appendProcessedRenderFrame(Frame(2));
    for (int i = 0; i < c.captureBurst; ++i) hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
    for (int cycle = 0; cycle < 300; ++cycle) {
      hub.appendProcessedRenderFrame(Frame(3));
      hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
      size_t size = kFrameBytes;
      // A frame is demanded in each cycle, so draining the backlog must not leave the renderer
      // empty-handed.
      ASSERT_TRUE(hub.getRenderFrame(out.data(), size)) << cycle;
      // The drop works by windows, so the queues are judged only after two of them have passed.
      if (cycle >= 2 * static_cast<int>(AudioProcessing::kBacklogWindowTakes)) {
        EXPECT_LE(hub.render_queue_frames(), most) << cycle;
        EXPECT_LE(hub.playout_queue_frames(), most) << cycle;
      }
    }
    // A burst of 9 that ends at no more than most frames must have lost at least 9 - most of them.
    EXPECT_GE(hub.render_backlog_dropped() + hub.playout_backlog_dropped(), 9u - most);
    // Drops in the first windows only: one line.
    EXPECT_EQ(1, m_log.Count("standing backlog"));
  }
}

TEST_F(HubTest, WhatTheRenderOrPlayoutQueueDropsOrRunsOutOfLeavesASteadyToneWithoutAPhaseJump) {
  // 440 Hz mixed frames: a burst of 9 in the render queue, or 9 that served
  // as reference before the renderer takes any (the standing backlog drops
  // them); or, at cycle 100, a render thread 20 ms late, or a renderer that
  // asks twice in one cycle. Then one frame each way per 10 ms; what the
  // renderer plays over 3 s is judged.
  struct Case {
    const char* what;
    int renderBurst, playoutBurst;
    bool renderLate, renderTwice;
  };
  const Case cases[] = {{"render backlog", 9, 0, false, false},
                        {"playout backlog", 0, 9, false, false},
                        {"the render thread 20 ms late", 2, 0, true, false},
                        {"the renderer a frame ahead", 0, 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioProcessing hub(nullptr);
    int offset = 0;
    // The offset runs on from frame to frame, so the appended frames form one unbroken tone. A
    // frame holds 4.4 periods of 440 Hz; cutting one out bluntly would shift the phase by 0.4 of a
    // period, about 2.5 rad, and show as a jump.
    auto tone = [&] {
      const std::vector<int16_t> pcm = testing::StereoTone(480, 440, 0.25, offset);
      offset += 480;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
      return std::vector<uint8_t>(bytes, bytes + kFrameBytes);
    };
    std::vector<uint8_t> mic = Frame(0), out(kFrameBytes);
    std::vector<int16_t> played;
    // A failing ASSERT returns from this lambda only, so the cycle loop asks for fatal failures
    // itself. Both channels are kept interleaved, 960 samples a frame.
    auto render = [&] {
      size_t size = kFrameBytes;
      ASSERT_TRUE(hub.getRenderFrame(out.data(), size));
      const int16_t* pcm = reinterpret_cast<const int16_t*>(out.data());
      played.insert(played.end(), pcm, pcm + kFrameBytes / 2);
    };
    for (int i = 0; i < c.renderBurst; ++i) hub.appendProcessedRenderFrame(tone());
    // Each tone frame is used as a reference at once, which moves it into the playout queue, where
    // the burst piles up because nothing is rendered yet.
    for (int i = 0; i < c.playoutBurst; ++i) {
      hub.appendProcessedRenderFrame(tone());
      hub.processCaptureFrame(mic.data(), mic.size(), 0);
    }
    int owed = 0;
    for (int cycle = 0; cycle < 300; ++cycle) {
      if (c.renderLate && (cycle == 100 || cycle == 101)) {
        ++owed;
      } else {
        // Appends the current frame and those owed. In a normal cycle owed is 0 and the loop runs
        // once. After cycles 100 and 101 were skipped it is 2, so cycle 102 appends three frames,
        // and no part of the tone is lost by the test itself.
        for (; owed >= 0; --owed) hub.appendProcessedRenderFrame(tone());
        owed = 0;
      }
      hub.processCaptureFrame(mic.data(), mic.size(), 0);
      render();
      // The cycle's one new frame has already been played, yet the second request must also be
      // answered, and without a jump.
      if (c.renderTwice && cycle == 100) render();
      if (::testing::Test::HasFatalFailure()) return;
    }
    const vx_testing::PhaseJumps jumps = vx_testing::ToneJumps(played, 2, 440);
    EXPECT_EQ(0, jumps.count) << "largest " << jumps.largest << " rad";
  }
}

TEST_F(HubTest, LoopbackMixingTwiceMakesOneSecondInstanceAndOffKeepsIt) {
  EchoDump dump;
  const int before = m_double.counts().made;
  AudioProcessing hub(&dump);
  // Drops the calls made while the hub was constructed, so the text searched below comes from
  // switching the loopback on.
  m_double.Clear();
  hub.EnableLoopbackMixing(true);
  hub.EnableLoopbackMixing(true);
  EXPECT_TRUE(hub.IsEnableLoopBack());
  // One instance from the constructor and one from the first call; the second call must find the
  // loopback on and add none.
  EXPECT_EQ(before + 2, m_double.counts().made);
  const std::string id = std::to_string(before + 2) + " ";
  const std::string calls = m_double.Calls();
  // Only the presence of these lines is checked, not their order. The line end is part of the
  // search, so a longer value that starts the same does not match.
  for (const std::string& line : {id + "format 16 2 48000", id + "param 3 2", id + "param 2 Apple Mac Loopback",
                                  id + "input_volume 0", id + "output_mute 0"})
    EXPECT_NE(std::string::npos, calls.find(line + "\n")) << line << "\n" << calls;
  if (dump.has_encoder()) {
    EXPECT_EQ(2u, dump.buffer_count());
    EXPECT_NE(std::string::npos, calls.find(id + "echo_dump\n"));
  }
  // No sound server here: the capturer does not start and the computer's
  // sound is silence.
  EXPECT_EQ(nullptr, hub.loopback_capturer());
  EXPECT_EQ(1, m_log.Count("loopback capture did not start"));

  // The loopback instance's output (silence) is mixed into the microphone.
  std::vector<uint8_t> pcm(kFrameBytes);
  int16_t* samples = reinterpret_cast<int16_t*>(pcm.data());
  // A ramp over nearly the whole 16-bit range: i = 0 gives -32000 and the last, i = 959, gives
  // 64253 - 32000 = 32253.
  for (size_t i = 0; i < kFrameBytes / 2; ++i) samples[i] = static_cast<int16_t>(i * 67 - 32000);
  hub.processCaptureFrame(pcm.data(), pcm.size(), 0);
  std::vector<uint8_t> out(kFrameBytes);
  ASSERT_TRUE(hub.getProcessedCapturedFrame(out.data(), out.size()));
  const int16_t* mixed = reinterpret_cast<const int16_t*>(out.data());
  // Compared with the mixing function's result for a silent partner, not with the bare sample, so
  // the test follows whatever that function does to a sample mixed with 0.
  for (size_t i = 0; i < kFrameBytes / 2; ++i) ASSERT_EQ(MixSamples(samples[i], 0), mixed[i]) << i;

  hub.EnableLoopbackMixing(false);
  EXPECT_FALSE(hub.IsEnableLoopBack());
  EXPECT_NE(nullptr, hub.loopback_instance());
  if (dump.has_encoder()) {
    // Switching off gives back the loopback's dump buffer although its instance stays, so only the
    // main instance's buffer is left.
    EXPECT_EQ(1u, dump.buffer_count());
  }
  hub.EnableLoopbackMixing(true);
  // The kept instance is used again: the count of made instances does not move.
  EXPECT_EQ(before + 2, m_double.counts().made);
}

class EventSink : public vxrtc::AudioCapturerSink {
 public:
  bool OnEncodedData(vxrtc::EncodedAudioFrame*) override { return true; }
  bool OnVoiceDump(const uint8_t*, uint32_t) override { return true; }
  // Relies on data1 pointing at an int, and copies the value during the call so that no pointer
  // into the caller is kept.
  void OnEvent(vxrtc::AudioCapturerEventId id, void* data1, void* data2) override {
    ids.push_back(id);
    delays.push_back(*static_cast<int*>(data1));
    EXPECT_EQ(nullptr, data2);
  }
  std::vector<int> ids, delays;
};

TEST_F(HubTest, ControlsReachTheInstanceAndDelayChangesTheSink) {
  AudioProcessing hub(nullptr);
  m_double.Clear();
  // Read after the hub was built, the count of made instances equals the number of the hub's
  // instance.
  const std::string id = std::to_string(m_double.counts().made) + " ";
  hub.DelayChanged(120);  // no sink yet: nothing happens
  EventSink sink;
  hub.setAudioCapturerSink(&sink);
  // The lowest 16-bit value must arrive unchanged. One recorded event also shows that the delay of
  // 120, sent before there was a sink, was not saved up for later.
  hub.DelayChanged(-32768);
  EXPECT_EQ(std::vector<int>{3}, sink.ids);
  EXPECT_EQ(std::vector<int>{-32768}, sink.delays);

  char name[] = "mic.source";
  hub.setAudioInputDevice(name);
  hub.EnableDeclick(true);
  hub.detectDuetto();
  hub.RequestVoiceDump();
  // Starts at -1, so the 0 below proves that the hub wrote the size although it has no dump to
  // encode.
  int size = -1;
  EXPECT_EQ(nullptr, hub.EncodeVoiceDump(size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(id + "param 4 mic.source\n" + id + "param 27 1\n" + id + "detect_duetto\n" + id + "get_echo_dump\n",
            m_double.Calls());
  EXPECT_EQ(1, m_log.Count("void AudioProcessing::setAudioInputDevice(char *), unique_name : mic.source"));
}

TEST_F(HubTest, WithoutSoundServerVolumesFallBack) {
  AudioProcessing hub(nullptr);
  m_double.Clear();
  EXPECT_EQ(1.0f, hub.getInputVolume());
  // Starts as true, so false afterwards shows that the hub set it even without a server to ask.
  bool muted = true;
  EXPECT_EQ(0.0f, hub.getOutputVolume(muted));
  EXPECT_FALSE(muted);
  hub.addSpeakerListener(3);
  const std::string id = std::to_string(m_double.counts().made) + " ";
  EXPECT_EQ(id + "output_volume 0\n" + id + "output_mute 0\n", m_double.Calls());
  EXPECT_GE(m_log.Count("no sound server"), 1);
}

TEST_F(HubTest, DestructionDeletesTheInstancesAndClosesTheLibrary) {
  // A difference is checked, not a fixed number: the main and the loopback instance add two, and
  // the end of the block must take both away.
  const int live = m_double.counts().live;
  {
    AudioProcessing hub(nullptr);
    hub.EnableLoopbackMixing(true);
    EXPECT_EQ(live + 2, m_double.counts().live);
  }
  EXPECT_EQ(live, m_double.counts().live);
}

}  // namespace
}  // namespace vxrtc_client
