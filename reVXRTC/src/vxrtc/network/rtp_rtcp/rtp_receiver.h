#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVER_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vxrtc/network/engine_services.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/rtp_receiving_queue.h"
#include "vxrtc/stats/stats_observers.h"
#include "vx_utility/thread.h"

namespace vxrtc {

// Entry point of received media. Packets are parsed on the caller's thread
// and queued; the "RtpReceiver" thread routes them by SSRC into the
// receiving queue of a registered remote track and hands the finished
// frames to the track.
class RtpRtcpReceiverImp : public RtpRtcpReceiver, public vx_utility::Runnable {
 public:
  // Packets waiting for the receiver thread; more are refused and counted
  // as dropped.
  static constexpr size_t kMaxPendingPackets = 4096;
  static constexpr unsigned int kIdleSleepMs = 10;

  RtpRtcpReceiverImp() = default;
  ~RtpRtcpReceiverImp() override;
  RtpRtcpReceiverImp(const RtpRtcpReceiverImp&) = delete;
  RtpRtcpReceiverImp& operator=(const RtpRtcpReceiverImp&) = delete;

  bool Initialize(InBoundRtpObserver* observer, InBoundRtpMediaObserver* media_observer);
  bool Finalize();
  // The track is not owned; it stays registered until Finalize.
  bool RegisterRemoteTrack(RemoteTrack* track);
  bool FlushAllData();
  static bool IsAudioPayloadType(uint8_t payload_type) { return payload_type == kAudioPayloadType; }

  // RtpRtcpReceiver
  bool WantsPacket(bool is_rtcp, const uint8_t* data, unsigned int size) override;
  bool OnRtpPacket(const uint8_t* data, unsigned int size, const CustomRtpAttribute& attribute) override;
  bool OnVideoUserMapChanged(const unsigned int* user_ids, const StreamMediaType* types,
                             unsigned int count) override;

  // Runnable
  void Run(vx_utility::Thread* thread) override;
  void Stop() override { stop_ = true; }

 private:
  using QueueRef = std::shared_ptr<RtpReceivingQueue>;

  void FlushLocked();
  void ProcessPacket(std::unique_ptr<RTPPacket> packet);
  void PollAudioQueues();

  std::atomic<bool> initialized_{false};
  std::atomic<bool> stop_{false};
  bool flush_requested_ = false;
  vx_utility::Thread thread_;
  std::mutex registry_mutex_;
  std::mutex packet_mutex_;
  std::map<uint32_t, RemoteTrack*> remote_track_map_;
  std::map<uint32_t, QueueRef> receive_queue_map_;
  std::deque<std::unique_ptr<RTPPacket>> pending_packets_;
  InBoundRtpObserver* observer_ = nullptr;
  InBoundRtpMediaObserver* media_observer_ = nullptr;
  // The relay's video user map, indexed by SSRC - kRemoteVideoSsrcBase. The
  // transport changes it on the thread that delivers packets; the lock
  // keeps other callers (recording playback, tests) safe too.
  std::mutex user_map_mutex_;
  std::vector<uint32_t> video_user_ids_;
  std::vector<StreamMediaType> video_user_types_;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_RECEIVER_H_
