/*
 * Builds a table row from the engine's statistics and prints it in fixed-width columns. MakeRow
 * sorts the per-SSRC records into sent video, sent audio and remote streams by fixed SSRC values
 * and ranges, sums or averages their figures, and then fills in round-trip time, upload quality
 * and the estimate from other sources. A figure of -1 means not known throughout, and Figure turns
 * it into a dash when PrintRow writes the row.
 */
#include "examples/loopback_meeting/stats_table.h"

#include <algorithm>

namespace loopback_meeting {

namespace {

constexpr uint32_t kWebcamSsrc = 20000000;
constexpr uint32_t kRemoteVideoSourceSsrc = 20000010;
constexpr uint32_t kMicrophoneSsrc = 20000002;
constexpr uint32_t kRemoteVideoBase = 1230000000;
constexpr uint32_t kRemoteAudioBase = 1450000000;
constexpr uint32_t kMaxRemote = 64;

double Get(const EngineStats::Record& record, const char* name) {
  const auto it = record.find(name);
  // A missing name gives -1, so callers test for >= 0 before they add a value to a sum.
  return it == record.end() ? -1 : it->second;
}

// The first of the names a record holds.
double FirstOf(const EngineStats::Record& record, const char* a, const char* b) {
  const double value = Get(record, a);
  return value >= 0 ? value : Get(record, b);
}

// With base 1230000000 the range is 1230000000 to 1230000063, both included.
bool IsRemote(uint32_t ssrc, uint32_t base) { return ssrc >= base && ssrc < base + kMaxRemote; }

// Figure(12.34, 1) gives "12.3" and Figure(-1) gives "-".
std::string Figure(double value, int decimals = 0) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const char* LevelName(int level) {
  switch (level) {
    case 0:
      return "good";
    case 1:
      return "fair";
    case 2:
      return "poor";
    default:
      return "-";
  }
}

}  // namespace

TableRow MakeRow(Participant& participant, uint32_t user_id, EngineStats& stats) {
  TableRow row;
  row.who = "p" + std::to_string(participant.number()) + " (" + std::to_string(user_id) + ")";
  const auto records = stats.ssrc_records(participant.number());
  double video_in = -1, audio_in = -1, fps_in_sum = 0, lost = 0, received = 0;
  int fps_in_count = 0;
  for (const auto& entry : records) {
    const uint32_t ssrc = entry.first;
    const EngineStats::Record& r = entry.second;
    if (ssrc == kWebcamSsrc || ssrc == kRemoteVideoSourceSsrc) {
      const double kbps = FirstOf(r, "send_rtp_packet_bitrate", "encoded_video_frame_bitrate");
      // The unknown mark is replaced by 0 before adding, so two streams of 300 and 500 give 800
      // and not 799. If neither stream has a figure, the cell stays a dash.
      if (kbps >= 0) row.video_out = (row.video_out < 0 ? 0 : row.video_out) + kbps;
      const double fps = Get(r, "send_encoded_video_frame_rate");
      if (fps >= 0) row.fps_out = (row.fps_out < 0 ? 0 : row.fps_out) + fps;
    } else if (ssrc == kMicrophoneSsrc) {
      row.audio_out = FirstOf(r, "send_rtp_packet_bitrate", "send_audio_frame_bitrate");
    } else if (IsRemote(ssrc, kRemoteVideoBase) || IsRemote(ssrc, kRemoteAudioBase)) {
      double& in = IsRemote(ssrc, kRemoteVideoBase) ? video_in : audio_in;
      const double kbps = Get(r, "recv_rtp_packet_bitrate");
      if (kbps >= 0) in = (in < 0 ? 0 : in) + kbps;
      // Losses count only for streams that also report received packets. The max keeps a missing
      // loss count, read as -1, from lowering the sum.
      if (Get(r, "recv_rtp_packet_count") >= 0) {
        received += Get(r, "recv_rtp_packet_count");
        lost += std::max(0.0, Get(r, "lost_rtp_packet_count"));
      }
      const double fps = Get(r, "decoded_video_frame_rate");
      // Frame rates are averaged over the remote video streams that report one: 15 and 25 give 20,
      // where bit rates are added up.
      if (IsRemote(ssrc, kRemoteVideoBase) && fps >= 0) {
        fps_in_sum += fps;
        ++fps_in_count;
      }
    }
  }
  row.video_in = video_in;
  row.audio_in = audio_in;
  if (fps_in_count > 0) row.fps_in = fps_in_sum / fps_in_count;
  // Loss is a share of all packets expected: 5 lost and 95 received give 5 %. The check avoids
  // dividing by zero and leaves the cell unknown before any packet is counted.
  if (lost + received > 0) row.loss_percent = 100.0 * lost / (lost + received);
  const auto lines = stats.line_records(participant.number());
  const auto main_line = lines.find(0);
  if (main_line != lines.end()) {
    const double rtt_us = Get(main_line->second, "avg_rtt_us");
    if (rtt_us >= 0) row.rtt_ms = rtt_us / 1000.0;
  }
  const Participant::Quality quality = participant.quality();
  // Without a report the level keeps its default of 3, which LevelName shows as a dash.
  if (quality.reported) {
    row.upload_level = quality.upload_level;
    row.upload_kbps = quality.upload_kbps;
  }
  row.estimate_kbps = Get(stats.plain(participant.number()), "current_average_estimate_datarate");
  return row;
}

void PrintHeader(FILE* out) {
  std::fprintf(out, "%5s  %-12s %15s %15s %11s %7s %7s %6s %8s %8s\n", "t s", "participant", "audio out/in",
               "video out/in", "fps out/in", "loss %", "rtt ms", "level", "up kbps", "est kbps");
}

void PrintRow(FILE* out, int second, const TableRow& row) {
  const std::string audio = Figure(row.audio_out) + " / " + Figure(row.audio_in);
  const std::string video = Figure(row.video_out) + " / " + Figure(row.video_in);
  const std::string fps = Figure(row.fps_out) + " / " + Figure(row.fps_in);
  // The column widths repeat those in PrintHeader; change both together or the table no longer
  // lines up.
  std::fprintf(out, "%5d  %-12s %15s %15s %11s %7s %7s %6s %8s %8s\n", second, row.who.c_str(), audio.c_str(),
               video.c_str(), fps.c_str(), Figure(row.loss_percent, 1).c_str(), Figure(row.rtt_ms, 1).c_str(),
               LevelName(row.upload_level), Figure(row.upload_kbps).c_str(), Figure(row.estimate_kbps).c_str());
  // Flushed so that each row shows at once even when the output is a pipe or a file.
  std::fflush(out);
}

}  // namespace loopback_meeting
