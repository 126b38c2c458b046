// The recording-set player's set reader on arbitrary index, video and audio
// bytes held in memory: the first units, positioning at a time, the refresh
// point search both ways, and feeding every unit (no decoder).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/fuzz/v_player_probe.h"
#include "zorvik/playback/v_player.h"

namespace {

zorvik::CvPlayer* Player() {
  static zorvik::CvPlayer* player = [] {
    // Quiet: every step logs.
    SetLogMode(nullptr, false, false);
    bool ok = false;
    return new zorvik::CvPlayer(&ok, nullptr);
  }();
  return player;
}

// fmemopen refuses an empty buffer: one zero byte stands in for it.
FILE* Open(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty[1] = {0};
  if (size == 0) return fmemopen(const_cast<uint8_t*>(kEmpty), 1, "rb");
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

}  // namespace

// Layout: index length (2 bytes), video length (2 bytes), start time
// (8 bytes), search start (2 bytes), then the index, video and audio bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 14;
  if (size < kHeader) return 0;
  size_t indexBytes = data[0] | data[1] << 8;
  size_t videoBytes = data[2] | data[3] << 8;
  long long start = 0;
  memcpy(&start, data + 4, sizeof start);
  const int searchStart = data[12] | data[13] << 8;
  const uint8_t* rest = data + kHeader;
  size_t left = size - kHeader;
  if (indexBytes > left) indexBytes = left;
  left -= indexBytes;
  if (videoBytes > left) videoBytes = left;
  const uint32_t count = static_cast<uint32_t>(indexBytes / sizeof(zorvik::SIndexEntry));
  auto* entries = new zorvik::SIndexEntry[count ? count : 1];
  if (count) memcpy(entries, rest, count * sizeof(zorvik::SIndexEntry));
  const uint8_t* video = rest + indexBytes;
  const uint8_t* audio = video + videoBytes;
  const size_t audioBytes = left - videoBytes;

  zorvik::CvPlayer* player = Player();
  zorvik::CvPlayerProbe::AttachSet(player, entries, count, Open(video, videoBytes), Open(audio, audioBytes));
  player->SearchFirstAV();
  zorvik::CvPlayerProbe::SetStartTime(player, start);
  player->MoveFilePointer();
  long long time = 0;
  int frames = 0;
  player->SearchIDRIndex(searchStart, &time, (searchStart & 1) != 0, &frames);
  player->SearchFirstAV();
  for (uint32_t i = 0; i <= count + 1; ++i) zorvik::CvPlayerProbe::FeedAnEntry(player);
  zorvik::CvPlayerProbe::CloseSet(player);
  return 0;
}
