// File recording through the conductor: the local webcam's frames and the
// mixer's audio reach the speaker-record set, and a failed write reaches the
// host as error -31.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_session.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/tests/speaker_recorder_test_doubles.h"

namespace vxrtc {
namespace {

using test::ConductorSession;
using test::kSessionWaitMs;

const std::vector<uint8_t> kAdtsFrame = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC, 0x21};

size_t CountType(const std::vector<SpeakerRecordEntry>& index, uint32_t type) {
    size_t n = 0;
    for (const SpeakerRecordEntry& entry : index) n += entry.header.type == type ? 1 : 0;
    return n;
}

// Re-initialises the session's conductor with a recording folder and an
// audio factory that hands out a mixer recorder the test drives.
class RecordingConductor {
public:
    RecordingConductor() {
        folder = session.TempPath("set") + "/";
        EXPECT_EQ(0, mkdir(folder.c_str(), 0700));
        session.conductor.FinalizePeerConnection();
        EXPECT_TRUE(session.conductor.InitializePeerConnection(&session.observer, &session.video, &audio, nullptr,
                                                               folder.c_str(), nullptr, nullptr, nullptr, 0));
    }

    // Feeds the mixer every 10 ms until `done` holds for the index.
    bool RecordUntil(const std::function<bool(const std::vector<SpeakerRecordEntry>&)>& done) {
        for (int i = 0; i < kSessionWaitMs / 10; ++i) {
            audio.mixer.Deliver(kAdtsFrame);
            if (done(test::ReadIndex(folder))) return true;
            usleep(10000);
        }
        return false;
    }

    test::MixerAudioFactory audio;  // outlives the session's conductor
    ConductorSession session;
    std::string folder;
};

TEST(ConductorSpeakerRecordTest, WebcamAndMixedAudioReachTheSet) {
    PeerConnectionConductorImp idle;
    EXPECT_FALSE(idle.EnableFileRecording(true));

    RecordingConductor rc;
    ConductorSession& session = rc.session;
    ASSERT_TRUE(session.conductor.UpdateClientUserId(42));
    // Local tracks start streaming when the connection comes up.
    ASSERT_EQ(session.ChangeDevices({DeviceParameter{2, true, "cam", nullptr}}), "media 2:1:20000000");
    session.Connect();
    ASSERT_TRUE(session.conductor.EnableFileRecording(true));
    ASSERT_TRUE(rc.RecordUntil([](const std::vector<SpeakerRecordEntry>& index) {
        return CountType(index, kVideoData) >= 10 && CountType(index, kAudioData) >= 5;
    }));
    ASSERT_TRUE(session.conductor.EnableFileRecording(false));
    ASSERT_TRUE(rc.RecordUntil([](const std::vector<SpeakerRecordEntry>& index) {
        return !index.empty() && index.back().header.type == kStopRecording;
    }));
    session.conductor.FinalizePeerConnection();

    const std::vector<SpeakerRecordEntry> index = test::ReadIndex(rc.folder);
    EXPECT_EQ(kStartRecording, index.front().header.type);
    EXPECT_EQ((std::vector<uint32_t>{kMediaTypeCameraVideo}), test::Channels(index));
    const std::string log = session.sink.text();
    EXPECT_NE(log.find("new recording info: ssrc = 20000000, user_id = 42, type = 2"), std::string::npos);
    EXPECT_NE(log.find("EnableFileRecording is processing"), std::string::npos);
    EXPECT_NE(log.find("after speaker_recorder_.Finalize"), std::string::npos);

    SpeakerRecordDescReader desc;
    ASSERT_TRUE(desc.Initialize(rc.folder + "SpeakeRecord.desc"));
    SpeakerRecordSession recorded;
    ASSERT_TRUE(desc.GetSpeakerRecordSession(0, &recorded));
    EXPECT_EQ(CountType(index, kVideoData), recorded.session_video_frame_count);
    EXPECT_EQ(CountType(index, kAudioData), recorded.session_audio_frame_count);
}

TEST(ConductorSpeakerRecordTest, FailedWriteReachesTheHostOnce) {
    RecordingConductor rc;
    ASSERT_EQ(0, symlink("/dev/full", (rc.folder + "SpeakeRecord.aac").c_str()));
    ASSERT_TRUE(rc.session.conductor.EnableFileRecording(true));
    ASSERT_TRUE(rc.RecordUntil([](const std::vector<SpeakerRecordEntry>& index) {
        return !index.empty() && index.back().header.type == kStopRecording;
    }));
    ASSERT_TRUE(rc.session.observer.WaitFor("error:-31", kSessionWaitMs));
    rc.session.conductor.FinalizePeerConnection();
    int errors = 0;
    for (const std::string& entry : rc.session.observer.entries()) errors += entry == "error:-31" ? 1 : 0;
    EXPECT_EQ(1, errors);
    EXPECT_NE(rc.session.sink.text().find("OnFailedToWriteSpeakerRecord is processing"), std::string::npos);
    EXPECT_EQ((std::vector<uint32_t>{kStartRecording, kStopRecording}), test::Types(test::ReadIndex(rc.folder)));
}

}  // namespace
}  // namespace vxrtc
