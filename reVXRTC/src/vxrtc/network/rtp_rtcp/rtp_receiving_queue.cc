#include "vxrtc/network/rtp_rtcp/rtp_receiving_queue.h"

#include "vxrtc/media/video/h264/rtp_format_h264.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vx_utility/logging.h"

namespace vxrtc {

bool RtpReceivingQueue::Initialize(uint32_t ssrc, bool is_audio, InBoundRtpObserver* observer) {
  Finalize();
  ssrc_ = ssrc;
  is_audio_ = is_audio;
  observer_ = observer;
  return true;
}

bool RtpReceivingQueue::Finalize() {
  ssrc_ = 0;
  is_audio_ = false;
  started_ = false;
  last_sequence_number_ = 0;
  last_timestamp_ = 0;
  loss_counter_ = RtpLossCounter();
  current_video_frame_.reset();
  video_frames_.clear();
  audio_frames_.clear();
  encoded_image_ = EncodedImage();
  waiting_for_key_frame_ = true;
  observer_ = nullptr;
  return true;
}

bool RtpReceivingQueue::OnProcessPacket(std::unique_ptr<RTPPacket> packet) {
  if (!packet) return false;
  if (is_audio_) {
    if (!audio_buffer_) audio_buffer_.reset(new RtpRecvBufQueueAudio(ssrc_));
    audio_buffer_->Push(std::move(packet));
    OutputRtpPacketFromQueue();
    return true;
  }
  if (!started_) {
    last_sequence_number_ = static_cast<uint16_t>(packet->SequenceNumber() - 1);
    last_timestamp_ = packet->Timestamp() - 1;
    started_ = true;
    VX_LOG(LS_INFO) << "received the first video packet for ssrc = " << ssrc_
                    << ", current_sn = " << packet->SequenceNumber();
  }
  if (!OnProcessVideoPacket(packet.get())) {
    VX_LOG(LS_ERROR) << "failed in OnProcessVideoPacket";
    return false;
  }
  return true;
}

bool RtpReceivingQueue::OutputRtpPacketFromQueue() {
  if (!audio_buffer_) return false;
  while (true) {
    RTPPacket* packet = audio_buffer_->GetEarliest();
    if (packet == nullptr) {
      if (observer_) observer_->OnMaxDelay(ssrc_, audio_buffer_->GetMaxDelay());
      return true;
    }
    if (!started_) {
      last_sequence_number_ = static_cast<uint16_t>(packet->SequenceNumber() - 1);
      last_timestamp_ = packet->Timestamp() - 1;
      started_ = true;
      VX_LOG(LS_INFO) << "received the first audio packet for ssrc = " << ssrc_
                      << ", current_sn = " << packet->SequenceNumber();
    }
    if (!OnProcessAudioPacket(packet)) {
      VX_LOG(LS_ERROR) << "failed in OnProcessAudioPacket";
      return false;
    }
    audio_buffer_->Pop();
  }
}

bool RtpReceivingQueue::CheckAndSetPacketInfo(RTPPacket* packet, bool& lost) {
  lost = false;
  const uint16_t sequence_number = packet->SequenceNumber();
  const uint32_t timestamp = packet->Timestamp();
  const uint16_t expected = static_cast<uint16_t>(last_sequence_number_ + 1);
  // Counted by RFC 3550's rules: a late or repeated packet loses nothing.
  const uint32_t count = loss_counter_.OnPacket(sequence_number);
  if (sequence_number != expected) {
    vx_utility::LogMessage line(__FILE__, __func__, __LINE__, vx_utility::LS_WARNING_FORCED);
    line << "packet loss..., last_ts = " << last_timestamp_ << " last_sn = " << last_sequence_number_
         << " current_ts = " << timestamp << " current_sn = " << sequence_number
         << " loss_packet_count = " << count << " for ssrc = " << ssrc_;
    if (is_audio_ && ssrc_ >= kRemoteAudioSsrcBase && audio_buffer_) {
      line << " last_pop_diff = " << ElapseTime(audio_buffer_->GetLastPopTime(), GetSystemTimeMS())
           << " buffer queue size = " << audio_buffer_->GetListSize();
    }
    lost = true;
    if (count > 0 && observer_) observer_->OnLostRtpPacket(ssrc_, count);
  }
  last_sequence_number_ = sequence_number;
  last_timestamp_ = timestamp;
  return true;
}

bool RtpReceivingQueue::ResetEncodedImage() {
  encoded_image_ = EncodedImage();
  encoded_image_._frameType = kVideoFrameDelta;
  encoded_image_._completeFrame = true;
  return true;
}

void RtpReceivingQueue::StartNewImage() {
  EncodedImage next;
  next._encodedWidth = encoded_image_._encodedWidth;
  next._encodedHeight = encoded_image_._encodedHeight;
  next.rotation_ = encoded_image_.rotation_;
  next.stream_kind_ = encoded_image_.stream_kind_;
  next._frameType = kVideoFrameDelta;
  next._completeFrame = true;
  encoded_image_ = next;
}

void RtpReceivingQueue::DropAssembly() {
  ResetEncodedImage();
  waiting_for_key_frame_ = true;
  current_video_frame_.reset();
}

bool RtpReceivingQueue::OnProcessVideoPacket(RTPPacket* packet) {
  if (is_audio_) {
    VX_LOG(LS_ERROR) << "audio queue doesn't suport this function";
    return false;
  }
  const uint16_t sequence_number = packet->SequenceNumber();
  const uint32_t pts = packet->Timestamp();
  const uint32_t packet_size = static_cast<uint32_t>(packet->size());
  RTPHeader header;
  packet->GetHeader(&header);
  const uint32_t previous_timestamp = last_timestamp_;
  bool lost = false;
  CheckAndSetPacketInfo(packet, lost);
  if (lost) DropAssembly();

  if (pts != previous_timestamp) {
    if (current_video_frame_) {
      VX_LOGF(LS_WARNING_FORCED,
              "new frame but current_video_frame_ is not nullptr, ssrc = %u, current_ts = %u, current_sn = %u",
              ssrc_, pts, sequence_number);
    }
    current_video_frame_.reset(new RtpVideoFrame());
    StartNewImage();
  }
  if (!current_video_frame_) {
    if (observer_) observer_->OnDropRtpPacket(ssrc_, packet_size);
    return true;
  }
  if (packet->payload_size() == 0) {
    VX_LOGF(LS_WARNING_FORCED,
            "no payload for this packet, ssrc = %u, packet->headers_size() = %u, packet->payload_size() = %u, "
            "packet->padding_size() = %u, packet->size() = %u, current_ts = %u, current_sn = %u",
            ssrc_, static_cast<unsigned>(packet->headers_size()), static_cast<unsigned>(packet->payload_size()),
            static_cast<unsigned>(packet->padding_size()), packet_size, pts, sequence_number);
    return true;
  }
  RtpDepacketizerH264 depacketizer;
  ParsedPayload parsed;
  if (!depacketizer.Parse(&parsed, packet->payload(), packet->payload_size())) {
    VX_LOGF(LS_WARNING_FORCED, "failed to parse this packet, ssrc = %u, current_ts = %u, current_sn = %u", ssrc_,
            pts, sequence_number);
    DropAssembly();
    if (observer_) observer_->OnDropRtpPacket(ssrc_, packet_size);
    return true;
  }

  const CustomRtpAttribute& attribute = packet->custom_attribute();
  encoded_image_._timeStamp = pts;
  if (header.has_video_rotation) encoded_image_.rotation_ = header.video_rotation;
  if (encoded_image_._frameType == kVideoFrameDelta) encoded_image_._frameType = parsed.frame_type;
  if (!(encoded_image_._encodedHeight != 0 && parsed.video_header.height == 0)) {
    encoded_image_._encodedHeight = parsed.video_header.height;
  }
  if (!(encoded_image_._encodedWidth != 0 && parsed.video_header.width == 0)) {
    encoded_image_._encodedWidth = parsed.video_header.width;
  }
  if (attribute.Has(CustomRtpAttribute::kDiscontinuity)) encoded_image_.discontinuity_ = true;
  if (attribute.Has(CustomRtpAttribute::kUserChanged)) current_video_frame_->SetUserChanged(true);
  if (attribute.Has(CustomRtpAttribute::kIFrameOnly)) current_video_frame_->SetIFrameOnly(true);
  encoded_image_.user_id_ = attribute.user_id;
  encoded_image_.stream_kind_ = attribute.stream_kind();
  if (!current_video_frame_->GetBuffer()->AppendData(parsed.payload, static_cast<uint32_t>(parsed.payload_length))) {
    VX_LOG(LS_ERROR) << "failed in AppendData";
    DropAssembly();
    return false;
  }

  if (!packet->Marker()) return true;
  if (waiting_for_key_frame_ && encoded_image_._frameType != kVideoFrameKey) {
    VX_LOG(LS_WARNING) << "wait the key frame"
                       << ", but this frame: ssrc = " << ssrc_ << " pts = " << pts << " is not a key frame, drop it.";
    if (observer_) observer_->OnDropRtpPacket(ssrc_, packet_size);
    return true;
  }
  waiting_for_key_frame_ = false;
  current_video_frame_->SetEncodedImage(&encoded_image_);
  const EncodedImage* image = current_video_frame_->GetEncodedImage();
  if (image->_length < 4) {
    VX_LOGF(LS_ERROR_FORCED, "frame: ssrc = %u pts = %u size is unexpected:%u ", ssrc_, pts,
            static_cast<unsigned>(image->_length));
    return true;
  }
  const uint8_t* data = image->_buffer;
  if (data[0] != 0 || data[1] != 0) {
    VX_LOGF(LS_ERROR_FORCED, "frame: ssrc = %u pts = %u, unexpected frame data, size=%u, data=%02x%02x%02x%02x",
            ssrc_, pts, static_cast<unsigned>(image->_length), data[0], data[1], data[2], data[3]);
    return true;
  }
  PushReadyVideoFrame(std::move(current_video_frame_));
  return true;
}

void RtpReceivingQueue::PushReadyVideoFrame(std::unique_ptr<RtpVideoFrame> frame) {
  if (video_frames_.size() >= kMaxReadyFrames) {
    // Whatever is queued up to the next key frame can no longer be decoded
    // once its head goes.
    size_t dropped = 0;
    do {
      if (observer_) observer_->OnDropRtpPacket(ssrc_, static_cast<uint32_t>(video_frames_.front()->GetBuffer()->size));
      video_frames_.pop_front();
      ++dropped;
    } while (!video_frames_.empty() && video_frames_.front()->GetEncodedImage()->_frameType != kVideoFrameKey);
    VX_LOG(LS_WARNING) << "ready video frames over the limit, dropped " << dropped << " for ssrc = " << ssrc_;
    if (video_frames_.empty() && frame->GetEncodedImage()->_frameType != kVideoFrameKey) {
      waiting_for_key_frame_ = true;
      if (observer_) observer_->OnDropRtpPacket(ssrc_, static_cast<uint32_t>(frame->GetBuffer()->size));
      return;
    }
  }
  video_frames_.push_back(std::move(frame));
}

void RtpReceivingQueue::PushReadyAudioFrame(std::unique_ptr<RtpAudioFrame> frame) {
  if (audio_frames_.size() >= kMaxReadyFrames) {
    VX_LOG(LS_WARNING) << "ready audio frames over the limit, drop the oldest for ssrc = " << ssrc_;
    audio_frames_.pop_front();
  }
  audio_frames_.push_back(std::move(frame));
}

bool RtpReceivingQueue::OnProcessAudioPacket(RTPPacket* packet) {
  if (!is_audio_) {
    VX_LOG(LS_ERROR) << "video queue doesn't suport this function";
    return false;
  }
  RTPHeader header;
  packet->GetHeader(&header);
  bool lost = false;
  CheckAndSetPacketInfo(packet, lost);
  if (packet->payload_size() == 0) return true;
  const CustomRtpAttribute& attribute = packet->custom_attribute();
  if (!attribute.Has(CustomRtpAttribute::kSpeech)) {
    if (observer_) observer_->OnRecvDropDummyAudioPacket(ssrc_, static_cast<uint32_t>(packet->size()));
    return true;
  }
  std::unique_ptr<RtpAudioFrame> frame(new RtpAudioFrame());
  if (!frame->SetData(packet->payload(), static_cast<uint32_t>(packet->payload_size()))) {
    VX_LOG(LS_ERROR) << "failed in frame->SetData";
    return false;
  }
  frame->SetTimestampMs(packet->Timestamp() / 48);
  if (header.has_audio_level) {
    frame->SetAudioLevel(header.audio_level);
    frame->SetVoiceActivity(header.voice_activity);
  } else {
    VX_LOG(LS_WARNING) << "no audio level for ssrc =" << ssrc_;
    frame->SetAudioLevel(kAudioLevelUnknown);
    frame->SetVoiceActivity(false);
  }
  frame->SetDiscontinuity(attribute.Has(CustomRtpAttribute::kDiscontinuity));
  PushReadyAudioFrame(std::move(frame));
  return true;
}

bool RtpReceivingQueue::IsEmpty() const { return is_audio_ ? audio_frames_.empty() : video_frames_.empty(); }

std::unique_ptr<RtpVideoFrame> RtpReceivingQueue::NextVideoFrame() {
  if (is_audio_) {
    VX_LOG(LS_ERROR) << "audio queue doesn't suport this function";
    return nullptr;
  }
  if (video_frames_.empty()) {
    VX_LOG(LS_ERROR) << "no frame";
    return nullptr;
  }
  std::unique_ptr<RtpVideoFrame> frame = std::move(video_frames_.front());
  video_frames_.pop_front();
  return frame;
}

std::unique_ptr<RtpAudioFrame> RtpReceivingQueue::NextAudioFrame() {
  if (!is_audio_) {
    VX_LOG(LS_ERROR) << "video queue doesn't suport this function";
    return nullptr;
  }
  if (audio_frames_.empty()) {
    VX_LOG(LS_ERROR) << "no frame";
    return nullptr;
  }
  std::unique_ptr<RtpAudioFrame> frame = std::move(audio_frames_.front());
  audio_frames_.pop_front();
  return frame;
}

bool RtpReceivingQueue::OnUserChanged() {
  DropAssembly();
  video_frames_.clear();
  audio_frames_.clear();
  return true;
}

bool RtpReceivingQueue::Flush() {
  started_ = false;
  last_sequence_number_ = 0;
  last_timestamp_ = 0;
  loss_counter_ = RtpLossCounter();
  DropAssembly();
  video_frames_.clear();
  audio_frames_.clear();
  if (audio_buffer_) audio_buffer_->Reset();
  return true;
}

}  // namespace vxrtc
