#include "vxrtc/api/stats_period_figures.h"

#include <algorithm>

namespace vxrtc {

uint32_t StatsUInt(const Json::Value& record, const char* key) {
    if (!record.isObject()) return 0;
    const Json::Value& value = record[key];
    return value.isUInt() ? value.asUInt() : 0;
}

uint64_t StatsUInt64(const Json::Value& record, const char* key) {
    if (!record.isObject()) return 0;
    const Json::Value& value = record[key];
    return value.isUInt64() ? value.asUInt64() : 0;
}

bool ShouldArmSDataWatch(uint32_t recv_packets, uint32_t send_packets, uint32_t audio_users,
                         uint32_t video_users, bool webcam_active, bool desktop_active, bool microphone_active) {
    if (recv_packets != 0 || send_packets != 0 || (audio_users == 0 && video_users == 0)) {
        return false;
    }
    if (webcam_active || desktop_active) {
        return true;
    }
    return microphone_active;
}

namespace {

void AppendTwoDigits(std::string& line, int value) {
    if (value < 10) line += '0';
    line += std::to_string(value);
}

}  // namespace

std::string BuildSLogLine(int hour, int minute, int second, const std::vector<uint32_t>& head_values,
                          uint32_t head_failures, const StatsPeriodFigures& figures, uint32_t max_length) {
    std::string line;
    AppendTwoDigits(line, hour);
    AppendTwoDigits(line, minute);
    AppendTwoDigits(line, second);

    uint64_t sum = 0;
    uint32_t max = 0;
    for (uint32_t value : head_values) {
        sum += value;
        max = std::max(max, value);
    }
    const uint64_t avg = head_values.empty() ? 0 : sum / head_values.size();
    line += "/GH_" + std::to_string(avg) + "_" + std::to_string(max) + "_" + std::to_string(head_failures);
    // Queue averages print signed: an unknown video average shows as -1.
    line += "/SQ_" + std::to_string(static_cast<int32_t>(figures.microphone_queue_avg)) + "_" +
            std::to_string(static_cast<int32_t>(figures.webcam_queue_avg)) + "_" +
            std::to_string(static_cast<int32_t>(figures.desktop_queue_avg));
    line += "/CQ";
    for (uint32_t value : figures.consumer_queue_avgs) {
        line += "_" + std::to_string(static_cast<int32_t>(value));
    }
    line += "/AD_" + std::to_string(figures.max_delay);
    if (line.size() > max_length) {
        line.resize(max_length);
    }
    return line;
}

}  // namespace vxrtc
