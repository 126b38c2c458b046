#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vxrtc/network/rtp_rtcp/rtp_header_extension.h"
#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"

namespace vxrtc {
namespace {

TEST(RtpHeaderExtensionMapTest, RegistersBothDirectionsAndRefusesConflicts) {
  testing::LogCapture log;
  RtpHeaderExtensionMap map;
  EXPECT_TRUE(map.Register(4, kRtpExtensionVideoRotation, VideoOrientation::kUri));
  EXPECT_TRUE(map.Register(4, kRtpExtensionVideoRotation, VideoOrientation::kUri));
  EXPECT_FALSE(map.Register(4, kRtpExtensionAudioLevel, AudioLevel::kUri));
  EXPECT_TRUE(log.Contains(". Id already in use by extension type 4"));
  EXPECT_EQ(kRtpExtensionVideoRotation, map.GetType(4));
  EXPECT_EQ(4, map.GetId(kRtpExtensionVideoRotation));

  log.Clear();
  EXPECT_EQ(kRtpExtensionNone, map.GetType(15));
  EXPECT_EQ(kRtpExtensionNone, map.GetType(0));
  EXPECT_EQ(2u, log.Count("id is invalid = "));
  EXPECT_FALSE(map.Register(15, kRtpExtensionAudioLevel, AudioLevel::kUri));
  EXPECT_FALSE(map.Register(1, static_cast<RTPExtensionType>(10), "x"));
  EXPECT_TRUE(log.Contains("type is unknown = 10"));
  EXPECT_FALSE(map.RegisterByType(2, static_cast<RTPExtensionType>(0)));
  EXPECT_FALSE(map.RegisterByUri(2, "urn:nothing"));
  EXPECT_TRUE(log.Contains("Unknown extension uri:'urn:nothing', id: 2."));

  EXPECT_TRUE(map.RegisterByUri(3, RtpExtension::kAbsSendTimeUri));
  EXPECT_EQ(kRtpExtensionAbsoluteSendTime, map.GetType(3));
  map.Deregister(kRtpExtensionAbsoluteSendTime);
  EXPECT_EQ(kRtpExtensionNone, map.GetType(3));
  EXPECT_EQ(0, map.GetId(kRtpExtensionAbsoluteSendTime));

  const RtpExtension list[] = {{RtpExtension::kAudioLevelUri, 1},
                               {RtpExtension::kTransportSequenceNumberUri, 5}};
  RtpHeaderExtensionMap from_list(list, 2);
  EXPECT_EQ(kRtpExtensionAudioLevel, from_list.GetType(1));
  EXPECT_EQ(kRtpExtensionTransportSequenceNumber, from_list.GetType(5));
  EXPECT_EQ("{uri: urn:3gpp:video-orientation, id: 4}",
            RtpExtension(RtpExtension::kVideoRotationUri, 4).ToString());
  EXPECT_TRUE(RtpExtension::IsSupportedForAudio(RtpExtension::kAudioLevelUri));
  EXPECT_FALSE(RtpExtension::IsSupportedForAudio(RtpExtension::kVideoRotationUri));
  EXPECT_TRUE(RtpExtension::IsSupportedForVideo(RtpExtension::kPlayoutDelayUri));
}

TEST(RtpHeaderExtensionMapTest, ProcessMapsAndTotalLength) {
  const RtpHeaderExtensionMap* audio = RtpHeaderExtensionMap::GetAudioExtensionMap();
  const RtpHeaderExtensionMap* video = RtpHeaderExtensionMap::GetVideoExtensionMap();
  ASSERT_NE(nullptr, audio);
  ASSERT_NE(nullptr, video);
  EXPECT_EQ(audio, RtpHeaderExtensionMap::GetAudioExtensionMap());
  EXPECT_EQ(kRtpExtensionAudioLevel, audio->GetType(1));
  EXPECT_EQ(kRtpExtensionVideoRotation, video->GetType(4));

  const RtpExtensionSize level[] = {{kRtpExtensionAudioLevel, 1}};
  EXPECT_EQ(8u, audio->GetTotalLengthInBytes(level, 1));
  EXPECT_EQ(0u, video->GetTotalLengthInBytes(level, 1));
  const RtpExtensionSize two[] = {{kRtpExtensionAudioLevel, 1},
                                  {kRtpExtensionVideoRotation, 1}};
  EXPECT_EQ(8u, audio->GetTotalLengthInBytes(two, 2));
  EXPECT_EQ(0u, Word32Align(0));
  EXPECT_EQ(8u, Word32Align(5));
}

TEST(RtpHeaderExtensionsTest, ValueCodecsRoundTripAndRefuse) {
  testing::LogCapture log;
  uint8_t b[16] = {};

  ASSERT_TRUE(AbsoluteSendTime::Write(b, 1000));
  EXPECT_EQ(0, memcmp(b, "\x04\x00\x00", 3));
  uint32_t abs = 0;
  EXPECT_TRUE(AbsoluteSendTime::Parse(b, 3, &abs));
  EXPECT_EQ(0x040000u, abs);
  EXPECT_FALSE(AbsoluteSendTime::Parse(b, 2, &abs));
  // -1 s rounds toward zero and keeps the low 24 bits of -262143.
  ASSERT_TRUE(AbsoluteSendTime::Write(b, -1000));
  EXPECT_EQ(0, memcmp(b, "\xFC\x00\x01", 3));

  ASSERT_TRUE(TransmissionOffset::Write(b, -1));
  EXPECT_EQ(0, memcmp(b, "\xFF\xFF\xFF", 3));
  int32_t offset = 0;
  ASSERT_TRUE(TransmissionOffset::Parse(b, 3, &offset));
  EXPECT_EQ(-1, offset);
  EXPECT_FALSE(TransmissionOffset::Write(b, 1 << 24));
  EXPECT_TRUE(log.Contains("rtp_time = 16777216 is not expected."));

  const PlayoutDelay delay{100, 200};
  ASSERT_TRUE(PlayoutDelayLimits::Write(b, delay));
  EXPECT_EQ(0, memcmp(b, "\x00\xA0\x14", 3));
  PlayoutDelay parsed{-5, -5};
  ASSERT_TRUE(PlayoutDelayLimits::Parse(b, 3, &parsed));
  EXPECT_EQ(100, parsed.min_ms);
  EXPECT_EQ(200, parsed.max_ms);
  const uint8_t inverted[3] = {0x01, 0x40, 0x0A};  // min 20, max 10
  parsed = PlayoutDelay{-5, -5};
  EXPECT_FALSE(PlayoutDelayLimits::Parse(inverted, 3, &parsed));
  EXPECT_EQ(-5, parsed.min_ms);
  EXPECT_FALSE(PlayoutDelayLimits::Write(b, PlayoutDelay{-1, 10}));
  EXPECT_FALSE(PlayoutDelayLimits::Write(b, PlayoutDelay{30, 20}));
  EXPECT_FALSE(PlayoutDelayLimits::Write(b, PlayoutDelay{0, 40960}));
  EXPECT_TRUE(log.Contains("invalid playout_delay.max_ms = 40960"));

  ASSERT_TRUE(AudioLevel::Write(b, true, 0x2A));
  EXPECT_EQ(0xAA, b[0]);
  bool voice = false;
  uint8_t level = 0;
  ASSERT_TRUE(AudioLevel::Parse(b, 1, &voice, &level));
  EXPECT_TRUE(voice);
  EXPECT_EQ(0x2A, level);
  EXPECT_FALSE(AudioLevel::Write(b, false, 0x80));

  log.Clear();
  ASSERT_TRUE(VideoOrientation::Write(b, static_cast<VideoRotation>(45)));
  EXPECT_EQ(0, b[0]);
  EXPECT_TRUE(log.Contains("unknown rotation = 45"));
  ASSERT_TRUE(VideoOrientation::Write(b, kVideoRotation_270));
  VideoRotation rotation = kVideoRotation_0;
  ASSERT_TRUE(VideoOrientation::Parse(b, 1, &rotation));
  EXPECT_EQ(kVideoRotation_270, rotation);

  ASSERT_TRUE(TransportSequenceNumber::Write(b, 0x1234));
  uint16_t tsn = 0;
  ASSERT_TRUE(TransportSequenceNumber::Parse(b, 2, &tsn));
  EXPECT_EQ(0x1234, tsn);

  VideoContentType content = VideoContentType::UNSPECIFIED;
  b[0] = 2;
  EXPECT_FALSE(VideoContentTypeExtension::Parse(b, 1, &content));
  b[0] = 1;
  EXPECT_TRUE(VideoContentTypeExtension::Parse(b, 1, &content));
  EXPECT_EQ(VideoContentType::SCREENSHARE, content);
}

// Every value writer refuses a missing buffer, as the 16- and 24-bit ones
// always did through the byte writers.
TEST(RtpHeaderExtensionsTest, WritersRefuseNullBuffer) {
  testing::LogCapture log;
  EXPECT_FALSE(AudioLevel::Write(nullptr, true, 10));
  EXPECT_FALSE(VideoOrientation::Write(nullptr, kVideoRotation_90));
  EXPECT_FALSE(VideoOrientation::Write(nullptr, static_cast<VideoRotation>(45)));
  EXPECT_FALSE(VideoOrientation::Write(nullptr, uint8_t{3}));
  EXPECT_FALSE(VideoContentTypeExtension::Write(nullptr, VideoContentType::SCREENSHARE));
  EXPECT_FALSE(RtpStreamId::Write(nullptr, std::string("abc")));
  EXPECT_FALSE(RepairedRtpStreamId::Write(nullptr, StreamId("abc")));
  EXPECT_FALSE(TransmissionOffset::Write(nullptr, 1));
  EXPECT_FALSE(AbsoluteSendTime::Write(nullptr, 1000));
  EXPECT_FALSE(TransportSequenceNumber::Write(nullptr, 1));
  EXPECT_FALSE(PlayoutDelayLimits::Write(nullptr, PlayoutDelay{10, 20}));
}

TEST(RtpHeaderExtensionsTest, StreamIds) {
  testing::LogCapture log;
  uint8_t b[16] = {};
  EXPECT_FALSE(RtpStreamId::Write(b, std::string()));
  EXPECT_TRUE(log.Contains("rsid.size is invalid = 0"));
  const std::string sixteen = "abcdefghijklmnop";
  ASSERT_TRUE(RtpStreamId::Write(b, sixteen));
  EXPECT_EQ(0, memcmp(b, sixteen.data(), 16));
  StreamId id;
  ASSERT_TRUE(RtpStreamId::Parse(b, 16, &id));
  EXPECT_EQ(sixteen, id.str());
  std::string text;
  ASSERT_TRUE(RepairedRtpStreamId::Parse(b, 3, &text));
  EXPECT_EQ("abc", text);
  const uint8_t zero[2] = {0, 'a'};
  EXPECT_FALSE(RtpStreamId::Parse(zero, 2, &id));
  EXPECT_FALSE(RtpStreamId::Parse(b, 0, &id));
  // Too long for a stream id: refused, the previous value stays.
  const uint8_t seventeen[17] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x',
                                 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_FALSE(RtpStreamId::Parse(seventeen, 17, &id));
  EXPECT_TRUE(log.Contains("rsid is empty"));
  EXPECT_EQ(sixteen, id.str());

  StreamId kept("kept");
  EXPECT_FALSE(kept.Set("0123456789abcdefg", 17));
  EXPECT_TRUE(log.Contains("size = 17 is not valid"));
  EXPECT_EQ("kept", kept.str());
  EXPECT_EQ(4u, RepairedRtpStreamId::ValueSize(kept));
}

}  // namespace
}  // namespace vxrtc
