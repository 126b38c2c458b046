// Relay user maps through the conductor: which remote tracks play, the
// relay map the host sees, the first-user-map event, and the maps refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_rtp_files.h"
#include "vxrtc/api/tests/conductor_session.h"

namespace vxrtc {
namespace {

using test::ConductorSession;
using test::kSessionWaitMs;
using test::WaitUntil;

int Count(const std::vector<std::string>& entries, const std::string& entry) {
    int n = 0;
    for (const std::string& e : entries) n += e == entry ? 1 : 0;
    return n;
}

TEST(ConductorUserMapsTest, OnlyMappedSlotsPlayAndTheRelayMapReachesTheHost) {
    ConductorSession session;
    ASSERT_TRUE(session.conductor.UpdateDownloadCount(3, 2));
    session.Connect();

    // Positions 1, 2 and 3 hold users; two may play; position 0 is empty.
    ASSERT_TRUE(session.Control("audio_map 0 0 7 9 11"));
    ASSERT_TRUE(WaitUntil([&] { return session.sink.text().find("audio_user_map_count = 3") != std::string::npos; }));
    const std::string rtp = session.TempPath("audio.rtps");
    ASSERT_TRUE(test::WriteAudioRtpFile(rtp, {0, 1, 2, 3}, 50));
    ASSERT_TRUE(session.Control("rtp_file 0 " + rtp));
    ASSERT_TRUE(WaitUntil([&] {
        auto frames = session.audio.speaker_frames();
        return frames[1] >= 40 && frames[2] >= 40;
    }));
    const std::map<uint32_t, size_t> frames = session.audio.speaker_frames();
    EXPECT_EQ(frames.size(), 2u) << "speakers only for positions 1 and 2";
    EXPECT_EQ(frames.count(0), 0u);
    EXPECT_EQ(frames.count(3), 0u);

    // Desktop of user 5, camera of nobody, no video of user 8.
    ASSERT_TRUE(session.Control("video_map 0 5:1 0:2 8:0"));
    ASSERT_TRUE(session.observer.WaitForPrefix("relaymap", kSessionWaitMs));
    EXPECT_EQ(session.observer.Entries("relaymap").front(), "relaymap 5:0:3 0:1:2 8:2:4");
    const std::string log = session.sink.text();
    EXPECT_NE(log.find("is_enabled = 1, ssrc = 1230000000"), std::string::npos);
    EXPECT_NE(log.find("is_enabled = 0, ssrc = 1230000001"), std::string::npos);
    EXPECT_NE(log.find("is_enabled = 0, ssrc = 1230000002"), std::string::npos);
    EXPECT_EQ(log.find("is_enabled = 1, ssrc = 1230000001"), std::string::npos);
    EXPECT_EQ(log.find("is_enabled = 1, ssrc = 1230000002"), std::string::npos);
    EXPECT_NE(log.find("has_desktop = 1, pre_in_desktop = 0"), std::string::npos);
    EXPECT_NE(log.find("remote_video_count = 1"), std::string::npos);

    // Both maps held users; a later map raises nothing new.
    ASSERT_TRUE(session.Control("audio_map 0 7"));
    ASSERT_TRUE(WaitUntil([&] { return session.sink.text().find("audio_user_map_count = 1") != std::string::npos; }));
    EXPECT_EQ(Count(session.observer.entries(), "event:18"), 1);
}

TEST(ConductorUserMapsTest, DownloadCountsAboveTheEngineLimitAreCut) {
    ConductorSession session;
    // As the meeting library passes them: up to 200 audio streams.
    ASSERT_TRUE(session.conductor.UpdateDownloadCount(3, 200));
    session.Connect();
    ASSERT_TRUE(WaitUntil([&] {
        return session.sink.text().find("video_download_count = 3, audio_download_count = 64") != std::string::npos;
    }));
    ASSERT_TRUE(session.Control("audio_map 0 7 9 11"));
    const std::string rtp = session.TempPath("audio.rtps");
    ASSERT_TRUE(test::WriteAudioRtpFile(rtp, {0, 1, 2}, 50));
    ASSERT_TRUE(session.Control("rtp_file 0 " + rtp));
    ASSERT_TRUE(WaitUntil([&] {
        auto frames = session.audio.speaker_frames();
        return frames[0] >= 40 && frames[1] >= 40 && frames[2] >= 40;
    }));
    const std::string log = session.sink.text();
    const std::string cut = "download counts 3, 200 cut to at most 64";
    ASSERT_NE(log.find(cut), std::string::npos);
    EXPECT_EQ(log.find(cut, log.find(cut) + 1), std::string::npos) << "one line";
}

TEST(ConductorUserMapsTest, MapsAndCountsTheConductorRefuses) {
    ConductorSession session;
    const unsigned int ids[] = {1, 2, 3};
    const StreamMediaType types[] = {kMediaTypeCameraVideo, kMediaTypeCameraVideo, kMediaTypeCameraVideo};
    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* log;
    };
    std::vector<unsigned int> huge(PeerConnectionConductorImp::kMaxUserMapPositions + 1, 4);
    const Case cases[] = {
        {"video map without streams", [&] { return session.conductor.OnVideoUserMapChanged(ids, types, 0, false); },
         "invalid stream_count"},
        {"oversized audio map",
         [&] { return session.conductor.OnAudioUserMapChanged(huge.data(), static_cast<unsigned>(huge.size())); },
         "audio user map of 65 positions refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        EXPECT_NE(session.sink.text().find(c.log), std::string::npos);
    }
    // A pin result reaches the host at once, on the caller's thread.
    EXPECT_TRUE(session.conductor.OnPinVideoResult(3, 1));
    EXPECT_EQ(session.observer.entries().back(), "event:25");
    session.conductor.FinalizePeerConnection();
    EXPECT_FALSE(session.conductor.OnAudioUserMapChanged(ids, 3));
    EXPECT_FALSE(session.conductor.OnPinVideoResult(3, 1));
}

}  // namespace
}  // namespace vxrtc
