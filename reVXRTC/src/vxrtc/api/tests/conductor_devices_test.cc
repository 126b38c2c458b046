// Local devices through the conductor: the status rows, the tracks' RTP at
// the relay, the refused devices, and what switching off keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "vxrtc/api/tests/conductor_session.h"
#include "vxrtc/media/video/VideoLocalTrack.h"

namespace vxrtc {
namespace {

using test::ConductorSession;
using test::kSessionWaitMs;
using Type = VideoFactory::VideoCapturerType;

DeviceParameter Row(int32_t type, bool enable, const char* name = "dev") {
    return DeviceParameter{type, enable, name, nullptr};
}

// 100 ms of a 440 Hz tone, loud enough to count as speech.
std::vector<int16_t> Tone() {
    std::vector<int16_t> pcm(4800);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / 48000));
    return pcm;
}

// Restores the processor answer the other tests expect.
class NativeIntel {
public:
    explicit NativeIntel(bool value) { VideoLocalTrack::SetNativeIntelProcessor(value); }
    ~NativeIntel() { VideoLocalTrack::SetNativeIntelProcessor(false); }
};

TEST(ConductorDevicesTest, ThreeDevicesReportTheirRowsAndReachTheRelay) {
    ConductorSession session;
    EXPECT_EQ(session.ChangeDevices({Row(1, true), Row(2, true), Row(3, true)}),
              "media 1:1:20000002 2:1:20000000 3:1:20000001");
    session.Connect({"--frame-report", "rtp"});

    // Padding packets carry other SSRCs; the bound only ends a failing run.
    const std::set<uint32_t> local = {20000000, 20000001, 20000002};
    std::set<uint32_t> ssrcs;
    for (int i = 0; i < 20000 && ssrcs.size() < local.size(); ++i) {
        if (i % 10 == 0) session.audio.PumpMicrophone(Tone());
        const Json::Value rtp = session.peer->WaitForEvent("rtp", kSessionWaitMs);
        ASSERT_FALSE(rtp.isNull()) << "seen " << ssrcs.size();
        if (local.count(rtp["ssrc"].asUInt()) != 0) ssrcs.insert(rtp["ssrc"].asUInt());
    }
    EXPECT_EQ(ssrcs, local);

    // Switching the desktop off stops its capture before the rows arrive;
    // switching it off again raises nothing.
    EXPECT_EQ(session.ChangeDevices({Row(3, false)}), "media 3:0:20000001");
    EXPECT_EQ(session.ChangeDevices({Row(3, false)}), "media 3:0:20000001");
    const std::vector<std::string> entries = session.observer.entries();
    int stopped = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != "event:23") continue;
        ++stopped;
        ASSERT_LT(i + 1, entries.size());
        EXPECT_EQ(entries[i + 1], "media 3:0:20000001");
    }
    EXPECT_EQ(stopped, 1);
}

TEST(ConductorDevicesTest, RefusedDevicesAndUnknownTypes) {
    struct Case {
        const char* what;
        std::vector<DeviceParameter> rows;
        bool refuse_microphone;
        int refuse_video_type;  // -1: none
        bool with_video_factory;
        const char* report;
        const char* error;  // observer entry, or null
        const char* log;
    };
    const Case cases[] = {
        {"unknown type", {Row(4, true), Row(2, true)}, false, -1, true, "media 2:1:20000000", nullptr,
         "unsupported device type = 4"},
        {"webcam without capturer", {Row(2, true)}, false, Type::kCamera, true, "media 2:0:20000000", "error:-2",
         "failed in track->Initailize"},
        {"desktop without capturer", {Row(3, true)}, false, Type::kDesktop, true, "media 3:0:20000001", "error:-3",
         "failed in track->Initailize"},
        {"remote-video source without capturer", {Row(5, true)}, false, Type::kRemoteVideoSource, true,
         "media 5:0:20000010", "error:-6", "failed in track->Initailize"},
        {"microphone without capturer", {Row(1, true)}, true, -1, true, "media 1:0:20000002", "error:-4",
         "failed in track->SelectCapturer"},
        {"no video factory", {Row(2, true), Row(1, true)}, false, -1, false, "media 2:0:20000000 1:1:20000002",
         nullptr, " no video_factory_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CapturingSink sink;
        test::RecordingObserver observer;
        vx_testing::DeviceVideoFactory video;
        vx_testing::DeviceAudioFactory audio;
        audio.refuse_capturer = c.refuse_microphone;
        if (c.refuse_video_type >= 0) video.Refuse(static_cast<Type>(c.refuse_video_type));
        PeerConnectionConductorImp conductor;
        ASSERT_TRUE(conductor.InitializePeerConnection(&observer, c.with_video_factory ? &video : nullptr, &audio,
                                                       nullptr, "", nullptr, nullptr, nullptr, 0));
        ASSERT_TRUE(conductor.ChangeDeviceState(c.rows.data(), static_cast<uint32_t>(c.rows.size())));
        ASSERT_TRUE(observer.WaitForPrefix("media", kSessionWaitMs));
        const std::vector<std::string> entries = observer.entries();
        EXPECT_EQ(observer.Entries("media").front(), c.report);
        if (c.error != nullptr) {
            EXPECT_EQ(entries.front(), c.error);
        } else {
            EXPECT_EQ(observer.Entries("error").size(), 0u);
        }
        EXPECT_NE(sink.text().find(c.log), std::string::npos);
        conductor.FinalizePeerConnection();
    }
}

TEST(ConductorDevicesTest, SwitchingTheWebcamOffReleasesItUnlessNativeIntel) {
    for (bool intel : {false, true}) {
        SCOPED_TRACE(intel ? "native Intel" : "other processor");
        NativeIntel processor(intel);
        ConductorSession session;
        EXPECT_EQ(session.ChangeDevices({Row(2, true, "cam-a")}), "media 2:1:20000000");
        EXPECT_EQ(session.ChangeDevices({Row(2, false)}), "media 2:0:20000000");
        EXPECT_EQ(session.video.capturers_released(), intel ? 0 : 1);
        EXPECT_NE(session.sink.text().find(intel ? "intel cpu don't free webcam track" : "m1 cpu free webcam track"),
                  std::string::npos);
        // Enabling again starts a new capturer only where the old one went.
        EXPECT_EQ(session.ChangeDevices({Row(2, true, "cam-b")}), "media 2:1:20000000");
        EXPECT_EQ(session.video.capturers_made(Type::kCamera), intel ? 1 : 2);
        EXPECT_EQ(session.video.names().back(), intel ? "cam-a" : "cam-b");
    }
}

TEST(ConductorDevicesTest, EnablingTheDesktopTwiceKeepsTheFirstCaptureDevice) {
    ConductorSession session;
    EXPECT_EQ(session.ChangeDevices({Row(3, true, "screen-1")}), "media 3:1:20000001");
    EXPECT_EQ(session.ChangeDevices({Row(3, true, "screen-2")}), "media 3:1:20000001");
    EXPECT_EQ(session.video.capturers_made(Type::kDesktop), 1);
    EXPECT_EQ(session.video.names(), (std::vector<std::string>{"screen-1"}));
}

}  // namespace
}  // namespace vxrtc
