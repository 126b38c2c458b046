// Local and remote track categories of the statistics center.
#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/statistics_center_inl.h"
#include "vxrtc/stats/stats_math.h"
#include "vxrtc/stats/stats_reporter.h"
#include "vxrtc/stats/stats_reporter_internal.h"

namespace vxrtc {

using stats_internal::AverageOrNone;
using stats_internal::kNoSample32;

namespace {

// Both local records take the same queue sample.
template <typename Record>
void AddQueueSample(Record& period, uint32_t size) {
  ++period.queue_sample_count;
  period.queue_size_sum += size;
  KeepMax(period.max_sending_queue_size, size);
  KeepMin(period.min_sending_queue_size, size);
}

template <typename Record>
void FoldQueueSamples(Record& window, const Record& period) {
  window.queue_sample_count += period.queue_sample_count;
  window.queue_size_sum += period.queue_size_sum;
  KeepMax(window.max_sending_queue_size, period.max_sending_queue_size);
  KeepMin(window.min_sending_queue_size, period.min_sending_queue_size);
}

uint32_t AverageFrameSize(uint64_t bytes, uint32_t frames) {
  return frames == 0 ? 0 : static_cast<uint32_t>(bytes / frames);
}

}  // namespace

// Local video.

void StatiscsCenter::OnCaptureVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    ++local_video_.period[ssrc].captured_video_frame_count;
    ++local_video_.accumulated[ssrc].captured_video_frame_count;
  });
}

void StatiscsCenter::OnMuteCapturedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    ++local_video_.period[ssrc].mute_captured_video_frame_count;
    ++local_video_.accumulated[ssrc].mute_captured_video_frame_count;
  });
}

void StatiscsCenter::OnDropByEncoderCapturedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    ++local_video_.period[ssrc].drop_by_encoder_captured_video_frame_count;
    ++local_video_.accumulated[ssrc].drop_by_encoder_captured_video_frame_count;
  });
}

void StatiscsCenter::OnDropByNetworkCapturedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    ++local_video_.period[ssrc].drop_by_network_captured_video_frame_count;
    ++local_video_.accumulated[ssrc].drop_by_network_captured_video_frame_count;
  });
}

void StatiscsCenter::OnEncodeVideoFrame(uint32_t ssrc, bool duplicate) {
  PostEvent(__func__, [this, ssrc, duplicate] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    LatestLocalVideoTrackStats& period = local_video_.period[ssrc];
    ++period.encode_video_frame_count;
    if (duplicate) ++period.encode_duplicate_video_frame_count;
    ++local_video_.accumulated[ssrc].encode_video_frame_count;
  });
}

void StatiscsCenter::OnTraceVideoQSize(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    AddQueueSample(local_video_.period[ssrc], size);
  });
}

void StatiscsCenter::OnSendEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image) {
  PostEvent(__func__, [this, ssrc, image] {
    EnsureLocalVideoTrackStatsExist(ssrc);
    const uint64_t size = image._size;
    const bool key = image._frameType == kVideoFrameKey;
    LatestLocalVideoTrackStats& period = local_video_.period[ssrc];
    AccumulatedLocalVideoTrackStats& acc = local_video_.accumulated[ssrc];
    ++period.send_encoded_video_frame_count;
    ++acc.send_encoded_video_frame_count;
    period.encoded_video_frame_size_count += size;
    acc.encoded_video_frame_size_count += size;
    if (key) {
      ++period.encoded_key_frame_count;
      ++acc.encoded_key_frame_count;
      period.encoded_key_frame_size_count += size;
    } else {
      ++period.encoded_nonekey_frame_count;
      period.encoded_nonekey_frame_size_count += size;
    }
    KeepMax(period.max_encoded_frame_size, static_cast<uint32_t>(size));
  });
}

bool StatiscsCenter::EnsureLocalVideoTrackStatsExist(uint32_t ssrc) {
  local_video_.Ensure(ssrc, track_watches_);
  return true;
}

bool StatiscsCenter::GenerateLocalVideoTrackStats(Json::Value& document) {
  GenerateCategory(document, local_video_, track_watches_,
                   &StatiscsCenter::AddAndReportLatestLocalVideoTrackStats,
                   &StatiscsCenter::CalculateLatestLocalVideoTrackStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& w,
                                                            const LatestLocalVideoTrackStats& p) {
  w.ssrc = p.ssrc;
  FoldQueueSamples(w, p);
  w.captured_video_frame_count += p.captured_video_frame_count;
  w.mute_captured_video_frame_count += p.mute_captured_video_frame_count;
  w.drop_by_encoder_captured_video_frame_count += p.drop_by_encoder_captured_video_frame_count;
  w.drop_by_network_captured_video_frame_count += p.drop_by_network_captured_video_frame_count;
  w.encode_video_frame_count += p.encode_video_frame_count;
  w.encode_duplicate_video_frame_count += p.encode_duplicate_video_frame_count;
  w.send_encoded_video_frame_count += p.send_encoded_video_frame_count;
  w.encoded_key_frame_count += p.encoded_key_frame_count;
  w.encoded_nonekey_frame_count += p.encoded_nonekey_frame_count;
  w.encoded_video_frame_size_count += p.encoded_video_frame_size_count;
  w.encoded_key_frame_size_count += p.encoded_key_frame_size_count;
  w.encoded_nonekey_frame_size_count += p.encoded_nonekey_frame_size_count;
  w.big_key_frame_count += p.big_key_frame_count;
  w.big_nonekey_frame_count += p.big_nonekey_frame_count;
  KeepMax(w.max_encoded_frame_size, p.max_encoded_frame_size);
  if (AddDuration(w, p)) {
    // Nothing reads a closed local window; it only restarts.
    CalculateLatestLocalVideoTrackStats(w);
    InitLatestLocalVideoTrackStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& r) {
  r.encoded_avg_key_frame_avg_size =
      AverageFrameSize(r.encoded_key_frame_size_count, r.encoded_key_frame_count);
  r.encoded_nonekey_frame_avg_size =
      AverageFrameSize(r.encoded_nonekey_frame_size_count, r.encoded_nonekey_frame_count);
  r.encoded_video_frame_bitrate =
      CalculateKbitrate(r.encoded_video_frame_size_count, r.duration_ms);
  r.captured_video_frame_rate = CalculateFrameRate(r.captured_video_frame_count, r.duration_ms);
  r.send_encoded_video_frame_rate =
      CalculateFrameRate(r.send_encoded_video_frame_count, r.duration_ms);
  r.avg_sending_queue_size = AverageOrNone(r.queue_size_sum, r.queue_sample_count, kNoSample32);
  return true;
}

// Local audio.

void StatiscsCenter::OnCaptureAudioFrame(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    LatestLocalAudioTrackStats& period = local_audio_.period[ssrc];
    AccumulatedLocalAudioTrackStats& acc = local_audio_.accumulated[ssrc];
    ++period.capture_audio_frame_count;
    ++acc.capture_audio_frame_count;
    period.capture_audio_frame_size_count += size;
    acc.capture_audio_frame_size_count += size;
  });
}

void StatiscsCenter::OnMuteCapturedAudioFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    ++local_audio_.period[ssrc].mute_audio_frame_count;
    ++local_audio_.accumulated[ssrc].mute_audio_frame_count;
  });
}

void StatiscsCenter::OnSilentCapturedAudioFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    ++local_audio_.period[ssrc].silent_audio_frame_count;
    ++local_audio_.accumulated[ssrc].silent_audio_frame_count;
  });
}

void StatiscsCenter::OnDropCapturedAudioFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    ++local_audio_.period[ssrc].drop_audio_frame_count;
    ++local_audio_.accumulated[ssrc].drop_audio_frame_count;
  });
}

void StatiscsCenter::OnSendAudioFrame(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    LatestLocalAudioTrackStats& period = local_audio_.period[ssrc];
    AccumulatedLocalAudioTrackStats& acc = local_audio_.accumulated[ssrc];
    ++period.send_audio_frame_count;
    ++acc.send_audio_frame_count;
    period.send_audio_frame_size_count += size;
    acc.send_audio_frame_size_count += size;
  });
}

void StatiscsCenter::OnTraceAudioQSize(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    AddQueueSample(local_audio_.period[ssrc], size);
  });
}

void StatiscsCenter::OnSendAudioDummyFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureLocalAudioTrackStatsExist(ssrc);
    ++local_audio_.period[ssrc].dummy_audio_frame_count;
    ++local_audio_.accumulated[ssrc].dummy_audio_frame_count;
  });
}

bool StatiscsCenter::EnsureLocalAudioTrackStatsExist(uint32_t ssrc) {
  local_audio_.Ensure(ssrc, track_watches_);
  return true;
}

bool StatiscsCenter::GenerateLocalAudioTrackStats(Json::Value& document) {
  GenerateCategory(document, local_audio_, track_watches_,
                   &StatiscsCenter::AddAndReportLatestLocalAudioTrackStats,
                   &StatiscsCenter::CalculateLatestLocalAudioTrackStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& w,
                                                            const LatestLocalAudioTrackStats& p) {
  w.ssrc = p.ssrc;
  FoldQueueSamples(w, p);
  w.capture_audio_frame_count += p.capture_audio_frame_count;
  w.mute_audio_frame_count += p.mute_audio_frame_count;
  w.silent_audio_frame_count += p.silent_audio_frame_count;
  w.drop_audio_frame_count += p.drop_audio_frame_count;
  w.dummy_audio_frame_count += p.dummy_audio_frame_count;
  w.send_audio_frame_count += p.send_audio_frame_count;
  w.capture_audio_frame_size_count += p.capture_audio_frame_size_count;
  w.send_audio_frame_size_count += p.send_audio_frame_size_count;
  if (AddDuration(w, p)) {
    CalculateLatestLocalAudioTrackStats(w);
    InitLatestLocalAudioTrackStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& r) {
  r.capture_audio_frame_bitrate =
      CalculateKbitrate(r.capture_audio_frame_size_count, r.duration_ms);
  r.send_audio_frame_bitrate = CalculateKbitrate(r.send_audio_frame_size_count, r.duration_ms);
  r.capture_audio_frame_rate = CalculateFrameRate(r.capture_audio_frame_count, r.duration_ms);
  r.silent_audio_frame_rate = CalculateFrameRate(r.silent_audio_frame_count, r.duration_ms);
  r.dummy_audio_frame_rate = CalculateFrameRate(r.dummy_audio_frame_count, r.duration_ms);
  r.send_audio_frame_rate = CalculateFrameRate(r.send_audio_frame_count, r.duration_ms);
  r.avg_sending_queue_size = AverageOrNone(r.queue_size_sum, r.queue_sample_count, kNoSample32);
  return true;
}

// Remote video.

void StatiscsCenter::OnRecvEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image,
                                             int64_t frame_gap_ms) {
  PostEvent(__func__, [this, ssrc, image, frame_gap_ms] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    const uint64_t size = image._size;
    const bool key = image._frameType == kVideoFrameKey;
    LatestRemoteVideoTrackStats& period = remote_video_.period[ssrc];
    AccumulatedRemoteVideoTrackStats& acc = remote_video_.accumulated[ssrc];
    ++period.recved_video_frame_count;
    ++acc.recved_video_frame_count;
    period.recved_video_frame_size_count += size;
    acc.recved_video_frame_size_count += size;
    if (key) {
      ++period.recved_key_video_frame_count;
      ++acc.recved_key_video_frame_count;
    }
    if (image.discontinuity_) {
      ++period.discontinuity_video_frame_count;
      ++acc.discontinuity_video_frame_count;
    }
    KeepMax(period.max_recved_frame_size, static_cast<uint32_t>(size));
    period_gap_samples_[ssrc].push_back(frame_gap_ms);
  });
}

void StatiscsCenter::OnMuteRecvedVideoFrame(uint32_t ssrc) {
  // The one event that skips the initialised test; a stopped worker still
  // refuses it.
  PostEvent(
      __func__,
      [this, ssrc] {
        EnsureRemoteVideoTrackStatsExist(ssrc);
        ++remote_video_.period[ssrc].mute_recved_video_frame_count;
        ++remote_video_.accumulated[ssrc].mute_recved_video_frame_count;
      },
      false);
}

void StatiscsCenter::OnDropEncodedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    ++remote_video_.period[ssrc].drop_recved_video_frame_count;
    ++remote_video_.accumulated[ssrc].drop_recved_video_frame_count;
  });
}

void StatiscsCenter::OnDecodeEncodedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    ++remote_video_.period[ssrc].decode_video_frame_count;
    ++remote_video_.accumulated[ssrc].decode_video_frame_count;
  });
}

void StatiscsCenter::OnDecodedVideoFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    ++remote_video_.period[ssrc].decoded_video_frame_count;
    ++remote_video_.accumulated[ssrc].decoded_video_frame_count;
  });
}

void StatiscsCenter::OnUserChanged(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    ++remote_video_.period[ssrc].user_changed_video_frame_count;
    ++remote_video_.accumulated[ssrc].user_changed_video_frame_count;
  });
}

void StatiscsCenter::OnIFrameOnlyFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteVideoTrackStatsExist(ssrc);
    ++remote_video_.period[ssrc].recved_i_only_video_frame_count;
    ++remote_video_.accumulated[ssrc].recved_i_only_video_frame_count;
  });
}

void StatiscsCenter::EnsureGapSamples(uint32_t ssrc) {
  period_gap_samples_[ssrc];
  window_gap_samples_[ssrc];
}

bool StatiscsCenter::EnsureRemoteVideoTrackStatsExist(uint32_t ssrc) {
  if (remote_video_.Ensure(ssrc, track_watches_)) EnsureGapSamples(ssrc);
  return true;
}

bool StatiscsCenter::GenerateRemoteVideoTrackStats(Json::Value& document) {
  remote_video_.Generate(
      document, current_period_ms_, track_watches_,
      [this](LatestRemoteVideoTrackStats& w, const LatestRemoteVideoTrackStats& p) {
        AddAndReportLatestRemoteVideoTrackStats(w, p);
      },
      [this](LatestRemoteVideoTrackStats& r) {
        CalculateLatestRemoteVideoTrackStats(r);
        period_gap_samples_[r.ssrc].clear();
      });
  return true;
}

namespace {

// Rates, bitrates and frame-gap figures of a period or a window record.
void FillRemoteVideoFigures(LatestRemoteVideoTrackStats& r, const std::vector<int64_t>& gaps) {
  r.decoded_video_frame_rate = CalculateFrameRate(r.decoded_video_frame_count, r.duration_ms);
  r.recved_video_frame_bitrate = CalculateKbitrate(r.recved_video_frame_size_count, r.duration_ms);
  r.recved_video_frame_rate = CalculateFrameRate(r.recved_video_frame_count, r.duration_ms);
  CalculateAvgAndSd(gaps, &r.recv_video_frame_duration_ms_avg, &r.recv_video_frame_duration_ms_sd);
}

void FillRemoteAudioFigures(LatestRemoteAudioTrackStats& r, const std::vector<int64_t>& gaps) {
  r.recv_audio_frame_bitrate = CalculateKbitrate(r.recv_audio_frame_size_count, r.duration_ms);
  r.recv_audio_frame_rate = CalculateFrameRate(r.recv_audio_frame_count, r.duration_ms);
  r.play_recv_audio_frame_bitrate =
      CalculateKbitrate(r.play_recv_audio_frame_size_count, r.duration_ms);
  r.play_recv_audio_frame_rate = CalculateFrameRate(r.play_recv_audio_frame_count, r.duration_ms);
  CalculateAvgAndSd(gaps, &r.recv_audio_frame_duration_ms_avg, &r.recv_audio_frame_duration_ms_sd);
}

// Moves a period's frame gaps into its window.
void AppendGaps(std::vector<int64_t>& window, const std::vector<int64_t>& period) {
  window.insert(window.end(), period.begin(), period.end());
}

}  // namespace

bool StatiscsCenter::AddAndReportLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& w,
                                                             const LatestRemoteVideoTrackStats& p) {
  w.ssrc = p.ssrc;
  w.recved_video_frame_count += p.recved_video_frame_count;
  w.recved_key_video_frame_count += p.recved_key_video_frame_count;
  w.mute_recved_video_frame_count += p.mute_recved_video_frame_count;
  w.drop_recved_video_frame_count += p.drop_recved_video_frame_count;
  w.user_changed_video_frame_count += p.user_changed_video_frame_count;
  w.discontinuity_video_frame_count += p.discontinuity_video_frame_count;
  w.decode_video_frame_count += p.decode_video_frame_count;
  w.decoded_video_frame_count += p.decoded_video_frame_count;
  w.recved_video_frame_size_count += p.recved_video_frame_size_count;
  w.recved_i_only_video_frame_count += p.recved_i_only_video_frame_count;
  KeepMax(w.max_recved_frame_size, p.max_recved_frame_size);
  std::vector<int64_t>& window_gaps = window_gap_samples_[p.ssrc];
  AppendGaps(window_gaps, period_gap_samples_[p.ssrc]);
  if (AddDuration(w, p)) {
    FillRemoteVideoFigures(w, window_gaps);
    window_gaps.clear();
    ReportLatestRemoteVideoTrackStats(w);
    InitLatestRemoteVideoTrackStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& r) {
  FillRemoteVideoFigures(r, period_gap_samples_[r.ssrc]);
  return true;
}

// Remote audio.

void StatiscsCenter::OnRecvAudioFrame(uint32_t ssrc, uint32_t size, bool voice_active,
                                      int64_t frame_gap_ms) {
  PostEvent(__func__, [this, ssrc, size, voice_active, frame_gap_ms] {
    EnsureRemoteAudioTrackStatsExist(ssrc);
    LatestRemoteAudioTrackStats& period = remote_audio_.period[ssrc];
    AccumulatedRemoteAudioTrackStats& acc = remote_audio_.accumulated[ssrc];
    ++period.recv_audio_frame_count;
    ++acc.recv_audio_frame_count;
    period.recv_audio_frame_size_count += size;
    acc.recv_audio_frame_size_count += size;
    if (!voice_active) {
      ++period.inactive_recv_audio_frame_count;
      ++acc.inactive_recv_audio_frame_count;
    }
    period_gap_samples_[ssrc].push_back(frame_gap_ms);
  });
}

void StatiscsCenter::OnDropRecvedAudioFrame(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteAudioTrackStatsExist(ssrc);
    ++remote_audio_.period[ssrc].drop_recv_audio_frame_count;
    ++remote_audio_.accumulated[ssrc].drop_recv_audio_frame_count;
  });
}

void StatiscsCenter::OnPlayAudioFrame(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureRemoteAudioTrackStatsExist(ssrc);
    LatestRemoteAudioTrackStats& period = remote_audio_.period[ssrc];
    AccumulatedRemoteAudioTrackStats& acc = remote_audio_.accumulated[ssrc];
    ++period.play_recv_audio_frame_count;
    ++acc.play_recv_audio_frame_count;
    period.play_recv_audio_frame_size_count += size;
    acc.play_recv_audio_frame_size_count += size;
  });
}

void StatiscsCenter::OnFlushAudioTrack(uint32_t ssrc) {
  PostEvent(__func__, [this, ssrc] {
    EnsureRemoteAudioTrackStatsExist(ssrc);
    ++remote_audio_.period[ssrc].user_changed_audio_frame_count;
    ++remote_audio_.accumulated[ssrc].user_changed_audio_frame_count;
  });
}

bool StatiscsCenter::EnsureRemoteAudioTrackStatsExist(uint32_t ssrc) {
  if (remote_audio_.Ensure(ssrc, track_watches_)) EnsureGapSamples(ssrc);
  return true;
}

bool StatiscsCenter::GenerateRemoteAudioTrackStats(Json::Value& document) {
  remote_audio_.Generate(
      document, current_period_ms_, track_watches_,
      [this](LatestRemoteAudioTrackStats& w, const LatestRemoteAudioTrackStats& p) {
        AddAndReportLatestRemoteAudioTrackStats(w, p);
      },
      [this](LatestRemoteAudioTrackStats& r) {
        CalculateLatestRemoteAudioTrackStats(r);
        period_gap_samples_[r.ssrc].clear();
      });
  return true;
}

bool StatiscsCenter::AddAndReportLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& w,
                                                             const LatestRemoteAudioTrackStats& p) {
  w.ssrc = p.ssrc;
  w.recv_audio_frame_count += p.recv_audio_frame_count;
  w.inactive_recv_audio_frame_count += p.inactive_recv_audio_frame_count;
  w.drop_recv_audio_frame_count += p.drop_recv_audio_frame_count;
  w.play_recv_audio_frame_count += p.play_recv_audio_frame_count;
  w.play_recv_audio_frame_size_count += p.play_recv_audio_frame_size_count;
  w.recv_audio_frame_size_count += p.recv_audio_frame_size_count;
  w.user_changed_audio_frame_count += p.user_changed_audio_frame_count;
  std::vector<int64_t>& window_gaps = window_gap_samples_[p.ssrc];
  AppendGaps(window_gaps, period_gap_samples_[p.ssrc]);
  if (AddDuration(w, p)) {
    FillRemoteAudioFigures(w, window_gaps);
    window_gaps.clear();
    ReportLatestRemoteAudioTrackStats(w);
    InitLatestRemoteAudioTrackStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& r) {
  FillRemoteAudioFigures(r, period_gap_samples_[r.ssrc]);
  return true;
}

}  // namespace vxrtc
