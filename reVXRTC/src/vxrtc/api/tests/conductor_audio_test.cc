// Audio side of the conductor against the relay test peer: voice activity
// once a second, the background sound when RTP stops and resumes, and the
// microphone controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_rtp_files.h"
#include "vxrtc/api/tests/conductor_session.h"

namespace vxrtc {
namespace {

using test::ConductorSession;
using test::kSessionWaitMs;
using test::WaitUntil;
using Background = vx_testing::DeviceAudioFactory::Background;

std::string Text(const std::vector<Background>& calls) {
    std::string text;
    for (const Background& b : calls) {
        text += std::to_string(b.kind) + "/" + std::to_string(b.max_db) + "/" + std::to_string(b.min_db) + " ";
    }
    return text;
}

TEST(ConductorAudioTest, VoiceActivityOnceASecondListsRemoteThenLocalUser) {
    ConductorSession session;
    ASSERT_TRUE(session.conductor.UpdateClientUserId(100));
    ASSERT_TRUE(session.conductor.UpdateDownloadCount(0, 1));
    const DeviceParameter microphone{1, true, "mic", nullptr};
    ASSERT_EQ(session.ChangeDevices({microphone}), "media 1:1:20000002");
    session.Connect();
    ASSERT_TRUE(session.Control("audio_map 0 7"));
    const std::string rtp = session.TempPath("voice.rtps");
    ASSERT_TRUE(test::WriteAudioRtpFile(rtp, {0}, 3300));
    ASSERT_TRUE(session.Control("rtp_paced 0 " + rtp + " 10"));

    // The local user speaks too: a tone pumped in as the remote user talks.
    std::vector<int16_t> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 48000));
    }
    const auto speaking = [&] { return session.observer.Entries("voice 7:1").size(); };
    for (int i = 0; i < 10 * kSessionWaitMs / 100 && speaking() < 31; ++i) {
        session.audio.PumpMicrophone(tone);
        usleep(100000);
    }
    ASSERT_TRUE(session.Control("rtp_stop"));

    // Every report lists the remote user first and the local user last.
    const std::regex form("voice (7:[01] )?100:[01]");
    std::vector<int64_t> times;
    const std::vector<std::string> voice = session.observer.Entries("voice");
    const std::vector<int64_t> all_times = session.observer.voice_times_ms();
    ASSERT_EQ(voice.size(), all_times.size());
    for (size_t i = 0; i < voice.size(); ++i) {
        EXPECT_TRUE(std::regex_match(voice[i], form)) << voice[i];
        if (voice[i].rfind("voice 7:1 100:", 0) == 0) times.push_back(all_times[i]);
    }
    ASSERT_GE(times.size(), 31u) << "reports with the remote user speaking";
    const double period = static_cast<double>(times.back() - times.front()) / (times.size() - 1);
    std::cout << "voice activity: " << times.size() << " reports over " << (times.back() - times.front())
              << " ms, mean period " << period << " ms" << std::endl;
    ::testing::Test::RecordProperty("voice_period_ms", std::to_string(period));
    // Checks are posted at least 1001 ms apart; only their run times jitter.
    EXPECT_GE(period, 950.0);
}

TEST(ConductorAudioTest, BackgroundSoundFollowsTheRtpFlow) {
    ConductorSession session;
    ASSERT_TRUE(session.conductor.EnablePinkNoise(true, -30, -50));
    ASSERT_TRUE(session.conductor.EnablePoorConnectionAudioIndicator(true, -20, -40));
    ASSERT_TRUE(WaitUntil([&] { return session.audio.backgrounds().size() == 1; }));
    ASSERT_TRUE(session.conductor.UpdateDownloadCount(0, 1));
    session.Connect();

    const std::string first = session.TempPath("first.rtps");
    const std::string second = session.TempPath("second.rtps");
    ASSERT_TRUE(test::WriteAudioRtpFile(first, {0}, 3000));
    ASSERT_TRUE(test::WriteAudioRtpFile(second, {0}, 3000, 3000));
    ASSERT_TRUE(session.Control("rtp_paced 0 " + first + " 10"));
    ASSERT_TRUE(session.Control("audio_map 0 7"));
    ASSERT_TRUE(WaitUntil([&] { return session.audio.speaker_frames()[0] >= 100; }));
    ASSERT_TRUE(session.Control("rtp_stop"));
    const Json::Value stopped = session.peer->WaitForEvent("rtp_paced_done", kSessionWaitMs);
    ASSERT_FALSE(stopped.isNull());
    const double last_sent_ms = stopped["last_t"].asDouble() * 1000;

    ASSERT_TRUE(WaitUntil([&] { return session.audio.backgrounds().size() >= 2; }));
    const auto resumed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.Control("rtp_paced 0 " + second + " 10"));
    ASSERT_TRUE(WaitUntil([&] { return session.audio.backgrounds().size() >= 3; }));
    // Another second of RTP: no further change.
    ASSERT_TRUE(WaitUntil([&] { return session.audio.speaker_frames()[0] >= 300; }));
    ASSERT_TRUE(session.Control("rtp_stop"));

    const std::vector<Background> calls = session.audio.backgrounds();
    EXPECT_EQ(Text(calls), "1/-30/-50 2/-20/-40 1/-30/-50 ");
    ASSERT_GE(calls.size(), 3u);
    const double silence_ms = calls[1].time_ms - last_sent_ms;
    const int64_t resume_ms =
        calls[2].time_ms - std::chrono::duration_cast<std::chrono::milliseconds>(resumed_at.time_since_epoch()).count();
    std::cout << "poor-connection sound " << silence_ms << " ms after the last packet; pink noise again "
              << resume_ms << " ms after RTP resumed" << std::endl;
    ::testing::Test::RecordProperty("silence_ms", std::to_string(silence_ms));
    ::testing::Test::RecordProperty("resume_ms", std::to_string(resume_ms));
    EXPECT_GE(silence_ms, 4999.0);
}

TEST(ConductorAudioTest, ControlsBeforeAndAfterTheMicrophone) {
    ConductorSession session;
    // The host's device layer refuses the first background calls: the choice
    // is made again every check until accepted.
    session.audio.refuse_background = true;
    ASSERT_TRUE(session.conductor.EnablePinkNoise(true, -30, -50));
    ASSERT_TRUE(WaitUntil([&] { return session.audio.backgrounds().size() >= 3; }));
    session.audio.refuse_background = false;
    for (const Background& call : session.audio.backgrounds()) EXPECT_EQ(call.kind, 1);
    ASSERT_TRUE(session.conductor.UpdateSystemVolume(55));
    ASSERT_TRUE(WaitUntil([&] { return session.audio.last_volume == 55; }));

    // Switches given before any microphone answer false and apply later.
    EXPECT_FALSE(session.conductor.EnableDeclick(true));
    EXPECT_NE(session.sink.text().find("microphone_track_ is not ready"), std::string::npos);
    EXPECT_TRUE(session.conductor.ResetMicrophoneDsp());
    EXPECT_FALSE(session.conductor.PlayDuetto());
    const DeviceParameter microphone{1, true, "mic", nullptr};
    ASSERT_EQ(session.ChangeDevices({microphone}), "media 1:1:20000002");
    EXPECT_TRUE(session.conductor.EnableDeclick(false));
    EXPECT_TRUE(session.conductor.PlayDuetto());

    ASSERT_TRUE(session.conductor.OnFailedToWriteSpeakerRecord());
    EXPECT_TRUE(session.observer.WaitFor("error:-31", kSessionWaitMs));
    session.conductor.FinalizePeerConnection();
    EXPECT_FALSE(session.conductor.EnablePinkNoise(false, 0, 0));
    EXPECT_FALSE(session.conductor.EnableDeclick(true));
}

}  // namespace
}  // namespace vxrtc
