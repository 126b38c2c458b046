#ifndef VXRTC_API_STATS_PERIOD_FIGURES_H_
#define VXRTC_API_STATS_PERIOD_FIGURES_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vxrtc {

// Unsigned readers of a statistics record: a missing key, or a value that
// is not an unsigned number of that width, reads as 0.
uint32_t StatsUInt(const Json::Value& record, const char* key);
uint64_t StatsUInt64(const Json::Value& record, const char* key);

// Figures one statistics document contributes to the S-log line; zero at
// the start of each document.
struct StatsPeriodFigures {
    uint32_t microphone_queue_avg = 0;
    uint32_t webcam_queue_avg = 0;
    uint32_t desktop_queue_avg = 0;
    std::vector<uint32_t> consumer_queue_avgs;
    uint32_t max_delay = 0;
};

// Whether a connected period without RTP should start the relay-connection
// check: only with remote users present and some local medium switched on.
bool ShouldArmSDataWatch(uint32_t recv_packets, uint32_t send_packets, uint32_t audio_users,
                         uint32_t video_users, bool webcam_active, bool desktop_active, bool microphone_active);

// The one-line diagnostic summary sent to the relay server, cut to
// `max_length` characters.
std::string BuildSLogLine(int hour, int minute, int second, const std::vector<uint32_t>& head_values,
                          uint32_t head_failures, const StatsPeriodFigures& figures, uint32_t max_length);

}  // namespace vxrtc

#endif  // VXRTC_API_STATS_PERIOD_FIGURES_H_
