#ifndef VXRTC_STATS_STATS_REPORTER_H_
#define VXRTC_STATS_STATS_REPORTER_H_

#include <json/json.h>

#include "vxrtc/stats/stats_records.h"

namespace vxrtc {

// Per record type: Init* sets the starting values, *ToJson writes "type" and
// the record's keys into the given value, Report* writes one "stats: " log
// line.

void InitLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& r);
void InitAccumulatedLocalVideoTrackStats(AccumulatedLocalVideoTrackStats& r);
void InitLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& r);
void InitAccumulatedLocalAudioTrackStats(AccumulatedLocalAudioTrackStats& r);
void LatestLocalVideoTrackStatsToJson(const LatestLocalVideoTrackStats& r, Json::Value& v);
void AccumulatedLocalVideoTrackStatsToJson(const AccumulatedLocalVideoTrackStats& r,
                                           Json::Value& v);
void LatestLocalAudioTrackStatsToJson(const LatestLocalAudioTrackStats& r, Json::Value& v);
void AccumulatedLocalAudioTrackStatsToJson(const AccumulatedLocalAudioTrackStats& r,
                                           Json::Value& v);
void ReportLatestLocalVideoTrackStats(const LatestLocalVideoTrackStats& r);
void ReportAccumulatedLocalVideoTrackStats(const AccumulatedLocalVideoTrackStats& r);
void ReportLatestLocalAudioTrackStats(const LatestLocalAudioTrackStats& r);
void ReportAccumulatedLocalAudioTrackStats(const AccumulatedLocalAudioTrackStats& r);

void InitLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& r);
void InitAccumulatedRemoteVideoTrackStats(AccumulatedRemoteVideoTrackStats& r);
void InitLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& r);
void InitAccumulatedRemoteAudioTrackStats(AccumulatedRemoteAudioTrackStats& r);
void LatestRemoteVideoTrackStatsToJson(const LatestRemoteVideoTrackStats& r, Json::Value& v);
void AccumulatedRemoteVideoTrackStatsToJson(const AccumulatedRemoteVideoTrackStats& r,
                                            Json::Value& v);
void LatestRemoteAudioTrackStatsToJson(const LatestRemoteAudioTrackStats& r, Json::Value& v);
void AccumulatedRemoteAudioTrackStatsToJson(const AccumulatedRemoteAudioTrackStats& r,
                                            Json::Value& v);
void ReportLatestRemoteVideoTrackStats(const LatestRemoteVideoTrackStats& r);
void ReportAccumulatedRemoteVideoTrackStats(const AccumulatedRemoteVideoTrackStats& r);
void ReportLatestRemoteAudioTrackStats(const LatestRemoteAudioTrackStats& r);
void ReportAccumulatedRemoteAudioTrackStats(const AccumulatedRemoteAudioTrackStats& r);

void InitLatestInBoundRtpStats(LatestInBoundRtpStats& r);
void InitAccumulatedInBoundRtpStats(AccumulatedInBoundRtpStats& r);
void LatestInBoundRtpStatsToJson(const LatestInBoundRtpStats& r, Json::Value& v);
void AccumulatedInBoundRtpStatsToJson(const AccumulatedInBoundRtpStats& r, Json::Value& v);
void ReportLatestInBoundRtpStats(const LatestInBoundRtpStats& r);
void ReportAccumulatedInBoundRtpStats(const AccumulatedInBoundRtpStats& r);

void InitLatestOutBoundRtpStats(LatestOutBoundRtpStats& r);
void InitAccumulatedOutBoundRtpStats(AccumulatedOutBoundRtpStats& r);
void InitLatestConsumerQueueStats(LatestConsumerQueueStats& r);
void LatestOutBoundRtpStatsToJson(const LatestOutBoundRtpStats& r, Json::Value& v);
void AccumulatedOutBoundRtpStatsToJson(const AccumulatedOutBoundRtpStats& r, Json::Value& v);
void LatestConsumerQueueToJson(const LatestConsumerQueueStats& r, Json::Value& v);
void ReportLatestOutBoundRtpStats(const LatestOutBoundRtpStats& r);
void ReportAccumulatedOutBoundRtpStats(const AccumulatedOutBoundRtpStats& r);
void ReportLatestConsumerQueueStats(const LatestConsumerQueueStats& r);

void InitLatestTotalTransportStats(LatestTotalTransportStats& r);
void InitAccumulatedTotalTransportStats(AccumulatedTotalTransportStats& r);
void InitLatestTransportStats(LatestTransportStats& r);
void InitAccumulatedTransportStats(AccumulatedTransportStats& r);
void InitLatestTcpInfoStats(LatestTcpInfoStats& r);
void InitLatestWlanInfoStats(LatestWlanInfoStats& r);
void LatestTotalTransportStatsToJson(const LatestTotalTransportStats& r, Json::Value& v);
void AccumulatedTotalTransportStatsToJson(const AccumulatedTotalTransportStats& r, Json::Value& v);
void LatestTransportStatsToJson(const LatestTransportStats& r, Json::Value& v);
void AccumulatedTransportStatsToJson(const AccumulatedTransportStats& r, Json::Value& v);
void LatestTcpInfoStatsToJson(const LatestTcpInfoStats& r, Json::Value& v);
void LatestWlanInfoStatsToJson(const LatestWlanInfoStats& r, Json::Value& v);
void ReportLatestTotalTransportStats(const LatestTotalTransportStats& r);
void ReportAccumulatedTotalTransportStats(const AccumulatedTotalTransportStats& r);
void ReportLatestTransportStats(const LatestTransportStats& r);
void ReportAccumulatedTransportStats(const AccumulatedTransportStats& r);
void ReportLatestTcpInfoStats(const LatestTcpInfoStats& r);
void ReportLatestWlanInfoStats(const LatestWlanInfoStats& r);

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATS_REPORTER_H_
