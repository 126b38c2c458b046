// The once-a-second table: one row per participant, every figure taken
// from the engine's own statistics records and quality reports.
#ifndef EXAMPLES_LOOPBACK_MEETING_STATS_TABLE_H_
#define EXAMPLES_LOOPBACK_MEETING_STATS_TABLE_H_

#include <cstdio>
#include <string>

#include "examples/loopback_meeting/engine_stats.h"
#include "examples/loopback_meeting/participant.h"

namespace loopback_meeting {

struct TableRow {
  std::string who;
  double audio_out = -1, audio_in = -1, video_out = -1, video_in = -1;
  double fps_out = -1, fps_in = -1, loss_percent = -1, rtt_ms = -1;
  int upload_level = 3;
  double upload_kbps = -1, estimate_kbps = -1;
};

TableRow MakeRow(Participant& participant, uint32_t user_id, EngineStats& stats);
void PrintHeader(FILE* out);
void PrintRow(FILE* out, int second, const TableRow& row);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_STATS_TABLE_H_
