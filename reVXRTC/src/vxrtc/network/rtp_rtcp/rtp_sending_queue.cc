#include "vxrtc/network/rtp_rtcp/rtp_sending_queue.h"

#include <cstring>
#include <utility>

#include "vx_utility/logging.h"
#include "vxrtc/crypto/random.h"
#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/network/rtp_rtcp/rtp_header_extension.h"
#include "vxrtc/network/rtp_rtcp/rtp_header_extensions.h"

namespace vxrtc {

namespace {

constexpr size_t kPacketCapacity = 1400;

bool StartsKeyFrame(const RTPPacket& packet) {
  const CustomRtpAttribute& a = packet.custom_attribute();
  return a.Has(CustomRtpAttribute::kKeyFrame) && a.Has(CustomRtpAttribute::kFirstPacket);
}

// Writes a one-byte extension of the packet's map when its size is in range.
template <typename Extension, typename... Values>
void WriteExtension(RTPPacket& packet, Values... values) {
  if (Extension::kValueSizeBytes < 1 || Extension::kValueSizeBytes > 16) return;
  uint8_t length = 0;
  uint8_t* value = packet.AllocateExtension(Extension::kId, Extension::kValueSizeBytes, &length);
  if (value) Extension::Write(value, values...);
}

}  // namespace

bool RTPSendingQueue::Initialize(unsigned int ssrc, bool is_audio) {
  Finalize();
  ssrc_ = ssrc;
  is_audio_ = is_audio;
  uint32_t offset = 0;
  uint16_t sequence = 0;
  GenerateRandomNumber(&offset, sizeof offset);
  GenerateRandomNumber(&sequence, sizeof sequence);
  timestamp_offset_ = offset;
  sequence_number_ = sequence == 0 ? 1 : sequence;
  {
    std::lock_guard<std::mutex> lock(packet_size_mutex_);
    if (!is_audio) max_packet_size_ = kVideoMaxPacketSize;
  }
  inited_ = true;
  return true;
}

bool RTPSendingQueue::Finalize() {
  inited_ = false;
  ssrc_ = 0;
  is_audio_ = false;
  sequence_number_ = 1;
  timestamp_offset_ = 0;
  last_rotation_ = kVideoRotation_0;
  {
    std::lock_guard<std::mutex> lock(packet_size_mutex_);
    max_packet_size_ = kDefaultMaxPacketSize;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  stuck_p_ = false;
  packets_.clear();
  pushed_count_ = popped_count_ = 0;
  return true;
}

bool RTPSendingQueue::ProcessOutgoingData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                                          int64_t capture_time_ms, const uint8_t* payload, uint32_t size,
                                          const RTPFragmentationHeader* fragmentation,
                                          const RTPTypeHeader* header) {
  if (!inited_) {
    VX_LOG(LS_ERROR) << "non-init";
    return false;
  }
  if (header == nullptr || (payload == nullptr && size != 0)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  const uint32_t rtp_timestamp = timestamp + timestamp_offset_;
  if (is_audio_) {
    if (!ProcessAudioData(frame_type, payload_type, rtp_timestamp, payload, size, fragmentation, &header->Audio)) {
      VX_LOG(LS_ERROR) << "failed in ProcessAudioData";
      return false;
    }
    return true;
  }
  if (!ProcessVideoData(kRtpVideoH264, frame_type, payload_type, rtp_timestamp, capture_time_ms, payload, size,
                        fragmentation, &header->Video)) {
    VX_LOG(LS_ERROR) << "failed ProcessVideoData";
    return false;
  }
  return true;
}

bool RTPSendingQueue::ProcessAudioData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                                       const uint8_t* payload, uint32_t size,
                                       const RTPFragmentationHeader* /*fragmentation*/,
                                       const RTPAudioHeader* header) {
  if (header == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  std::unique_ptr<RTPPacket> packet = AllocatePacket();
  packet->SetFrameType(frame_type);
  packet->SetPayloadType(static_cast<uint8_t>(payload_type));
  packet->SetTimestamp(timestamp);
  WriteExtension<AudioLevel>(*packet, header->voiceActivity, header->audioLevel);
  uint8_t* out = packet->AllocatePayload(size);
  if (out == nullptr) {
    VX_LOG(LS_ERROR) << "failed in rtp_packet->AllocatePayload";
    return false;
  }
  if (size > 0) std::memcpy(out, payload, size);
  const bool speech = frame_type == kAudioFrameSpeech;
  CustomRtpAttribute attribute = packet->custom_attribute();
  attribute.Set(CustomRtpAttribute::kEncrypted, true);
  attribute.Set(CustomRtpAttribute::kKeyFrame, speech);
  attribute.Set(CustomRtpAttribute::kSpeech, speech);
  attribute.Set(CustomRtpAttribute::kAudio, true);
  packet->SetCustomAttribute(attribute);
  std::vector<std::unique_ptr<RTPPacket>> frame;
  frame.push_back(std::move(packet));
  AppendFrame(std::move(frame), false);
  return true;
}

bool RTPSendingQueue::ProcessVideoData(RtpVideoCodecTypes /*codec*/, FrameType frame_type, int8_t payload_type,
                                       uint32_t timestamp, int64_t /*capture_time_ms*/, const uint8_t* payload,
                                       uint32_t size, const RTPFragmentationHeader* fragmentation,
                                       const RTPVideoHeader* header) {
  if (header == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  const bool key_frame = frame_type == kVideoFrameKey;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (stuck_p_) {
      if (!key_frame) return true;
      stuck_p_ = false;
      VX_LOG(LS_INFO) << "ssrc_ = " << ssrc_ << ", release stuck_p_";
    }
  }
  if (size == 0) return false;

  std::unique_ptr<RTPPacket> header_template = AllocatePacket();
  header_template->SetPayloadType(static_cast<uint8_t>(payload_type));
  header_template->SetTimestamp(timestamp);
  WriteExtension<VideoOrientation>(*header_template, header->rotation);
  last_rotation_ = header->rotation;

  unsigned int max_packet_size = 0;
  {
    std::lock_guard<std::mutex> lock(packet_size_mutex_);
    max_packet_size = max_packet_size_;
  }
  if (max_packet_size <= header_template->headers_size()) {
    VX_LOGF(LS_ERROR, "packet size too small = %u", max_packet_size);
    return false;
  }
  const size_t max_payload = max_packet_size - header_template->headers_size();

  RtpPacketizerH264 packetizer(max_payload, header->h264.packetization_mode);
  if (!packetizer.SetPayloadData(payload, size, fragmentation)) {
    VX_LOG(LS_ERROR) << "failed in packetizer->SetPayloadData";
    return false;
  }
  std::vector<std::unique_ptr<RTPPacket>> frame;
  bool last = false;
  while (!last) {
    std::unique_ptr<RTPPacket> packet = AllocatePacket();
    packet->SetFrameType(frame_type);
    if (!packet->CopyHeaderFrom(*header_template) || !packetizer.NextPacket(packet.get(), &last)) {
      VX_LOG(LS_ERROR) << "failed in packetizer->NextPacke";
      return false;
    }
    if (packet->payload_size() > max_payload) {
      VX_LOGF(LS_ERROR, "payload size is too big = %u", static_cast<unsigned>(packet->payload_size()));
      return false;
    }
    if (packet->size() > max_packet_size) {
      VX_LOGF(LS_ERROR,
              "packet size too big, ssrc_ = %u, packet_size_ = %u, packet->size() = %u, "
              "packet->headers_size() = %u, packet->payload_size() = %u, packet->padding_size() = %u",
              ssrc_, max_packet_size, static_cast<unsigned>(packet->size()),
              static_cast<unsigned>(packet->headers_size()), static_cast<unsigned>(packet->payload_size()),
              static_cast<unsigned>(packet->padding_size()));
      return false;
    }
    frame.push_back(std::move(packet));
  }
  AppendFrame(std::move(frame), key_frame);
  return true;
}

void RTPSendingQueue::AppendFrame(std::vector<std::unique_ptr<RTPPacket>> packets, bool key_frame) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  bool first = true;
  for (std::unique_ptr<RTPPacket>& packet : packets) {
    if (!is_audio_) {
      packet->SetSequenceNumber(sequence_number_++);
      CustomRtpAttribute attribute = packet->custom_attribute();
      attribute.Set(CustomRtpAttribute::kEncrypted, key_frame && first);
      attribute.Set(CustomRtpAttribute::kKeyFrame, key_frame);
      attribute.Set(CustomRtpAttribute::kFirstPacket, first);
      packet->SetCustomAttribute(attribute);
    }
    first = false;
    packets_.push_back(std::move(packet));
    ++pushed_count_;
  }
}

bool RTPSendingQueue::IsEmpty() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return packets_.empty();
}

unsigned int RTPSendingQueue::QueueSize() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return static_cast<unsigned int>(packets_.size());
}

void RTPSendingQueue::QueueSizeStatistics(unsigned int& size, uint64_t& pushed, uint64_t& popped) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  size = static_cast<unsigned int>(packets_.size());
  pushed = pushed_count_;
  popped = popped_count_;
}

std::unique_ptr<RTPPacket> RTPSendingQueue::NextPacket() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (packets_.empty()) {
    VX_LOG(LS_ERROR) << "no packet available";
    return nullptr;
  }
  std::unique_ptr<RTPPacket> packet = std::move(packets_.front());
  packets_.pop_front();
  ++popped_count_;
  return packet;
}

bool RTPSendingQueue::FlushQueue() {
  VX_LOG(LS_INFO) << "ssrc_ = " << ssrc_;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  packets_.clear();
  pushed_count_ = popped_count_ = 0;
  return true;
}

bool RTPSendingQueue::FlushQueueUnsend() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  stuck_p_ = true;
  PacketList kept;
  while (!packets_.empty()) {
    kept.push_back(std::move(packets_.front()));
    packets_.pop_front();
    if (kept.back()->Marker()) {
      VX_LOG(LS_INFO) << "ssrc_ = " << ssrc_ << ", remain size = " << kept.size() - 1;
      break;
    }
  }
  packets_.swap(kept);
  pushed_count_ = popped_count_ = 0;
  return true;
}

bool RTPSendingQueue::PopPacket(unsigned int count) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (packets_.empty()) {
    VX_LOG(LS_ERROR) << "no packet available";
    return false;
  }
  if (count >= packets_.size()) {
    packets_.clear();
    return true;
  }
  if (is_audio_) {
    for (unsigned int i = 0; i < count; ++i) {
      packets_.pop_front();
      ++popped_count_;
    }
    return true;
  }
  unsigned int dropped = 0;
  while (!packets_.empty() && (dropped < count || !StartsKeyFrame(*packets_.front()))) {
    packets_.pop_front();
    ++popped_count_;
    ++dropped;
  }
  if (!packets_.empty()) VX_LOG(LS_INFO) << "drop video sending queue data, drop size = " << dropped;
  return true;
}

bool RTPSendingQueue::SetMaxPacketSize(unsigned int size) {
  std::lock_guard<std::mutex> lock(packet_size_mutex_);
  VX_LOG(LS_INFO) << "new packet_size_ = " << size;
  max_packet_size_ = size;
  return true;
}

std::unique_ptr<RTPPacket> RTPSendingQueue::AllocatePacket() {
  const RtpHeaderExtensionMap* map =
      is_audio_ ? RtpHeaderExtensionMap::GetAudioExtensionMap() : RtpHeaderExtensionMap::GetVideoExtensionMap();
  std::unique_ptr<RTPPacket> packet(new RTPPacket(map, kPacketCapacity));
  packet->SetSsrc(ssrc_);
  return packet;
}

}  // namespace vxrtc
