#ifndef VXRTC_STATS_STATS_RECORDS_H_
#define VXRTC_STATS_STATS_RECORDS_H_

#include <cstdint>
#include <string>

namespace vxrtc {

// Statistics records. Members are named after the document's keys; members
// that the document does not show are commented. Counters wrap, nothing
// saturates.

struct LatestLocalVideoTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t queue_sample_count;  // not in the document
  uint32_t captured_video_frame_count;
  uint32_t mute_captured_video_frame_count;
  uint32_t drop_by_encoder_captured_video_frame_count;
  uint32_t drop_by_network_captured_video_frame_count;
  uint32_t encode_video_frame_count;
  uint32_t encode_duplicate_video_frame_count;
  uint32_t send_encoded_video_frame_count;
  uint32_t encoded_key_frame_count;
  uint32_t encoded_nonekey_frame_count;
  uint64_t encoded_video_frame_size_count;
  uint64_t encoded_key_frame_size_count;
  uint64_t encoded_nonekey_frame_size_count;
  uint32_t encoded_avg_key_frame_avg_size;
  uint32_t encoded_nonekey_frame_avg_size;
  uint32_t encoded_video_frame_bitrate;
  uint32_t captured_video_frame_rate;
  uint32_t send_encoded_video_frame_rate;
  uint32_t max_encoded_frame_size;
  uint32_t max_sending_queue_size;
  uint32_t min_sending_queue_size;
  uint32_t queue_size_sum;  // not in the document
  uint32_t avg_sending_queue_size;
  uint32_t big_key_frame_count;
  uint32_t big_nonekey_frame_count;
};

struct AccumulatedLocalVideoTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t captured_video_frame_count;
  uint32_t mute_captured_video_frame_count;
  uint32_t drop_by_encoder_captured_video_frame_count;
  uint32_t drop_by_network_captured_video_frame_count;
  uint32_t encode_video_frame_count;
  uint32_t send_encoded_video_frame_count;
  uint32_t encoded_key_frame_count;
  uint64_t encoded_video_frame_size_count;
};

struct LatestLocalAudioTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t queue_sample_count;  // not in the document
  uint32_t capture_audio_frame_count;
  uint32_t mute_audio_frame_count;
  uint32_t silent_audio_frame_count;
  uint32_t drop_audio_frame_count;
  uint32_t dummy_audio_frame_count;
  uint32_t send_audio_frame_count;
  uint64_t capture_audio_frame_size_count;
  uint64_t send_audio_frame_size_count;
  uint32_t capture_audio_frame_bitrate;
  uint32_t send_audio_frame_bitrate;
  uint32_t capture_audio_frame_rate;
  uint32_t silent_audio_frame_rate;
  uint32_t dummy_audio_frame_rate;
  uint32_t send_audio_frame_rate;
  uint32_t max_sending_queue_size;
  uint32_t min_sending_queue_size;
  uint32_t queue_size_sum;  // not in the document
  uint32_t avg_sending_queue_size;
};

struct AccumulatedLocalAudioTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t capture_audio_frame_count;
  uint32_t mute_audio_frame_count;
  uint32_t silent_audio_frame_count;
  uint32_t drop_audio_frame_count;
  uint32_t dummy_audio_frame_count;
  uint32_t send_audio_frame_count;
  uint64_t capture_audio_frame_size_count;
  uint64_t send_audio_frame_size_count;
};

struct LatestRemoteVideoTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recved_video_frame_count;
  uint32_t recved_key_video_frame_count;
  uint32_t mute_recved_video_frame_count;
  uint32_t drop_recved_video_frame_count;
  uint32_t user_changed_video_frame_count;
  uint32_t discontinuity_video_frame_count;
  uint32_t decode_video_frame_count;
  uint32_t decoded_video_frame_count;
  uint32_t decoded_video_frame_rate;
  uint64_t recved_video_frame_size_count;
  uint32_t recved_video_frame_bitrate;
  uint32_t recved_video_frame_rate;
  uint32_t max_recved_frame_size;
  uint32_t recv_video_frame_duration_ms_avg;
  int32_t recv_video_frame_duration_ms_sd;
  uint32_t recved_i_only_video_frame_count;
};

struct AccumulatedRemoteVideoTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recved_video_frame_count;
  uint32_t recved_key_video_frame_count;
  uint32_t mute_recved_video_frame_count;
  uint32_t drop_recved_video_frame_count;
  uint32_t user_changed_video_frame_count;
  uint32_t discontinuity_video_frame_count;
  uint32_t decode_video_frame_count;
  uint32_t decoded_video_frame_count;
  uint64_t recved_video_frame_size_count;
  uint32_t recved_i_only_video_frame_count;
};

struct LatestRemoteAudioTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recv_audio_frame_count;
  uint32_t inactive_recv_audio_frame_count;
  uint32_t drop_recv_audio_frame_count;
  uint32_t play_recv_audio_frame_count;
  uint64_t play_recv_audio_frame_size_count;
  uint64_t recv_audio_frame_size_count;
  uint32_t user_changed_audio_frame_count;
  uint32_t recv_audio_frame_bitrate;
  uint32_t recv_audio_frame_rate;
  uint32_t play_recv_audio_frame_bitrate;
  uint32_t play_recv_audio_frame_rate;
  uint32_t recv_audio_frame_duration_ms_avg;
  int32_t recv_audio_frame_duration_ms_sd;
};

struct AccumulatedRemoteAudioTrackStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recv_audio_frame_count;
  uint32_t inactive_recv_audio_frame_count;
  uint32_t drop_recv_audio_frame_count;
  uint32_t play_recv_audio_frame_count;
  uint64_t play_recv_audio_frame_size_count;
  uint64_t recv_audio_frame_size_count;
  uint32_t user_changed_audio_frame_count;
};

struct LatestInBoundRtpStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recv_rtp_packet_count;
  uint64_t recv_rtp_packet_size_count;
  uint32_t lost_rtp_packet_count;
  uint32_t drop_rtp_packet_count;
  uint64_t drop_rtp_packet_size_count;
  uint32_t drop_dummy_audio_packet_count;
  uint64_t drop_dummy_audio_packet_size_count;
  uint32_t out_of_order_packet_count;
  uint64_t out_of_order_packet_size_count;
  uint32_t latest_rtp_sn;
  uint32_t latest_rtp_timestamp;
  uint32_t recv_rtp_packet_bitrate;
  uint32_t max_delay;
};

struct AccumulatedInBoundRtpStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t recv_rtp_packet_count;
  uint64_t recv_rtp_packet_size_count;
  uint32_t lost_rtp_packet_count;
  uint32_t drop_rtp_packet_count;
  uint64_t drop_rtp_packet_size_count;
  uint32_t out_of_order_packet_count;
  uint64_t out_of_order_packet_size_count;
  uint32_t latest_rtp_sn;
  uint32_t latest_rtp_timestamp;
};

struct LatestOutBoundRtpStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t send_rtp_packet_count;
  uint64_t send_rtp_packet_size_count;
  uint32_t drop_dummy_audio_packet_count;
  uint64_t drop_dummy_audio_packet_size_count;
  uint32_t latest_rtp_sn;
  uint32_t latest_rtp_timestamp;
  uint32_t send_rtp_packet_bitrate;
};

struct AccumulatedOutBoundRtpStats {
  uint32_t ssrc;
  int64_t duration_ms;
  uint32_t send_rtp_packet_count;
  uint64_t send_rtp_packet_size_count;
  uint32_t latest_rtp_sn;
  uint32_t latest_rtp_timestamp;
};

struct LatestConsumerQueueStats {
  uint32_t idx;
  int64_t duration_ms;
  uint32_t max_consumer_queue_size;
  uint32_t min_consumer_queue_size;
  uint32_t queue_size_sum;           // not in the document
  uint32_t avg_consumer_queue_size;  // set when a window closes; the document computes its own
  uint32_t queue_sample_count;       // not in the document
};

struct AccumulatedTotalTransportStats {
  int64_t duration_ms;
  uint32_t send_rtp_packet_count;
  uint64_t send_rtp_packet_size_count;
  uint32_t recv_rtp_packet_count;
  uint64_t recv_rtp_packet_size_count;
  uint32_t lost_recv_rtp_packet_count;
  uint32_t unexpected_rtp_packet_count;
  uint64_t unexpected_rtp_packet_size_count;
  uint32_t send_stun_packet_count;
  uint64_t send_stun_packet_size_count;
  uint32_t recv_stun_packet_count;
  uint64_t recv_stun_packet_size_count;
  uint32_t send_dtls_packet_count;
  uint64_t send_dtls_packet_size_count;
  uint32_t recv_dtls_packet_count;
  uint64_t recv_dtls_packet_size_count;
  uint32_t disconnect_count;
};

// The accumulated counters in the same order, then the period's figures.
struct LatestTotalTransportStats : AccumulatedTotalTransportStats {
  uint32_t send_rtp_packet_bitrate;
  uint32_t recv_rtp_packet_bitrate;
  uint32_t upload_size_count;
  uint32_t download_size_count;
  uint32_t upload_bitrate;
  uint32_t download_bitrate;
};

struct AccumulatedTransportStats {
  int32_t idx;
  int64_t duration_ms;
  uint32_t send_rtp_packet_count;
  uint64_t send_rtp_packet_size_count;
  uint32_t recv_rtp_packet_count;
  uint64_t recv_rtp_packet_size_count;
  uint32_t send_dtls_packet_count;
  uint64_t send_dtls_packet_size_count;
  uint32_t recv_dtls_packet_count;
  uint64_t recv_dtls_packet_size_count;
};

struct LatestTransportStats : AccumulatedTransportStats {
  uint32_t send_rtp_packet_bitrate;
  uint32_t recv_rtp_packet_bitrate;
  uint32_t upload_size_count;
  uint32_t download_size_count;
  uint32_t upload_bitrate;
  uint32_t download_bitrate;
};

struct LatestTcpInfoStats {
  int32_t idx;
  int64_t duration_ms;
  uint64_t sample_count;  // not in the document
  uint64_t bytes_sent;
  uint64_t bytes_retrans;
  uint64_t max_bytes_in_flight;
  uint64_t max_cwnd;
  uint64_t min_cwnd;
  uint64_t cwnd_sum;  // not in the document
  uint64_t max_rtt_us;
  uint64_t min_rtt_us;
  uint64_t rtt_us_sum;  // not in the document
};

struct LatestWlanInfoStats {
  std::string interface_name;
  int64_t duration_ms;
  uint64_t FailedCount;
  uint64_t RetryCount;
  uint64_t MaxTXLifetimeExceededCount;
  uint64_t TransmittedFragmentCount;
  uint64_t RTSSuccessCount;
  uint64_t RTSFailureCount;
  uint64_t ACKFailureCount;
  uint64_t MaxRXLifetimeExceededCount;
  uint64_t FCSErrorCount;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATS_RECORDS_H_
