#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_SENDING_QUEUE_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_SENDING_QUEUE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "vxrtc/api/video_codec.h"
#include "vxrtc/api/video_types.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/rtp_type_header.h"
#include "vxrtc/network/rtp_rtcp/rtp_video_header.h"

namespace vxrtc {

// Turns the encoded frames of one local SSRC into RTP packets and keeps them
// in order until the pacer takes them. Frames arrive on a track's thread, the
// pacer takes packets on its own, the conductor flushes: every packet access
// is under the queue lock, which is not held while a frame is packetized.
class RTPSendingQueue {
 public:
  RTPSendingQueue() = default;
  ~RTPSendingQueue() { Finalize(); }

  RTPSendingQueue(const RTPSendingQueue&) = delete;
  RTPSendingQueue& operator=(const RTPSendingQueue&) = delete;

  bool Initialize(unsigned int ssrc, bool is_audio);
  bool Finalize();

  bool ProcessOutgoingData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                           int64_t capture_time_ms, const uint8_t* payload, uint32_t size,
                           const RTPFragmentationHeader* fragmentation, const RTPTypeHeader* header);
  bool ProcessAudioData(FrameType frame_type, int8_t payload_type, uint32_t timestamp,
                        const uint8_t* payload, uint32_t size, const RTPFragmentationHeader* fragmentation,
                        const RTPAudioHeader* header);
  bool ProcessVideoData(RtpVideoCodecTypes codec, FrameType frame_type, int8_t payload_type,
                        uint32_t timestamp, int64_t capture_time_ms, const uint8_t* payload, uint32_t size,
                        const RTPFragmentationHeader* fragmentation, const RTPVideoHeader* header);

  bool IsEmpty();
  unsigned int QueueSize();
  void QueueSizeStatistics(unsigned int& size, uint64_t& pushed, uint64_t& popped);
  std::unique_ptr<RTPPacket> NextPacket();
  bool FlushQueue();
  // Keeps the frame being sent and drops the rest; later frames are dropped
  // until the next key frame.
  bool FlushQueueUnsend();
  // Drops `count` packets from the head; a video queue drops on to the next
  // key-frame start.
  bool PopPacket(unsigned int count);
  bool SetMaxPacketSize(unsigned int size);
  std::unique_ptr<RTPPacket> AllocatePacket();

  unsigned int ssrc() const { return ssrc_; }
  bool is_audio() const { return is_audio_; }

 private:
  using PacketList = std::deque<std::unique_ptr<RTPPacket>>;

  // Appends a whole frame, numbering video packets: a frame is queued
  // entirely or not at all.
  void AppendFrame(std::vector<std::unique_ptr<RTPPacket>> packets, bool key_frame);

  bool inited_ = false;
  unsigned int ssrc_ = 0;
  bool is_audio_ = false;
  uint16_t sequence_number_ = 1;
  uint32_t timestamp_offset_ = 0;
  unsigned int max_packet_size_ = kDefaultMaxPacketSize;
  int32_t last_rotation_ = kVideoRotation_0;
  std::mutex queue_mutex_;
  std::mutex packet_size_mutex_;
  PacketList packets_;
  uint64_t pushed_count_ = 0;
  uint64_t popped_count_ = 0;
  bool stuck_p_ = false;

  static constexpr unsigned int kDefaultMaxPacketSize = 1400;
  static constexpr unsigned int kVideoMaxPacketSize = 500;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_SENDING_QUEUE_H_
