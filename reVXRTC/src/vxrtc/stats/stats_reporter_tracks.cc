#include "vxrtc/stats/stats_reporter.h"
#include "vxrtc/stats/stats_reporter_internal.h"

namespace vxrtc {

using vx_utility::LS_INFO;
using vx_utility::LS_INFO_FORCED;
using vx_utility::LS_WARNING;

using stats_internal::kNoSample32;

namespace {

// Keys and labels that a period record and its accumulated record share.
template <typename Record>
void PutLocalVideoCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(captured_video_frame_count);
  VX_STATS_PUT(mute_captured_video_frame_count);
  VX_STATS_PUT(drop_by_encoder_captured_video_frame_count);
  VX_STATS_PUT(drop_by_network_captured_video_frame_count);
  VX_STATS_PUT(encode_video_frame_count);
  VX_STATS_PUT(send_encoded_video_frame_count);
  VX_STATS_PUT(encoded_key_frame_count);
  VX_STATS_PUT(encoded_video_frame_size_count);
}

template <typename Record>
void PutLocalAudioCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(capture_audio_frame_count);
  VX_STATS_PUT(mute_audio_frame_count);
  VX_STATS_PUT(silent_audio_frame_count);
  VX_STATS_PUT(drop_audio_frame_count);
  VX_STATS_PUT(dummy_audio_frame_count);
  VX_STATS_PUT(send_audio_frame_count);
  VX_STATS_PUT(capture_audio_frame_size_count);
  VX_STATS_PUT(send_audio_frame_size_count);
}

template <typename Record>
void PutRemoteVideoCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(recved_video_frame_count);
  VX_STATS_PUT(recved_key_video_frame_count);
  VX_STATS_PUT(mute_recved_video_frame_count);
  VX_STATS_PUT(drop_recved_video_frame_count);
  VX_STATS_PUT(user_changed_video_frame_count);
  VX_STATS_PUT(discontinuity_video_frame_count);
  VX_STATS_PUT(decode_video_frame_count);
  VX_STATS_PUT(decoded_video_frame_count);
  VX_STATS_PUT(recved_video_frame_size_count);
  VX_STATS_PUT(recved_i_only_video_frame_count);
}

template <typename Record>
void PutRemoteAudioCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(recv_audio_frame_count);
  VX_STATS_PUT(inactive_recv_audio_frame_count);
  VX_STATS_PUT(drop_recv_audio_frame_count);
  VX_STATS_PUT(play_recv_audio_frame_count);
  VX_STATS_PUT(play_recv_audio_frame_size_count);
  VX_STATS_PUT(recv_audio_frame_size_count);
  VX_STATS_PUT(user_changed_audio_frame_count);
}

template <typename Record>
std::ostream& StreamRemoteVideoCounters(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(recved_video_frame_count)
      VX_STATS_LABEL(recved_key_video_frame_count)
      VX_STATS_LABEL(mute_recved_video_frame_count)
      VX_STATS_LABEL(drop_recved_video_frame_count)
      VX_STATS_LABEL(user_changed_video_frame_count)
      VX_STATS_LABEL(discontinuity_video_frame_count)
      VX_STATS_LABEL(decode_video_frame_count)
      VX_STATS_LABEL(decoded_video_frame_count);
}

template <typename Record>
std::ostream& StreamRemoteAudioCounters(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(recv_audio_frame_count)
      VX_STATS_LABEL(inactive_recv_audio_frame_count)
      VX_STATS_LABEL(drop_recv_audio_frame_count)
      VX_STATS_LABEL(play_recv_audio_frame_count)
      VX_STATS_LABEL(play_recv_audio_frame_size_count)
      VX_STATS_LABEL(recv_audio_frame_size_count)
      VX_STATS_LABEL(user_changed_audio_frame_count);
}

template <typename Record>
vx_utility::LoggingSeverity LocalVideoSeverity(const Record& r, vx_utility::LoggingSeverity calm) {
  return r.drop_by_encoder_captured_video_frame_count != 0 ||
                 r.drop_by_network_captured_video_frame_count != 0
             ? LS_WARNING
             : calm;
}

}  // namespace

void InitLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& r) {
  r = LatestLocalVideoTrackStats{};
  r.min_sending_queue_size = kNoSample32;
}

void InitAccumulatedLocalVideoTrackStats(AccumulatedLocalVideoTrackStats& r) {
  r = AccumulatedLocalVideoTrackStats{};
}

void InitLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& r) {
  r = LatestLocalAudioTrackStats{};
  r.min_sending_queue_size = kNoSample32;
}

void InitAccumulatedLocalAudioTrackStats(AccumulatedLocalAudioTrackStats& r) {
  r = AccumulatedLocalAudioTrackStats{};
}

void LatestLocalVideoTrackStatsToJson(const LatestLocalVideoTrackStats& r, Json::Value& v) {
  v["type"] = "latest_local_video_track_stats";
  PutLocalVideoCounters(r, v);
  VX_STATS_PUT(encode_duplicate_video_frame_count);
  VX_STATS_PUT(encoded_nonekey_frame_count);
  VX_STATS_PUT(encoded_key_frame_size_count);
  VX_STATS_PUT(encoded_nonekey_frame_size_count);
  VX_STATS_PUT(encoded_avg_key_frame_avg_size);
  VX_STATS_PUT(encoded_nonekey_frame_avg_size);
  VX_STATS_PUT(encoded_video_frame_bitrate);
  VX_STATS_PUT(captured_video_frame_rate);
  VX_STATS_PUT(send_encoded_video_frame_rate);
  VX_STATS_PUT(max_encoded_frame_size);
  VX_STATS_PUT(max_sending_queue_size);
  VX_STATS_PUT(min_sending_queue_size);
  VX_STATS_PUT(avg_sending_queue_size);
  VX_STATS_PUT(big_key_frame_count);
  VX_STATS_PUT(big_nonekey_frame_count);
}

void AccumulatedLocalVideoTrackStatsToJson(const AccumulatedLocalVideoTrackStats& r,
                                           Json::Value& v) {
  v["type"] = "accumulated_local_video_track_stats";
  PutLocalVideoCounters(r, v);
}

void LatestLocalAudioTrackStatsToJson(const LatestLocalAudioTrackStats& r, Json::Value& v) {
  v["type"] = "latest_local_audio_track_stats";
  PutLocalAudioCounters(r, v);
  VX_STATS_PUT(capture_audio_frame_bitrate);
  VX_STATS_PUT(send_audio_frame_bitrate);
  VX_STATS_PUT(capture_audio_frame_rate);
  VX_STATS_PUT(silent_audio_frame_rate);
  VX_STATS_PUT(dummy_audio_frame_rate);
  VX_STATS_PUT(send_audio_frame_rate);
  VX_STATS_PUT(max_sending_queue_size);
  VX_STATS_PUT(min_sending_queue_size);
  VX_STATS_PUT(avg_sending_queue_size);
}

void AccumulatedLocalAudioTrackStatsToJson(const AccumulatedLocalAudioTrackStats& r,
                                           Json::Value& v) {
  v["type"] = "accumulated_local_audio_track_stats";
  PutLocalAudioCounters(r, v);
}

void ReportLatestLocalVideoTrackStats(const LatestLocalVideoTrackStats& r) {
  VX_STATS_LINE(LocalVideoSeverity(r, LS_INFO_FORCED))
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      << " max_q_size = " << r.max_sending_queue_size
      << " min_q_size = " << r.min_sending_queue_size
      << " avg_q_size = " << r.avg_sending_queue_size
      VX_STATS_LABEL(captured_video_frame_count)
      VX_STATS_LABEL(mute_captured_video_frame_count)
      VX_STATS_LABEL(drop_by_encoder_captured_video_frame_count)
      VX_STATS_LABEL(drop_by_network_captured_video_frame_count)
      VX_STATS_LABEL(encode_video_frame_count)
      VX_STATS_LABEL(encode_duplicate_video_frame_count)
      VX_STATS_LABEL(send_encoded_video_frame_count)
      VX_STATS_LABEL(encoded_key_frame_count)
      VX_STATS_LABEL(encoded_nonekey_frame_count)
      VX_STATS_LABEL(encoded_video_frame_size_count)
      VX_STATS_LABEL(encoded_video_frame_bitrate)
      VX_STATS_LABEL(captured_video_frame_rate)
      VX_STATS_LABEL(send_encoded_video_frame_rate)
      VX_STATS_LABEL(max_encoded_frame_size)
      VX_STATS_LABEL(encoded_key_frame_size_count)
      VX_STATS_LABEL(encoded_nonekey_frame_size_count)
      << " encoded_key_frame_avg_size = " << r.encoded_avg_key_frame_avg_size
      VX_STATS_LABEL(encoded_nonekey_frame_avg_size)
      VX_STATS_LABEL(big_key_frame_count)
      VX_STATS_LABEL(big_nonekey_frame_count);
}

void ReportAccumulatedLocalVideoTrackStats(const AccumulatedLocalVideoTrackStats& r) {
  VX_STATS_LINE(LocalVideoSeverity(r, LS_INFO))
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(captured_video_frame_count)
      VX_STATS_LABEL(mute_captured_video_frame_count)
      VX_STATS_LABEL(drop_by_encoder_captured_video_frame_count)
      VX_STATS_LABEL(drop_by_network_captured_video_frame_count)
      VX_STATS_LABEL(encode_video_frame_count)
      VX_STATS_LABEL(send_encoded_video_frame_count)
      VX_STATS_LABEL(encoded_key_frame_count)
      VX_STATS_LABEL(encoded_video_frame_size_count);
}

void ReportLatestLocalAudioTrackStats(const LatestLocalAudioTrackStats& r) {
  VX_STATS_LINE(r.drop_audio_frame_count != 0 ? LS_WARNING : LS_INFO_FORCED)
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      << " max_q_size = " << r.max_sending_queue_size
      << " min_q_size = " << r.min_sending_queue_size
      << " avg_q_size = " << r.avg_sending_queue_size
      VX_STATS_LABEL(capture_audio_frame_count)
      VX_STATS_LABEL(mute_audio_frame_count)
      VX_STATS_LABEL(silent_audio_frame_count)
      VX_STATS_LABEL(drop_audio_frame_count)
      VX_STATS_LABEL(dummy_audio_frame_count)
      VX_STATS_LABEL(send_audio_frame_count)
      VX_STATS_LABEL(capture_audio_frame_size_count)
      VX_STATS_LABEL(send_audio_frame_size_count)
      VX_STATS_LABEL(capture_audio_frame_bitrate)
      VX_STATS_LABEL(send_audio_frame_bitrate)
      VX_STATS_LABEL(capture_audio_frame_rate)
      VX_STATS_LABEL(silent_audio_frame_rate)
      VX_STATS_LABEL(dummy_audio_frame_rate)
      VX_STATS_LABEL(send_audio_frame_rate);
}

void ReportAccumulatedLocalAudioTrackStats(const AccumulatedLocalAudioTrackStats& r) {
  VX_STATS_LINE(r.drop_audio_frame_count != 0 ? LS_WARNING : LS_INFO)
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(capture_audio_frame_count)
      VX_STATS_LABEL(mute_audio_frame_count)
      VX_STATS_LABEL(silent_audio_frame_count)
      VX_STATS_LABEL(drop_audio_frame_count)
      VX_STATS_LABEL(send_audio_frame_count)
      VX_STATS_LABEL(capture_audio_frame_size_count)
      VX_STATS_LABEL(send_audio_frame_size_count);
}

void InitLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& r) {
  r = LatestRemoteVideoTrackStats{};
}

void InitAccumulatedRemoteVideoTrackStats(AccumulatedRemoteVideoTrackStats& r) {
  r = AccumulatedRemoteVideoTrackStats{};
}

void InitLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& r) {
  r = LatestRemoteAudioTrackStats{};
}

void InitAccumulatedRemoteAudioTrackStats(AccumulatedRemoteAudioTrackStats& r) {
  r = AccumulatedRemoteAudioTrackStats{};
}

void LatestRemoteVideoTrackStatsToJson(const LatestRemoteVideoTrackStats& r, Json::Value& v) {
  v["type"] = "latest_remote_video_track_stats";
  PutRemoteVideoCounters(r, v);
  VX_STATS_PUT(decoded_video_frame_rate);
  VX_STATS_PUT(recved_video_frame_bitrate);
  VX_STATS_PUT(recved_video_frame_rate);
  VX_STATS_PUT(max_recved_frame_size);
  VX_STATS_PUT(recv_video_frame_duration_ms_avg);
  VX_STATS_PUT(recv_video_frame_duration_ms_sd);
}

void AccumulatedRemoteVideoTrackStatsToJson(const AccumulatedRemoteVideoTrackStats& r,
                                            Json::Value& v) {
  v["type"] = "accumulated_remote_video_track_stats";
  PutRemoteVideoCounters(r, v);
}

void LatestRemoteAudioTrackStatsToJson(const LatestRemoteAudioTrackStats& r, Json::Value& v) {
  v["type"] = "latest_remote_audio_track_stats";
  PutRemoteAudioCounters(r, v);
  VX_STATS_PUT(recv_audio_frame_bitrate);
  VX_STATS_PUT(recv_audio_frame_rate);
  VX_STATS_PUT(play_recv_audio_frame_bitrate);
  VX_STATS_PUT(play_recv_audio_frame_rate);
  VX_STATS_PUT(recv_audio_frame_duration_ms_avg);
  VX_STATS_PUT(recv_audio_frame_duration_ms_sd);
}

void AccumulatedRemoteAudioTrackStatsToJson(const AccumulatedRemoteAudioTrackStats& r,
                                            Json::Value& v) {
  v["type"] = "accumulated_remote_audio_track_stats";
  PutRemoteAudioCounters(r, v);
}

void ReportLatestRemoteVideoTrackStats(const LatestRemoteVideoTrackStats& r) {
  StreamRemoteVideoCounters(
      VX_STATS_LINE(r.drop_recved_video_frame_count != 0 ? LS_WARNING : LS_INFO_FORCED), r)
      VX_STATS_LABEL(decoded_video_frame_rate)
      VX_STATS_LABEL(recved_video_frame_size_count)
      VX_STATS_LABEL(recved_video_frame_bitrate)
      VX_STATS_LABEL(recved_video_frame_rate)
      VX_STATS_LABEL(max_recved_frame_size)
      VX_STATS_LABEL(recv_video_frame_duration_ms_avg)
      VX_STATS_LABEL(recv_video_frame_duration_ms_sd)
      << " recv_i_only_frame_count = " << r.recved_i_only_video_frame_count;
}

void ReportAccumulatedRemoteVideoTrackStats(const AccumulatedRemoteVideoTrackStats& r) {
  StreamRemoteVideoCounters(
      VX_STATS_LINE(r.drop_recved_video_frame_count != 0 ? LS_WARNING : LS_INFO), r)
      VX_STATS_LABEL(recved_video_frame_size_count)
      << " recv_i_only_frame_count = " << r.recved_i_only_video_frame_count;
}

void ReportLatestRemoteAudioTrackStats(const LatestRemoteAudioTrackStats& r) {
  StreamRemoteAudioCounters(
      VX_STATS_LINE(r.drop_recv_audio_frame_count != 0 ? LS_WARNING : LS_INFO_FORCED), r)
      VX_STATS_LABEL(recv_audio_frame_bitrate)
      VX_STATS_LABEL(recv_audio_frame_rate)
      VX_STATS_LABEL(play_recv_audio_frame_bitrate)
      VX_STATS_LABEL(play_recv_audio_frame_rate)
      VX_STATS_LABEL(recv_audio_frame_duration_ms_avg)
      VX_STATS_LABEL(recv_audio_frame_duration_ms_sd);
}

void ReportAccumulatedRemoteAudioTrackStats(const AccumulatedRemoteAudioTrackStats& r) {
  StreamRemoteAudioCounters(
      VX_STATS_LINE(r.drop_recv_audio_frame_count != 0 ? LS_WARNING : LS_INFO), r);
}

}  // namespace vxrtc
