#include "vxrtc/media/tests/rtp_stream_builder.h"

#include <algorithm>

#include "vxrtc/api/video_codec.h"
#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"

namespace vxrtc {
namespace test {

namespace {

bool IsVcl(uint8_t type) { return type == H264::kSlice || type == H264::kIdr; }

}  // namespace

std::vector<std::vector<H264::NaluIndex>> AccessUnits(const uint8_t* clip, size_t size) {
  std::vector<std::vector<H264::NaluIndex>> units;
  bool has_vcl = false;
  for (const H264::NaluIndex& nalu : H264::FindNaluIndices(clip, static_cast<uint32_t>(size))) {
    if (nalu.payload_size < 1) continue;
    const uint8_t type = H264::ParseNaluType(clip[nalu.payload_offset]);
    const bool first_mb_zero = nalu.payload_size > 1 && (clip[nalu.payload_offset + 1] & 0x80) != 0;
    const bool opens = units.empty() || (has_vcl && (!IsVcl(type) || first_mb_zero));
    if (opens) {
      units.emplace_back();
      has_vcl = false;
    }
    units.back().push_back(nalu);
    has_vcl = has_vcl || IsVcl(type);
  }
  return units;
}

std::vector<RtpTestPacket> RtpStreamBuilder::Video(const uint8_t* clip, const std::vector<H264::NaluIndex>& unit,
                                                   uint32_t timestamp, size_t max_payload) {
  std::vector<RtpTestPacket> packets;
  RTPFragmentationHeader fragmentation;
  fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(unit.size()));
  bool key = false;
  size_t end = 0;
  for (size_t i = 0; i < unit.size(); ++i) {
    fragmentation.fragmentationOffset[i] = unit[i].payload_offset;
    fragmentation.fragmentationLength[i] = unit[i].payload_size;
    key = key || H264::ParseNaluType(clip[unit[i].payload_offset]) == H264::kIdr;
    end = unit[i].payload_offset + unit[i].payload_size;
  }
  RtpPacketizerH264 packetizer(max_payload, NonInterleaved);
  if (!packetizer.SetPayloadData(clip, end, &fragmentation)) return packets;
  bool last = false;
  while (!last) {
    RTPPacket packet(RtpHeaderExtensionMap::GetVideoExtensionMap(), max_payload + 64);
    packet.SetPayloadType(payload_type_);
    packet.SetSequenceNumber(sequence_number_++);
    packet.SetTimestamp(timestamp);
    packet.SetSsrc(ssrc_);
    packet.SetExtension<VideoOrientation>(kVideoRotation_0);
    if (!packetizer.NextPacket(&packet, &last)) return std::vector<RtpTestPacket>();
    RtpTestPacket out;
    out.bytes.assign(packet.data(), packet.data() + packet.size());
    out.attribute.Set(CustomRtpAttribute::kKeyFrame, key);
    out.attribute.Set(CustomRtpAttribute::kFirstPacket, packets.empty());
    packets.push_back(std::move(out));
  }
  return packets;
}

std::vector<RtpTestPacket> RtpStreamBuilder::Video(const std::vector<uint8_t>& access_unit, uint32_t timestamp,
                                                   size_t max_payload) {
  const std::vector<H264::NaluIndex> unit =
      H264::FindNaluIndices(access_unit.data(), static_cast<uint32_t>(access_unit.size()));
  return Video(access_unit.data(), unit, timestamp, max_payload);
}

RtpTestPacket RtpStreamBuilder::Audio(const std::vector<uint8_t>& payload, uint32_t timestamp, bool speech,
                                      int audio_level, bool voice_activity) {
  RTPPacket packet(RtpHeaderExtensionMap::GetAudioExtensionMap(), payload.size() + 64);
  packet.SetPayloadType(payload_type_);
  packet.SetSequenceNumber(sequence_number_++);
  packet.SetTimestamp(timestamp);
  packet.SetSsrc(ssrc_);
  if (audio_level >= 0) packet.SetExtension<AudioLevel>(voice_activity, static_cast<uint8_t>(audio_level));
  uint8_t* out = packet.AllocatePayload(payload.size());
  if (out && !payload.empty()) std::copy(payload.begin(), payload.end(), out);
  RtpTestPacket result;
  result.bytes.assign(packet.data(), packet.data() + packet.size());
  result.attribute.Set(CustomRtpAttribute::kAudio, true);
  result.attribute.Set(CustomRtpAttribute::kSpeech, speech);
  return result;
}

std::vector<uint8_t> WireBytes(const RtpTestPacket& packet) {
  std::vector<uint8_t> bytes = packet.bytes;
  CustomizeRTPPacket(bytes.data(), bytes.size(), packet.attribute);
  return bytes;
}

}  // namespace test
}  // namespace vxrtc
