// What the replay tests read back: a capture as an independent script sees
// it, the player's statistics documents, and how far arrivals stray from the
// offsets the capture recorded.
#ifndef VXRTC_RECORDING_TESTS_REPLAY_CHECKS_H_
#define VXRTC_RECORDING_TESTS_REPLAY_CHECKS_H_

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "vxrtc/recording/network_packet_recorder.h"
#include "vxrtc/recording/recording_player_imp.h"
#include "vxrtc/recording/tests/capture_test_support.h"

namespace vxrtc {
namespace test {

// capture_summary.py's view of the folder's RTP capture; null when the
// script failed (its output is then in "error").
inline Json::Value CaptureSummary(const std::string& folder) {
  std::string text;
  for (const std::string& line :
       RunCommand(RecordingScriptCommand("capture_summary.py", folder + kRtpPacketRecordFileName))) {
    text += line;
  }
  Json::Value summary;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &summary, &errors) || !summary.isObject()) {
    summary = Json::Value();
    summary["error"] = text;
  }
  return summary;
}

// ffmpeg's framemd5 lines ("#" lines left out) for an Annex-B H.264 file
// decoded with "-v error"; its error lines and a failed exit ("command
// failed") stay in, so a clean decode gives one "0," line per frame.
inline std::vector<std::string> DecodeH264(const std::string& path) {
  std::vector<std::string> lines;
  for (const std::string& line : RunCommand("/usr/bin/ffmpeg -v error -f h264 -i " + path + " -f framemd5 -")) {
    if (line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The capture's stream of `ssrc`, cut out as Annex B by capture_h264.py
// (into the folder) and decoded as above.
inline std::vector<std::string> DecodeCaptureStream(const std::string& folder, uint32_t ssrc) {
  const std::string out = folder + "stream" + std::to_string(ssrc) + ".h264";
  std::vector<std::string> lines = RunCommand(RecordingScriptCommand(
      "capture_h264.py", folder + kRtpPacketRecordFileName + " " + std::to_string(ssrc) + " " + out));
  if (!lines.empty()) return lines;
  return DecodeH264(out);
}

// The md5 column of framemd5 lines.
inline std::vector<std::string> Md5s(const std::vector<std::string>& lines) {
  std::vector<std::string> md5s;
  for (const std::string& line : lines) {
    const size_t comma = line.rfind(',');
    const size_t start = line.find_first_not_of(' ', comma + 1);
    md5s.push_back(comma == std::string::npos || start == std::string::npos ? line
                                                                             : line.substr(start, 32));
  }
  return md5s;
}

// The capture times of one stream's frames (audio: of its packets).
inline std::vector<int64_t> FrameTimes(const Json::Value& summary, uint32_t ssrc) {
  std::vector<int64_t> times;
  for (const Json::Value& ms : summary["ssrcs"][std::to_string(ssrc)]["frame_ms"]) times.push_back(ms.asInt64());
  return times;
}

// The statistics object of `type` (and `ssrc`, when given) in a document;
// null when absent.
inline Json::Value FindStats(const Json::Value& document, const std::string& type, int64_t ssrc = -1) {
  if (!document.isArray()) return Json::Value();
  for (const Json::Value& object : document) {
    if (object["type"].asString() != type) continue;
    if (ssrc < 0 || object["ssrc"].asInt64() == ssrc) return object;
  }
  return Json::Value();
}

// The product's player ignores its statistics documents; this one keeps the
// latest for the test to read.
class StatsWatchingPlayer : public RecordingPlayerImp {
 public:
  // The report thread stops before this object's members go away.
  ~StatsWatchingPlayer() override { FinalizePlayer(); }

  void OnUpdateStatiscsInfo(const Json::Value* stats) override {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_ = *stats;
    ++documents_;
    changed_.notify_all();
  }

  // Waits (bounded) for a document for which `done` holds; the latest
  // document seen goes to `latest` either way.
  bool WaitForStats(const std::function<bool(const Json::Value&)>& done, int timeout_ms, Json::Value* latest) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool met = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                       [&] { return documents_ > 0 && done(latest_); });
    *latest = latest_;
    return met;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Json::Value latest_;
  int documents_ = 0;
};

// The player's statistics count exactly the capture's RTP records: every
// record reached the receive side once, none as unexpected, and each
// stream's records reached the receiver.
inline bool StatsCountCapture(const Json::Value& document, const Json::Value& summary) {
  const Json::Value total = FindStats(document, "accumulated_total_transport_stats");
  if (total.isNull()) return false;
  int64_t packets = 0;
  for (const std::string& ssrc : summary["ssrcs"].getMemberNames()) {
    const Json::Value& stream = summary["ssrcs"][ssrc];
    packets += stream["packets"].asInt64();
    const Json::Value inbound = FindStats(document, "accumulated_in_bound_rtp_stats", std::stoll(ssrc));
    if (inbound["recv_rtp_packet_count"].asInt64() != stream["packets"].asInt64()) return false;
  }
  return total["recv_rtp_packet_count"].asInt64() == packets &&
         total["recv_rtp_packet_size_count"].asInt64() == summary["rtp_bytes"].asInt64() &&
         total["unexpected_rtp_packet_count"].asInt64() == 0;
}

// How far each arrival strays from its recorded offset. Offsets are taken
// from the first arrival and the first record; the pipeline's constant
// latency (the median of the differences) is then taken out, so a slow
// first decode does not shift every other packet.
struct OffsetFit {
  std::vector<int64_t> deviation_ms;  // absolute, sorted
  int64_t latency_ms = 0;             // the median difference taken out

  int64_t Percentile(int percent) const {
    if (deviation_ms.empty()) return 0;
    return deviation_ms[(deviation_ms.size() - 1) * static_cast<size_t>(percent) / 100];
  }
  size_t Within(int64_t bound_ms) const {
    return static_cast<size_t>(std::upper_bound(deviation_ms.begin(), deviation_ms.end(), bound_ms) -
                               deviation_ms.begin());
  }
};

inline OffsetFit FitOffsets(const std::vector<int64_t>& arrivals, const std::vector<int64_t>& recorded) {
  OffsetFit fit;
  const size_t count = std::min(arrivals.size(), recorded.size());
  if (count == 0) return fit;
  std::vector<int64_t> difference;
  for (size_t k = 0; k < count; ++k) {
    difference.push_back((arrivals[k] - arrivals[0]) - (recorded[k] - recorded[0]));
  }
  std::vector<int64_t> sorted = difference;
  std::sort(sorted.begin(), sorted.end());
  fit.latency_ms = sorted[sorted.size() / 2];
  for (int64_t d : difference) fit.deviation_ms.push_back(std::llabs(d - fit.latency_ms));
  std::sort(fit.deviation_ms.begin(), fit.deviation_ms.end());
  return fit;
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_REPLAY_CHECKS_H_
