#include "vxrtc/network/rtp_rtcp/rtp_receiver.h"

#include "vxrtc/network/rtp_rtcp/rtputils.h"
#include "vx_utility/logging.h"

namespace vxrtc {

RtpRtcpReceiverImp::~RtpRtcpReceiverImp() { Finalize(); }

bool RtpRtcpReceiverImp::Initialize(InBoundRtpObserver* observer, InBoundRtpMediaObserver* media_observer) {
  Finalize();
  observer_ = observer;
  media_observer_ = media_observer;
  thread_.SetName("RtpReceiver");
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  initialized_ = true;
  return true;
}

bool RtpRtcpReceiverImp::Finalize() {
  initialized_ = false;
  thread_.Stop();
  stop_ = false;
  {
    std::lock_guard<std::mutex> lock(packet_mutex_);
    flush_requested_ = false;
    pending_packets_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    remote_track_map_.clear();
    receive_queue_map_.clear();
  }
  observer_ = nullptr;
  media_observer_ = nullptr;
  return true;
}

bool RtpRtcpReceiverImp::RegisterRemoteTrack(RemoteTrack* track) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (track == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  std::lock_guard<std::mutex> lock(registry_mutex_);
  const uint32_t ssrc = track->GetSsrc();
  if (remote_track_map_.count(ssrc)) {
    VX_LOGF(LS_WARNING, "the ssrc = %u already registered for remote_track_map_", ssrc);
  }
  if (receive_queue_map_.count(ssrc)) {
    VX_LOGF(LS_WARNING, "the ssrc = %u already registered for receive_queue_map_", ssrc);
  }
  remote_track_map_.insert(std::make_pair(ssrc, track));
  QueueRef queue = std::make_shared<RtpReceivingQueue>();
  if (!queue->Initialize(ssrc, track->IsAudio(), observer_)) {
    VX_LOG(LS_ERROR) << "failed in queue->Initialize";
    return false;
  }
  receive_queue_map_.insert(std::make_pair(ssrc, queue));
  return true;
}

bool RtpRtcpReceiverImp::WantsPacket(bool is_rtcp, const uint8_t* data, unsigned int size) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  if (IsValidPacket(is_rtcp, data, size)) return !is_rtcp;
  VX_LOGF(LS_ERROR, "Dropping incoming is_rtcp = %d, packet_size = %u", is_rtcp ? 1 : 0, size);
  return false;
}

bool RtpRtcpReceiverImp::OnRtpPacket(const uint8_t* data, unsigned int size, const CustomRtpAttribute& attribute) {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  uint8_t payload_type = 0;
  if (!GetRtpPayloadType(data, size, &payload_type) || size < kFixedRtpHeaderSize) {
    VX_LOG(LS_ERROR) << "failed to rtp_packet->Parse";
    return false;
  }
  const RtpHeaderExtensionMap* extensions = IsAudioPayloadType(payload_type)
                                                ? RtpHeaderExtensionMap::GetAudioExtensionMap()
                                                : RtpHeaderExtensionMap::GetVideoExtensionMap();
  std::unique_ptr<RTPPacket> packet(new RTPPacket(extensions));
  if (!packet->Parse(data, size)) {
    VX_LOG(LS_ERROR) << "failed to rtp_packet->Parse";
    return false;
  }
  CustomRtpAttribute stamped = attribute;
  const uint32_t index = packet->Ssrc() - kRemoteVideoSsrcBase;
  {
    std::lock_guard<std::mutex> lock(user_map_mutex_);
    if (index < video_user_ids_.size()) {
      stamped.user_id = video_user_ids_[index];
      stamped.set_stream_kind(video_user_types_[index] == kMediaTypeDesktopVideo ? 2 : 1);
    } else {
      stamped.user_id = 0;
      stamped.set_stream_kind(1);
    }
  }
  packet->SetCustomAttribute(stamped);
  if (observer_) {
    observer_->OnRecvRtpPacket(packet->Ssrc(), packet->SequenceNumber(), packet->Timestamp(),
                               static_cast<uint32_t>(packet->size()));
  }
  std::lock_guard<std::mutex> lock(packet_mutex_);
  if (pending_packets_.size() >= kMaxPendingPackets) {
    VX_LOGF(LS_WARNING, "too many pending packets (%u), drop this one of ssrc = %u",
            static_cast<unsigned>(pending_packets_.size()), packet->Ssrc());
    if (observer_) observer_->OnDropRtpPacket(packet->Ssrc(), static_cast<uint32_t>(packet->size()));
    return false;
  }
  pending_packets_.push_back(std::move(packet));
  return true;
}

bool RtpRtcpReceiverImp::OnVideoUserMapChanged(const unsigned int* user_ids, const StreamMediaType* types,
                                               unsigned int count) {
  if (count > 0 && (user_ids == nullptr || types == nullptr)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  std::lock_guard<std::mutex> lock(user_map_mutex_);
  video_user_ids_.assign(user_ids, user_ids + count);
  video_user_types_.assign(types, types + count);
  return true;
}

bool RtpRtcpReceiverImp::FlushAllData() {
  if (!initialized_) {
    VX_LOG(LS_ERROR) << "non-inited";
    return false;
  }
  std::lock_guard<std::mutex> lock(packet_mutex_);
  flush_requested_ = true;
  return true;
}

void RtpRtcpReceiverImp::FlushLocked() {
  VX_LOG(LS_INFO) << "flush all receiving queues, pending packets dropped = " << pending_packets_.size();
  pending_packets_.clear();
  std::lock_guard<std::mutex> registry(registry_mutex_);
  for (auto& entry : receive_queue_map_) entry.second->Flush();
  flush_requested_ = false;
}

void RtpRtcpReceiverImp::Run(vx_utility::Thread* /*thread*/) {
  while (!stop_) {
    std::unique_ptr<RTPPacket> packet;
    {
      std::lock_guard<std::mutex> lock(packet_mutex_);
      if (flush_requested_) {
        FlushLocked();
        continue;
      }
      if (!pending_packets_.empty()) {
        packet = std::move(pending_packets_.front());
        pending_packets_.pop_front();
      }
    }
    if (packet) {
      ProcessPacket(std::move(packet));
      continue;
    }
    PollAudioQueues();
    vx_utility::Thread::Sleep(kIdleSleepMs);
  }
}

void RtpRtcpReceiverImp::ProcessPacket(std::unique_ptr<RTPPacket> packet) {
  const uint32_t ssrc = packet->Ssrc();
  QueueRef queue;
  RemoteTrack* track = nullptr;
  {
    std::lock_guard<std::mutex> lock(registry_mutex_);
    auto queue_it = receive_queue_map_.find(ssrc);
    auto track_it = remote_track_map_.find(ssrc);
    if (queue_it == receive_queue_map_.end() || track_it == remote_track_map_.end()) {
      VX_LOGF(LS_WARNING, "the ssrc = %u of this packet is not registered, drop it.", ssrc);
      return;
    }
    queue = queue_it->second;
    track = track_it->second;
  }
  if (packet->custom_attribute().Has(CustomRtpAttribute::kUserChanged)) {
    track->OnUserChanged();
    queue->OnUserChanged();
  }
  const bool is_audio = track->IsAudio();
  if (media_observer_) {
    if (is_audio) {
      media_observer_->OnRecvRtpAudioPacket();
    } else {
      media_observer_->OnRecvRtpVideoPacket();
    }
  }
  const uint8_t payload_type = packet->PayloadType();
  if (!track->IsValidPayloadType(payload_type)) {
    VX_LOGF(LS_WARNING, "receive unknown payload type = %u for ssrc = %u", payload_type, ssrc);
    return;
  }
  if (!queue->OnProcessPacket(std::move(packet))) {
    VX_LOGF(LS_WARNING, "failed in to OnProcessPacket for ssrc = %d", static_cast<int>(ssrc));
  }
  while (!stop_ && !queue->IsEmpty()) {
    if (queue->IsAudio()) {
      track->OnAudioFrame(queue->NextAudioFrame());
    } else {
      track->OnVideoFrame(queue->NextVideoFrame());
    }
  }
}

void RtpRtcpReceiverImp::PollAudioQueues() {
  std::lock_guard<std::mutex> lock(registry_mutex_);
  for (auto& entry : receive_queue_map_) {
    RtpReceivingQueue& queue = *entry.second;
    if (!queue.IsAudio()) continue;
    auto track_it = remote_track_map_.find(entry.first);
    if (track_it == remote_track_map_.end()) {
      VX_LOGF(LS_WARNING, "the ssrc = %u of this packet is not registered, skip this.", entry.first);
      continue;
    }
    if (!queue.OutputRtpPacketFromQueue()) continue;
    while (!stop_ && !queue.IsEmpty()) track_it->second->OnAudioFrame(queue.NextAudioFrame());
  }
}

}  // namespace vxrtc
