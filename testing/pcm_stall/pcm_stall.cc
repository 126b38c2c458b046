// Plays 48 kHz mono s16le PCM from stdin through a playout queue of the
// speaker's shape (10 ms chunks, five concealment chunks), pushed in 20 ms
// frames and taken one chunk every 10 ms, and writes what it played to
// stdout. Each argument START_MS:LENGTH_MS loses the frames of that stretch:
// the queue runs dry over it and what comes next does not follow.
//
//   pcm_stall 1000:60 2500:100 < in.raw > out.raw
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vx_utility/pcm_splice_queue.h"

namespace {

constexpr size_t kChunk = 480;
constexpr size_t kFrame = 960;
constexpr size_t kConcealChunks = 5;

bool Lost(const std::vector<std::pair<long, long>>& stalls, size_t frame_start) {
  const long ms = static_cast<long>(frame_start / 48);
  for (const auto& s : stalls)
    if (ms >= s.first && ms < s.first + s.second) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<long, long>> stalls;
  for (int i = 1; i < argc; ++i) {
    long start = 0, length = 0;
    if (std::sscanf(argv[i], "%ld:%ld", &start, &length) != 2 || start < 0 || length <= 0) {
      std::fprintf(stderr, "usage: pcm_stall START_MS:LENGTH_MS ... < in.raw > out.raw\n");
      return 2;
    }
    stalls.emplace_back(start, length);
  }
  std::vector<int16_t> in;
  int16_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(int16_t), 4096, stdin)) > 0) in.insert(in.end(), buffer, buffer + n);
  vx_utility::PcmSpliceQueue queue(kChunk, 1, kConcealChunks);
  bool follows = true;
  std::vector<int16_t> chunk(kChunk);
  // One frame queued ahead, as a steady stream keeps.
  size_t next = 0;
  for (size_t take = 0; take * kChunk < in.size(); ++take) {
    if (take % 2 == 0 && next + kFrame <= in.size()) {
      if (Lost(stalls, next)) {
        follows = false;
      } else {
        queue.Push(in.data() + next, kFrame, follows);
        follows = true;
      }
      next += kFrame;
    }
    std::fill(chunk.begin(), chunk.end(), 0);
    queue.Take(chunk.data());
    std::fwrite(chunk.data(), sizeof(int16_t), kChunk, stdout);
  }
  return 0;
}
