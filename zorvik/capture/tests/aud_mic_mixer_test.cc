#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zorvik/capture/aud_mic_mixer.h"
#include "zorvik/capture/tests/hub_test_support.h"
#include "zorvik/capture/tests/mixer_test_support.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/threader.h"

namespace zorvik {
namespace {

using testing_support::LineSink;
using testing_support::Logged;
using testing_support::QueueSource;
using testing_support::QueueSourceFactory;

constexpr unsigned F = kPcmBytesPer10Ms;

void Fill(CRingBuf* ring, unsigned bytes, int16_t value) {
  std::vector<int16_t> samples(bytes / 2, value);
  unsigned char* at = nullptr;
  ASSERT_EQ(bytes, ring->LockWrite(bytes, &at));
  ring->StoreData(reinterpret_cast<unsigned char*>(samples.data()), bytes);
  ring->UnlockWrite(bytes);
}

// Every sample of the ticket's data equals value.
bool AllSamples(const CTicket& ticket, int16_t value) {
  const int16_t* samples = reinterpret_cast<const int16_t*>(ticket.GetBuffer());
  for (unsigned i = 0; i < ticket.GetDataSize() / 2; ++i)
    if (samples[i] != value) return false;
  return true;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override {
    if (m_mixer) m_mixer->Close();
    SetLogSink(nullptr);
  }
  CAudMicMixer* Make() {
    wchar_t name[] = L"mic-a";
    IAudioCapturer* cap = CreateAudioCap(EAudSource_Mixed, name);
    if (!cap || !cap->IsMixer()) return nullptr;
    m_mixer = static_cast<CAudMicMixer*>(cap);
    return m_mixer;
  }
  int Mix() {
    m_out.SetDataSize(0);
    return m_mixer->CaptureAudio(nullptr, &m_out);
  }

  LineSink m_sink;
  QueueSourceFactory m_factory;
  CAudMicMixer* m_mixer = nullptr;
  CTicket m_out{nullptr, 4096};
};

TEST_F(MixerTest, MixedSourceIsTheMixerOverAMicrophoneAndTheVirtualDevice) {
  ASSERT_NE(nullptr, Make());
  EXPECT_EQ(L"mic-a", m_factory.Mic()->Name());
  EXPECT_EQ(L"YornAudioDevice", m_factory.Loop()->Name());
  unsigned channels = 0, rate = 0, bits = 0;
  EXPECT_TRUE(m_mixer->GetAudioParam(&channels, &rate, &bits));
  EXPECT_EQ(2u, channels);
  EXPECT_EQ(48000u, rate);
  EXPECT_EQ(16u, bits);
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer] error - m_audio_volume_adjuster is NULL"));
  EXPECT_EQ(-2.0f, m_mixer->GetVolumeLevel(0));
  EXPECT_FALSE(m_mixer->EnableAutoLoopbackVolumeDecrease(true));
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer] Error - m_audio_volume_adjuster not exist"));
  EXPECT_TRUE(m_mixer->StartAudioCapture(false));
  EXPECT_EQ(0.0f, m_mixer->GetVolumeLevel(0));
  // A preview stop leaves the capture running.
  EXPECT_TRUE(m_mixer->StopAudioPreview());
  EXPECT_EQ(0.0f, m_mixer->GetVolumeLevel(0));
  // Loopback mute goes to the loopback capturer, microphone mute to the
  // microphone's.
  EXPECT_TRUE(m_mixer->MuteAudio(EAudSource_Loopback, true));
  EXPECT_TRUE(m_factory.Loop()->Muted());
  EXPECT_FALSE(m_factory.Mic()->Muted());
  EXPECT_TRUE(m_mixer->MuteAudio(EAudSource_Microphone, true));
  EXPECT_TRUE(m_factory.Mic()->Muted());
  EXPECT_FALSE(m_mixer->MuteAudio(EAudSource_Any, true));

  // The same microphone again: nothing changes.
  QueueSource* mic = m_factory.Mic();
  wchar_t same[] = L"mic-a";
  EXPECT_TRUE(m_mixer->SwitchMic(same, nullptr));
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer::SwitchMic] Switch to same mic (name)"));
  EXPECT_EQ(mic, m_factory.Mic());
  EXPECT_EQ(2, m_factory.Made());
  EXPECT_FALSE(m_mixer->SwitchMic(nullptr, nullptr));
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer::SwitchMic] Error! null input args"));
}

TEST_F(MixerTest, WithoutTheMicrophoneAPlainCapturerServes) {
  SetAudioSourceOverride(nullptr, nullptr);
  wchar_t name[] = L"no-such-mic";
  EXPECT_EQ(nullptr, CreateAudioCap(EAudSource_Mixed, name));
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer] Error! Cannot create microphone audio capture device"));
  EXPECT_TRUE(Logged(m_sink, "[CreateAudioCap] no microphone and system-audio mixer; a plain capturer serves"));
}

TEST_F(MixerTest, BothReadyGivesTheSaturatedSumAtFrameSteps) {
  ASSERT_NE(nullptr, Make());
  ASSERT_TRUE(m_mixer->StartAudioCapture(false));
  // (loopback value, microphone value, mixed value)
  const int16_t cases[][3] = {{1000, 234, 1234}, {30000, 10000, 32767}, {-30000, -10000, -32768}, {0, -5, -5}};
  int64_t previous = 0;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    Fill(m_mixer->m_pSpkBuf.get(), F, cases[i][0]);
    Fill(m_mixer->m_pMicBuf.get(), F, cases[i][1]);
    EXPECT_EQ(1, Mix());
    ASSERT_EQ(F, m_out.GetDataSize());
    EXPECT_TRUE(AllSamples(m_out, cases[i][2])) << i;
    if (i > 0) {
      EXPECT_EQ(100000, m_out.m_llTimeStamp - previous);
    }
    previous = m_out.m_llTimeStamp;
  }
  // One ring empty and the other short of seven frames: nothing yet.
  Fill(m_mixer->m_pMicBuf.get(), 6 * F, 7);
  EXPECT_EQ(1, Mix());
  EXPECT_EQ(0u, m_out.GetDataSize());
}

TEST_F(MixerTest, StarvedRingIsDroppedForSilence) {
  ASSERT_NE(nullptr, Make());
  ASSERT_TRUE(m_mixer->StartAudioCapture(false));
  CRingBuf* spk = m_mixer->m_pSpkBuf.get();
  CRingBuf* mic = m_mixer->m_pMicBuf.get();
  // The loopback holds 1000 bytes while the microphone has seven frames.
  Fill(spk, 1000, 99);
  Fill(mic, 7 * F, 300);
  EXPECT_EQ(1, Mix());
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer] Warning - Mic/Spk unsync, Spk low! 1000 vs 13440"));
  ASSERT_EQ(F, m_out.GetDataSize());
  EXPECT_TRUE(AllSamples(m_out, 300));
  EXPECT_EQ(0u, spk->GetBufferFullness());
  EXPECT_EQ(6 * F, mic->GetBufferFullness());
  mic->Reset();
  // And the other way round.
  Fill(mic, 1000, 99);
  Fill(spk, 7 * F, -300);
  EXPECT_EQ(1, Mix());
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer] Warning - Mic/Spk unsync, Mic low! 13440 vs 1000"));
  ASSERT_EQ(F, m_out.GetDataSize());
  EXPECT_TRUE(AllSamples(m_out, -300));
  EXPECT_EQ(0u, mic->GetBufferFullness());
  EXPECT_EQ(6 * F, spk->GetBufferFullness());
}

TEST_F(MixerTest, OverloadDropsTheSameDurationFromBothRings) {
  struct Case {
    bool meeting;
    unsigned bytes;
    bool overloaded;
  };
  // The limits: a tenth of a ring in meetings, half of it otherwise.
  const Case cases[] = {{false, 600000, true}, {false, 520000, false}, {true, 106000, true}, {true, 104000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_NE(nullptr, Make());
    ASSERT_TRUE(m_mixer->StartAudioCapture(c.meeting));
    const int before = m_sink.Count("I am overloaded.");
    Fill(m_mixer->m_pSpkBuf.get(), c.bytes, 1);
    Fill(m_mixer->m_pMicBuf.get(), c.bytes, 2);
    EXPECT_EQ(c.overloaded ? 0 : 1, Mix());
    ASSERT_EQ(F, m_out.GetDataSize());
    const int64_t first = m_out.m_llTimeStamp;
    const unsigned left = c.bytes - F;
    const int64_t jump = static_cast<int64_t>(left / 4) * 10000000 / 48000;
    const int lines = m_sink.Count("I am overloaded.") - before;
    if (c.overloaded) {
      EXPECT_EQ(1, lines);
      const unsigned dropped = static_cast<unsigned>(jump * 48000 / 10000000) * 4;
      char text[128];
      snprintf(text, sizeof(text), "[CAudMicMixer] I am overloaded. %u %u, flush %u %u, pts jump: %dms", left, left,
               dropped, dropped, static_cast<int>(jump / 10000));
      EXPECT_TRUE(Logged(m_sink, text)) << text;
      EXPECT_EQ(left - dropped, m_mixer->m_pSpkBuf->GetBufferFullness());
      EXPECT_EQ(left - dropped, m_mixer->m_pMicBuf->GetBufferFullness());
      m_mixer->m_pSpkBuf->Reset();
      m_mixer->m_pMicBuf->Reset();
      Fill(m_mixer->m_pSpkBuf.get(), F, 1);
      Fill(m_mixer->m_pMicBuf.get(), F, 2);
    } else {
      EXPECT_EQ(0, lines);
    }
    EXPECT_EQ(1, Mix());
    ASSERT_EQ(F, m_out.GetDataSize());
    EXPECT_EQ(100000 + (c.overloaded ? jump : 0), m_out.m_llTimeStamp - first);
    if (c.bytes == 600000) {
      EXPECT_NEAR(3.1, jump / 1e7, 0.05);
    }
    m_mixer->Close();
    m_mixer = nullptr;
  }
}

TEST_F(MixerTest, MicrophoneSwitchMixesTheLoopbackAloneThenTopsTheNewMicrophoneUp) {
  ASSERT_NE(nullptr, Make());
  ASSERT_TRUE(m_mixer->StartAudioCapture(false));
  CRingBuf* spk = m_mixer->m_pSpkBuf.get();
  QueueSource* old = m_factory.Mic();
  old->HoldStop();
  Fill(spk, 2 * F, 100);
  Fill(m_mixer->m_pMicBuf.get(), 2 * F, 5);
  bool switched = false;
  wchar_t name[] = L"mic-b";
  std::thread control([&] { switched = m_mixer->SwitchMic(name, nullptr); });
  const uint64_t until = MonotonicMs() + 10000;
  while (!old->Stopping() && MonotonicMs() < until) SleepEX(1);
  ASSERT_TRUE(old->Stopping());
  // Mid-switch: the microphone's bytes are not used.
  EXPECT_EQ(1, Mix());
  ASSERT_EQ(F, m_out.GetDataSize());
  EXPECT_TRUE(AllSamples(m_out, 100));
  old->ReleaseStop();
  control.join();
  ASSERT_TRUE(switched);
  QueueSource* fresh = m_factory.Mic();
  ASSERT_EQ(3, m_factory.Made());
  EXPECT_EQ(L"mic-b", fresh->Name());
  EXPECT_EQ(0u, m_mixer->m_pMicBuf->GetBufferFullness());
  // Still switching: the loopback goes on alone.
  EXPECT_EQ(1, Mix());
  ASSERT_EQ(F, m_out.GetDataSize());
  EXPECT_TRUE(AllSamples(m_out, 100));
  Fill(spk, 5 * F, 200);
  std::vector<int16_t> block(F / 2, 7);
  fresh->Push(reinterpret_cast<uint8_t*>(block.data()), F);
  const uint64_t deadline = MonotonicMs() + 10000;
  // The made-up silence lands before the block itself: wait for both.
  while (m_mixer->m_pMicBuf->GetBufferFullness() < 5 * F && MonotonicMs() < deadline) SleepEX(1);
  EXPECT_EQ(5 * F, m_mixer->m_pMicBuf->GetBufferFullness());
  EXPECT_TRUE(Logged(m_sink, "[CAudMicMixer::ToCaptureMic] SpkBuf: 9600, uExpectedMicBuf: 9600, uDataSize: 1920, "
                             "need to make up: 7680"));
  // Four frames of silence, then the new microphone's block.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(1, Mix());
    ASSERT_EQ(F, m_out.GetDataSize());
    EXPECT_TRUE(AllSamples(m_out, i < 4 ? 200 : 207)) << i;
  }
}

}  // namespace
}  // namespace zorvik
