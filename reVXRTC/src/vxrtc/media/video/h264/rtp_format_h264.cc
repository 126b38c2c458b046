#include "vxrtc/media/video/h264/rtp_format_h264.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/media/video/h264/pps_parser.h"
#include "vxrtc/media/video/h264/sps_vui_rewriter.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr uint8_t kFNriMask = 0xE0;
constexpr uint8_t kSBit = 0x80;
constexpr uint8_t kEBit = 0x40;
constexpr size_t kNalHeaderSize = 1;
constexpr size_t kFuAHeaderSize = 2;
constexpr size_t kLengthFieldSize = 2;
constexpr size_t kStapAHeaderSize = kNalHeaderSize + kLengthFieldSize;
// The largest unit a STAP-A length field can announce.
constexpr size_t kMaxStapAUnitSize = 0xFFFF;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

RtpPacketizerH264::RtpPacketizerH264(size_t max_payload_len,
                                     H264PacketizationMode packetization_mode)
    : max_payload_length_(max_payload_len), packetization_mode_(packetization_mode) {
  if (packetization_mode != NonInterleaved && packetization_mode != SingleNalUnit) {
    VX_LOGF(LS_ERROR, "unknown mode = %d", static_cast<int>(packetization_mode));
  }
  if (max_payload_len > kMaxStapAUnitSize) {
    VX_LOGF(LS_ERROR, "max_payload_len = %zu is above %zu", max_payload_len, kMaxStapAUnitSize);
  }
}

RtpPacketizerH264::~RtpPacketizerH264() = default;

bool RtpPacketizerH264::SetPayloadData(const uint8_t* payload_data, size_t payload_size,
                                       const RTPFragmentationHeader* fragmentation) {
  if (!packets_.empty()) {
    VX_LOG(LS_ERROR) << "packets_ is not empty";
    return false;
  }
  if (!input_fragments_.empty()) {
    VX_LOG(LS_ERROR) << "input_fragments_ is not empty";
    return false;
  }
  if (!fragmentation) {
    VX_LOG(LS_ERROR) << "fragmentation is nullptr";
    return false;
  }
  if (max_payload_length_ > kMaxStapAUnitSize) {
    VX_LOG(LS_ERROR) << "max_payload_length_ is too large";
    return false;
  }
  for (size_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
    const size_t offset = fragmentation->fragmentationOffset[i];
    const size_t length = fragmentation->fragmentationLength[i];
    // The fragmentation header comes from the encoder; never trust it to lie
    // inside the picture.
    if (!payload_data || offset > payload_size || length > payload_size - offset) {
      VX_LOG(LS_ERROR) << "fragment " << i << " is outside the picture";
      input_fragments_.clear();
      return false;
    }
    const uint8_t* fragment = payload_data + offset;
    // An SPS of its header byte alone does not parse and fails the picture.
    if (length >= kNalHeaderSize && H264::ParseNaluType(fragment[0]) == H264::kSps) {
      auto rewritten = std::make_unique<vx_utility::RawBuffer>();
      rewritten->AppendData(fragment, kNalHeaderSize);
      SpsParser::SpsState sps;
      bool sps_parsed = false;
      const SpsVuiRewriter::ParseResult result = SpsVuiRewriter::ParseAndRewriteSps(
          fragment + kNalHeaderSize, length - kNalHeaderSize, &sps, &sps_parsed,
          rewritten.get());
      if (result == SpsVuiRewriter::kParseFailed) {
        VX_LOG(LS_ERROR) << "parse result is failed";
        input_fragments_.clear();
        return false;
      }
      if (result == SpsVuiRewriter::kVuiRewritten) {
        input_fragments_.emplace_back(rewritten->data, rewritten->size);
        input_fragments_.back().owned_buffer = std::move(rewritten);
        continue;
      }
    }
    input_fragments_.emplace_back(fragment, length);
  }
  if (!GeneratePackets()) {
    VX_LOG(LS_ERROR) << "failed in GeneratePackets";
    input_fragments_.clear();
    packets_.clear();
    return false;
  }
  return true;
}

bool RtpPacketizerH264::GeneratePackets() {
  size_t i = 0;
  while (i < input_fragments_.size()) {
    switch (packetization_mode_) {
      case SingleNalUnit:
        if (!PacketizeSingleNalu(i)) {
          VX_LOG(LS_ERROR) << "failed in PacketizeSingleNalu";
          return false;
        }
        ++i;
        break;
      case NonInterleaved:
        if (input_fragments_[i].length > max_payload_length_) {
          if (!PacketizeFuA(i)) {
            VX_LOG(LS_ERROR) << "failed in PacketizeFuA";
            return false;
          }
          ++i;
        } else if (!PacketizeStapA(i, &i)) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

bool RtpPacketizerH264::PacketizeFuA(size_t fragment_index) {
  const Fragment& fragment = input_fragments_[fragment_index];
  if (max_payload_length_ <= kFuAHeaderSize) {
    VX_LOGF(LS_ERROR, "max_payload_length_ = %u is too small for FU-A",
            static_cast<unsigned>(max_payload_length_));
    return false;
  }
  if (fragment.length <= kNalHeaderSize) return true;
  // Balanced pieces: all but the last carry the same size.
  const size_t payload_left = fragment.length - kNalHeaderSize;
  const size_t per_packet = max_payload_length_ - kFuAHeaderSize;
  const size_t num_packets = (payload_left + per_packet - 1) / per_packet;
  const size_t piece_size = (payload_left + num_packets - 1) / num_packets;
  size_t offset = kNalHeaderSize;
  while (offset < fragment.length) {
    const size_t length = std::min(piece_size, fragment.length - offset);
    packets_.push_back(PacketUnit{{fragment.data + offset, length},
                                  offset == kNalHeaderSize,
                                  offset + length == fragment.length, false,
                                  fragment.data[0]});
    offset += length;
  }
  return true;
}

bool RtpPacketizerH264::PacketizeStapA(size_t fragment_index, size_t* next_index) {
  size_t payload_size_left = max_payload_length_;
  size_t aggregated = 0;
  size_t fragment_headers_length = 0;
  const Fragment* fragment = &input_fragments_[fragment_index];
  if (fragment->length > payload_size_left) {
    VX_LOG(LS_ERROR) << "no enough packet for fragment";
    return false;
  }
  while (true) {
    if (fragment->length == 0) {
      VX_LOG(LS_ERROR) << "fragment size is zero";
      return false;
    }
    packets_.push_back(PacketUnit{{fragment->data, fragment->length},
                                  aggregated == 0, false, true, fragment->data[0]});
    payload_size_left -= fragment->length + fragment_headers_length;
    ++fragment_index;
    if (fragment_index == input_fragments_.size()) break;
    fragment = &input_fragments_[fragment_index];
    // The second unit also pays for the STAP-A header and the first length.
    fragment_headers_length = aggregated == 0 ? kStapAHeaderSize + kLengthFieldSize
                                              : kLengthFieldSize;
    if (payload_size_left < fragment->length + fragment_headers_length) break;
    ++aggregated;
  }
  packets_.back().is_last = true;
  *next_index = fragment_index;
  return true;
}

bool RtpPacketizerH264::PacketizeSingleNalu(size_t fragment_index) {
  const Fragment& fragment = input_fragments_[fragment_index];
  if (fragment.length > max_payload_length_) {
    VX_LOG(LS_ERROR) << "Payload size left " << max_payload_length_ << ", fragment length "
                     << fragment.length << ", packetization mode "
                     << static_cast<int>(packetization_mode_);
    return false;
  }
  if (fragment.length == 0) {
    VX_LOG(LS_ERROR) << "fragment->length is zero";
    return false;
  }
  packets_.push_back(PacketUnit{{fragment.data, fragment.length}, true, true, false,
                                fragment.data[0]});
  return true;
}

bool RtpPacketizerH264::NextPacket(RTPPacket* rtp_packet, bool* last_packet) {
  if (!rtp_packet || !last_packet) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  if (packets_.empty()) {
    VX_LOG(LS_ERROR) << "no packets for this";
    return false;
  }
  const PacketUnit& packet = packets_.front();
  if (packet.is_first && packet.is_last) {
    uint8_t* buffer = rtp_packet->AllocatePayload(packet.fragment.length);
    if (!buffer) return false;
    memcpy(buffer, packet.fragment.data, packet.fragment.length);
    packets_.pop_front();
    input_fragments_.pop_front();
  } else {
    if (packetization_mode_ != NonInterleaved) {
      VX_LOG(LS_ERROR) << "packetization_mode_ is not NonInterleaved";
      return false;
    }
    const bool ok = packet.is_aggregated ? NextAggregatePacket(rtp_packet)
                                      : NextFragmentPacket(rtp_packet);
    if (!ok) return false;
  }
  if (rtp_packet->payload_size() > max_payload_length_) {
    VX_LOG(LS_ERROR) << "rtp_packet->payload_size is too big";
    return false;
  }
  *last_packet = packets_.empty();
  rtp_packet->SetMarker(*last_packet);
  return true;
}

bool RtpPacketizerH264::NextAggregatePacket(RTPPacket* rtp_packet) {
  uint8_t* buffer = rtp_packet->AllocatePayload(max_payload_length_);
  if (!buffer) {
    VX_LOG(LS_ERROR) << "buffer is nullptr";
    return false;
  }
  const PacketUnit* packet = &packets_.front();
  if (!packet->is_first) {
    VX_LOG(LS_ERROR) << "packet is not first fragment";
    return false;
  }
  size_t index = 0;
  buffer[index++] = static_cast<uint8_t>((packet->nal_header & kFNriMask) | H264::kStapA);
  while (!packets_.empty() && packets_.front().is_aggregated) {
    packet = &packets_.front();
    const FragmentView& fragment = packet->fragment;
    if (index + kLengthFieldSize + fragment.length > max_payload_length_) {
      VX_LOG(LS_ERROR) << "rtp_packet->payload_size is too big";
      return false;
    }
    buffer[index++] = static_cast<uint8_t>(fragment.length >> 8);
    buffer[index++] = static_cast<uint8_t>(fragment.length);
    memcpy(buffer + index, fragment.data, fragment.length);
    index += fragment.length;
    const bool is_last = packet->is_last;
    packets_.pop_front();
    input_fragments_.pop_front();
    if (is_last) {
      rtp_packet->SetPayloadSize(index);
      return true;
    }
  }
  VX_LOG(LS_ERROR) << "packet is not last fragment";
  return false;
}

bool RtpPacketizerH264::NextFragmentPacket(RTPPacket* rtp_packet) {
  const PacketUnit& packet = packets_.front();
  const FragmentView& fragment = packet.fragment;
  uint8_t* buffer = rtp_packet->AllocatePayload(kFuAHeaderSize + fragment.length);
  if (!buffer) return false;
  buffer[0] = static_cast<uint8_t>((packet.nal_header & kFNriMask) | H264::kFuA);
  uint8_t fu_header = H264::ParseNaluType(packet.nal_header);
  if (packet.is_first) fu_header |= kSBit;
  if (packet.is_last) fu_header |= kEBit;
  buffer[1] = fu_header;
  memcpy(buffer + kFuAHeaderSize, fragment.data, fragment.length);
  const bool is_last = packet.is_last;
  packets_.pop_front();
  if (is_last) input_fragments_.pop_front();
  return true;
}

bool RtpDepacketizerH264::Parse(ParsedPayload* parsed_payload, const uint8_t* payload_data,
                                size_t payload_data_length) {
  if (!parsed_payload) {
    VX_LOG(LS_ERROR) << "parsed_payload is nullptr";
    return false;
  }
  if (!payload_data || payload_data_length == 0) {
    VX_LOG(LS_ERROR) << "Empty payload.";
    return false;
  }
  payload_length_ = payload_data_length;
  rewritten_sps_buffer_.reset();
  output_buffer_ = std::make_unique<vx_utility::RawBuffer>();
  parsed_payload->video_header.h264.nal_unit_count = 0;

  const uint8_t nal_type = H264::ParseNaluType(payload_data[0]);
  const bool ok = nal_type == H264::kFuA
                       ? ParseFuaNalu(parsed_payload, payload_data)
                       : ProcessStapAOrSingleNalu(parsed_payload, payload_data);
  if (!ok) return false;
  parsed_payload->payload = output_buffer_->data;
  parsed_payload->payload_length = output_buffer_->size;
  return true;
}

bool RtpDepacketizerH264::AppendNalu(const uint8_t* data, size_t size) {
  return output_buffer_->AppendData(kStartCode, sizeof(kStartCode)) &&
         output_buffer_->AppendData(data, static_cast<uint32_t>(size));
}

bool RtpDepacketizerH264::ParseFuaNalu(ParsedPayload* parsed_payload,
                                       const uint8_t* payload_data) {
  if (payload_length_ < kFuAHeaderSize) {
    VX_LOG(LS_ERROR) << "FU-A NAL units truncated.";
    return false;
  }
  const uint8_t original_nal_type = H264::ParseNaluType(payload_data[1]);
  const bool first_fragment = (payload_data[1] & kSBit) != 0;
  const uint8_t* body = payload_data + kFuAHeaderSize;
  const size_t body_size = payload_length_ - kFuAHeaderSize;
  RTPVideoHeaderH264& h264 = parsed_payload->video_header.h264;
  if (first_fragment) {
    const uint8_t original_header =
        static_cast<uint8_t>((payload_data[0] & kFNriMask) | original_nal_type);
    output_buffer_->AppendData(kStartCode, sizeof(kStartCode));
    output_buffer_->AppendData(&original_header, 1);
    output_buffer_->AppendData(body, static_cast<uint32_t>(body_size));
    NalUnitInfo nalu;
    nalu.type = original_nal_type;
    const std::optional<uint32_t> pps_id = PpsParser::ParsePpsIdFromSlice(body, body_size);
    if (pps_id) {
      nalu.pps_id = static_cast<int32_t>(*pps_id);
    } else {
      VX_LOG(LS_WARNING)
          << "Failed to parse PPS from first fragment of FU-A NAL unit with original type: "
          << static_cast<int>(original_nal_type);
    }
    h264.nal_units[0] = nalu;
    h264.nal_unit_count = 1;
  } else {
    output_buffer_->AppendData(body, static_cast<uint32_t>(body_size));
  }
  parsed_payload->frame_type =
      original_nal_type == H264::kIdr ? kVideoFrameKey : kVideoFrameDelta;
  parsed_payload->video_header.width = 0;
  parsed_payload->video_header.height = 0;
  parsed_payload->video_header.codec_type = kRtpVideoH264;
  parsed_payload->video_header.first_in_frame = first_fragment;
  h264.packetization = kH264FuA;
  h264.nal_type = original_nal_type;
  return true;
}

bool RtpDepacketizerH264::ProcessStapAOrSingleNalu(ParsedPayload* parsed_payload,
                                                   const uint8_t* payload_data) {
  RTPVideoHeader& video = parsed_payload->video_header;
  video.width = 0;
  video.height = 0;
  video.codec_type = kRtpVideoH264;
  video.first_in_frame = true;

  struct Unit {
    size_t offset;
    size_t size;
  };
  std::vector<Unit> units;
  if (H264::ParseNaluType(payload_data[0]) == H264::kStapA) {
    if (payload_length_ <= kStapAHeaderSize) {
      VX_LOG(LS_ERROR) << "StapA header truncated.";
      return false;
    }
    size_t pos = kNalHeaderSize;
    while (pos < payload_length_) {
      if (payload_length_ - pos < kLengthFieldSize) {
        VX_LOG(LS_ERROR) << "StapA packet with incorrect NALU packet lengths";
        return false;
      }
      const size_t size = (static_cast<size_t>(payload_data[pos]) << 8) | payload_data[pos + 1];
      pos += kLengthFieldSize;
      if (size > payload_length_ - pos) {
        VX_LOG(LS_ERROR) << "StapA packet with incorrect NALU packet lengths";
        return false;
      }
      units.push_back({pos, size});
      pos += size;
    }
    video.h264.packetization = kH264StapA;
  } else {
    units.push_back({0, payload_length_});
    video.h264.packetization = kH264SingleNalu;
  }

  for (const Unit& unit : units) {
    if (unit.size == 0) {
      VX_LOG(LS_ERROR) << "packet too short";
      return false;
    }
    if (unit.offset + unit.size > payload_length_) {
      VX_LOG(LS_ERROR) << "packet is not complete";
      return false;
    }
    AppendNalu(payload_data + unit.offset, unit.size);
  }

  parsed_payload->frame_type = kVideoFrameDelta;
  RTPVideoHeaderH264& h264 = video.h264;
  for (const Unit& unit : units) {
    const uint8_t* nalu_data = payload_data + unit.offset;
    const uint8_t* body = nalu_data + kNalHeaderSize;
    const size_t body_size = unit.size - kNalHeaderSize;
    NalUnitInfo nalu;
    nalu.type = H264::ParseNaluType(nalu_data[0]);
    nalu.offset = static_cast<uint32_t>(unit.offset);
    nalu.size = static_cast<uint32_t>(unit.size);
    switch (nalu.type) {
      case H264::kIdr:
        parsed_payload->frame_type = kVideoFrameKey;
        [[fallthrough]];
      case H264::kSlice: {
        const std::optional<uint32_t> pps_id = PpsParser::ParsePpsIdFromSlice(body, body_size);
        if (pps_id) {
          nalu.pps_id = static_cast<int32_t>(*pps_id);
        } else {
          VX_LOG(LS_WARNING) << "Failed to parse PPS id from slice of type: "
                             << static_cast<int>(nalu.type);
        }
        break;
      }
      case H264::kSps: {
        auto rewritten = std::make_unique<vx_utility::RawBuffer>();
        SpsParser::SpsState sps;
        bool sps_parsed = false;
        const SpsVuiRewriter::ParseResult result = SpsVuiRewriter::ParseAndRewriteSps(
            body, body_size, &sps, &sps_parsed, rewritten.get());
        if (result == SpsVuiRewriter::kVuiRewritten) {
          if (rewritten_sps_buffer_) {
            VX_LOG(LS_WARNING)
                << "More than one H264 SPS NAL units needing rewriting found within a "
                   "single STAP-A packet. Keeping the first and rewriting the last.";
          }
          rewritten_sps_buffer_ = std::move(rewritten);
        }
        if (sps_parsed) {
          video.width = static_cast<uint16_t>(sps.width);
          video.height = static_cast<uint16_t>(sps.height);
          nalu.sps_id = static_cast<int32_t>(sps.id);
        } else {
          VX_LOG(LS_WARNING) << "Failed to parse SPS id from SPS slice.";
        }
        parsed_payload->frame_type = kVideoFrameKey;
        break;
      }
      case H264::kPps: {
        uint32_t pps_id = 0;
        uint32_t sps_id = 0;
        if (PpsParser::ParsePpsIds(body, body_size, &pps_id, &sps_id)) {
          nalu.pps_id = static_cast<int32_t>(pps_id);
          nalu.sps_id = static_cast<int32_t>(sps_id);
        } else {
          VX_LOG(LS_WARNING) << "Failed to parse PPS id and SPS id from PPS slice.";
        }
        break;
      }
      case H264::kStapA:
      case H264::kFuA:
        VX_LOG(LS_WARNING) << "Unexpected STAP-A or FU-A received.";
        return false;
      default:
        break;
    }
    if (h264.nal_unit_count < kMaxNalusPerPacket) {
      h264.nal_units[h264.nal_unit_count++] = nalu;
    } else {
      VX_LOG(LS_WARNING) << "Received packet containing more than " << kMaxNalusPerPacket
                         << " NAL units. Will not keep track sps and pps ids for all of them.";
    }
  }
  return true;
}

}  // namespace vxrtc
