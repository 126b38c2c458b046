// Test peer driver: moves H.264 clips through our packetizer, depacketizer,
// SPS parser and RTP writer so the interop test can hand the results to
// GStreamer, ffmpeg and tshark.
//
//   h264_rtp_tool packetize <clip.h264> <max_payload> <out.rtps>
//   h264_rtp_tool depacketize <in.rtps> <out.h264>
// .rtps files hold RTP packets each behind a 2-byte big-endian length
// (RFC 4571), as GStreamer's rtpstreampay/rtpstreamdepay read and write them.
//   h264_rtp_tool sps-size <clip.h264>                        "WxH" of each SPS
//   h264_rtp_tool extensions <out.pcap>                       RTP with header extensions

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vxrtc/media/tests/rtp_stream_builder.h"
#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/media/video/h264/sps_parser.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vx_utility/byte_buffer.h"
#include "vx_utility/raw_buffer.h"

namespace {

using vxrtc::H264::NaluIndex;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Packetize(const std::string& clip_path, size_t max_payload, const std::string& out_path) {
  const std::vector<uint8_t> clip = ReadFile(clip_path);
  vx_utility::ByteBufferWriter stream;
  const vxrtc::RtpHeaderExtensionMap* map =
      vxrtc::RtpHeaderExtensionMap::GetVideoExtensionMap();
  uint16_t sequence = 65000;  // wraps during the clip
  int written = 0;
  uint32_t frame = 0;
  for (const std::vector<NaluIndex>& unit : vxrtc::test::AccessUnits(clip.data(), clip.size())) {
    vxrtc::RTPFragmentationHeader fragmentation;
    fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(unit.size()));
    for (size_t i = 0; i < unit.size(); ++i) {
      fragmentation.fragmentationOffset[i] = unit[i].payload_offset;
      fragmentation.fragmentationLength[i] = unit[i].payload_size;
    }
    vxrtc::RtpPacketizerH264 packetizer(max_payload, vxrtc::NonInterleaved);
    if (!packetizer.SetPayloadData(clip.data(), clip.size(), &fragmentation)) return 1;
    bool last = false;
    while (!last) {
      vxrtc::RTPPacket packet(map, max_payload + 64);
      packet.SetPayloadType(100);
      packet.SetSequenceNumber(sequence++);
      packet.SetTimestamp(frame * 6000);
      packet.SetSsrc(20000000);
      packet.SetExtension<vxrtc::VideoOrientation>(vxrtc::kVideoRotation_0);
      if (!packetizer.NextPacket(&packet, &last)) return 1;
      stream.WriteUInt16(static_cast<uint16_t>(packet.size()));
      stream.WriteBytes(reinterpret_cast<const char*>(packet.data()),
                        static_cast<uint32_t>(packet.size()));
      ++written;
    }
    ++frame;
  }
  printf("%d packets, %u pictures\n", written, frame);
  return WriteFile(out_path, reinterpret_cast<const uint8_t*>(stream.bytes), stream.length)
             ? 0
             : 1;
}

int Depacketize(const std::string& in_path, const std::string& out_path) {
  const std::vector<uint8_t> stream = ReadFile(in_path);
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(stream.data()),
                                      static_cast<uint32_t>(stream.size()));
  std::ofstream out(out_path, std::ios::binary);
  vxrtc::RtpDepacketizerH264 depacketizer;
  int counts[3] = {0, 0, 0};
  uint16_t length = 0;
  while (reader.ReadUInt16(&length)) {
    std::vector<uint8_t> bytes(length);
    if (!reader.ReadBytes(reinterpret_cast<char*>(bytes.data()), length)) return 1;
    vxrtc::RTPPacket packet;
    if (!packet.Parse(bytes.data(), bytes.size())) return 1;
    vxrtc::ParsedPayload parsed;
    if (!depacketizer.Parse(&parsed, packet.payload(), packet.payload_size())) return 1;
    ++counts[parsed.video_header.h264.packetization];
    out.write(reinterpret_cast<const char*>(parsed.payload),
              static_cast<std::streamsize>(parsed.payload_length));
  }
  printf("single=%d stap-a=%d fu-a=%d\n", counts[0], counts[1], counts[2]);
  return counts[0] + counts[1] + counts[2] > 0 && out ? 0 : 1;
}

int SpsSize(const std::string& clip_path) {
  const std::vector<uint8_t> clip = ReadFile(clip_path);
  for (const NaluIndex& nalu :
       vxrtc::H264::FindNaluIndices(clip.data(), static_cast<uint32_t>(clip.size()))) {
    if (nalu.payload_size < 2 ||
        vxrtc::H264::ParseNaluType(clip[nalu.payload_offset]) != vxrtc::H264::kSps) {
      continue;
    }
    vxrtc::SpsParser::SpsState sps;
    if (!vxrtc::SpsParser::ParseSps(clip.data() + nalu.payload_offset + 1,
                                    nalu.payload_size - 1, &sps)) {
      return 1;
    }
    printf("%ux%u\n", sps.width, sps.height);
  }
  return 0;
}

// Raw-IPv4 pcap (link type 101), each packet in IPv4/UDP to port 5004.
class PcapWriter {
 public:
  PcapWriter() : file_(vx_utility::ByteBuffer::HOST_ORDER) {
    file_.WriteUInt32(0xA1B2C3D4);
    file_.WriteUInt16(2);
    file_.WriteUInt16(4);
    file_.WriteUInt32(0);
    file_.WriteUInt32(0);
    file_.WriteUInt32(65535);
    file_.WriteUInt32(101);
  }

  void Add(const uint8_t* rtp, size_t size) {
    vx_utility::ByteBufferWriter ip;
    const uint16_t total = static_cast<uint16_t>(20 + 8 + size);
    ip.WriteUInt8(0x45);
    ip.WriteUInt8(0);
    ip.WriteUInt16(total);
    ip.WriteUInt16(static_cast<uint16_t>(++count_));
    ip.WriteUInt16(0x4000);
    ip.WriteUInt8(64);
    ip.WriteUInt8(17);
    ip.WriteUInt16(0);  // checksum, filled below
    ip.WriteUInt32(0x7F000001);
    ip.WriteUInt32(0x7F000001);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 20; i += 2) {
      sum += (static_cast<uint8_t>(ip.bytes[i]) << 8) | static_cast<uint8_t>(ip.bytes[i + 1]);
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip.bytes[10] = static_cast<char>((~sum >> 8) & 0xFF);
    ip.bytes[11] = static_cast<char>(~sum & 0xFF);
    ip.WriteUInt16(40000);
    ip.WriteUInt16(5004);
    ip.WriteUInt16(static_cast<uint16_t>(8 + size));
    ip.WriteUInt16(0);
    ip.WriteBytes(reinterpret_cast<const char*>(rtp), static_cast<uint32_t>(size));

    file_.WriteUInt32(count_);
    file_.WriteUInt32(0);
    file_.WriteUInt32(ip.length);
    file_.WriteUInt32(ip.length);
    file_.WriteBytes(ip.bytes, ip.length);
  }

  bool Save(const std::string& path) const {
    return WriteFile(path, reinterpret_cast<const uint8_t*>(file_.bytes), file_.length);
  }

 private:
  vx_utility::ByteBufferWriter file_;
  uint32_t count_ = 0;
};

// The relay path: customize and encrypt as the sender does, then decrypt and
// uncustomize as the receiver does; the pcap holds what the receiver sees.
bool ThroughRelayPath(vxrtc::RTPPacket* packet, std::vector<uint8_t>* out) {
  static const uint8_t kKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  const vx_utility::RawBuffer key(kKey, sizeof(kKey));
  out->assign(packet->data(), packet->data() + packet->size());
  vxrtc::CustomRtpAttribute attribute;
  attribute.Set(vxrtc::CustomRtpAttribute::kKeyFrame, true);
  vxrtc::CustomRtpAttribute received;
  return vxrtc::CustomizeRTPPacket(out->data(), out->size(), attribute) &&
         vxrtc::EncyrptCustomRtpPacket(out->data(), out->size(), key) &&
         vxrtc::DecyrptCustomRtpPacket(out->data(), out->size(), key) &&
         vxrtc::UncustomizeRTPPacket(out->data(), out->size(), &received) &&
         received.Has(vxrtc::CustomRtpAttribute::kKeyFrame);
}

// Fills the fixed header and a payload of `fill` bytes after the extensions
// the caller set, then adds the packet as the receiver sees it.
bool AddThroughRelayPath(PcapWriter* pcap, vxrtc::RTPPacket* packet, uint8_t payload_type,
                         uint16_t sequence, uint32_t ssrc, uint8_t fill) {
  packet->SetPayloadType(payload_type);
  packet->SetSequenceNumber(sequence);
  packet->SetSsrc(ssrc);
  memset(packet->AllocatePayload(40), fill, 40);
  std::vector<uint8_t> bytes;
  if (!ThroughRelayPath(packet, &bytes)) return false;
  pcap->Add(bytes.data(), bytes.size());
  return true;
}

int Extensions(const std::string& pcap_path) {
  PcapWriter pcap;

  vxrtc::RTPPacket audio(vxrtc::RtpHeaderExtensionMap::GetAudioExtensionMap());
  if (!audio.SetExtension<vxrtc::AudioLevel>(true, uint8_t{42}) ||
      !AddThroughRelayPath(&pcap, &audio, 111, 1, 20000002, 0x11)) {
    return 1;
  }

  vxrtc::RTPPacket video(vxrtc::RtpHeaderExtensionMap::GetVideoExtensionMap());
  if (!video.SetExtension<vxrtc::VideoOrientation>(vxrtc::kVideoRotation_270) ||
      !AddThroughRelayPath(&pcap, &video, 100, 2, 20000000, 0x22)) {
    return 1;
  }

  vxrtc::RtpHeaderExtensionMap map;
  map.RegisterByType(3, vxrtc::kRtpExtensionAbsoluteSendTime);
  map.RegisterByType(1, vxrtc::kRtpExtensionAudioLevel);
  vxrtc::RTPPacket both(&map);
  if (!both.SetExtension<vxrtc::AbsoluteSendTime>(int64_t{1500}) ||
      !both.SetExtension<vxrtc::AudioLevel>(false, uint8_t{127}) ||
      !AddThroughRelayPath(&pcap, &both, 111, 3, 20000002, 0x33)) {
    return 1;
  }
  return pcap.Save(pcap_path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "packetize" && argc == 5) {
    return Packetize(argv[2], static_cast<size_t>(atoi(argv[3])), argv[4]);
  }
  if (mode == "depacketize" && argc == 4) return Depacketize(argv[2], argv[3]);
  if (mode == "sps-size" && argc == 3) return SpsSize(argv[2]);
  if (mode == "extensions" && argc == 3) return Extensions(argv[2]);
  fprintf(stderr, "usage: see the head of h264_rtp_tool.cc\n");
  return 2;
}
