// Live-mode muxing speed of the MP4 generator against ffmpeg's stream copy.
// Streams: 10 s of testsrc2 at 1280x720, 24 fps, libx264 without B-frames,
// a key frame every 48 pictures, and 48 kHz stereo AAC in ADTS; all files
// live on tmpfs (/dev/shm).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "zorvik/playback/m4gen.h"

namespace {

struct Unit {
  bool video;
  long long pts;
  std::vector<uint8_t> bytes;
};

struct Streams {
  std::string dir;
  std::vector<Unit> units;  // in time order
  uint64_t bytes = 0;
  bool ok = false;
};

bool Run(const std::string& command) { return system(command.c_str()) == 0; }

std::vector<std::pair<long, long>> Packets(const std::string& path) {
  std::vector<std::pair<long, long>> packets;
  FILE* out = popen(("ffprobe -v error -show_packets -show_entries packet=pos,size -of csv=p=0 " + path).c_str(), "r");
  if (!out) return packets;
  long size, pos;
  while (fscanf(out, "%ld,%ld", &size, &pos) == 2) packets.emplace_back(pos, size);
  pclose(out);
  return packets;
}

std::vector<std::vector<uint8_t>> Split(const std::string& path) {
  std::vector<std::vector<uint8_t>> units;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return units;
  for (const auto& packet : Packets(path)) {
    std::vector<uint8_t> unit(static_cast<size_t>(packet.second));
    fseek(file, packet.first, SEEK_SET);
    if (fread(unit.data(), 1, unit.size(), file) != unit.size()) break;
    units.push_back(std::move(unit));
  }
  fclose(file);
  return units;
}

std::string g_dir;

void RemoveDir() {
  if (!g_dir.empty()) Run("rm -rf " + g_dir);
}

const Streams& GetStreams() {
  static Streams streams = [] {
    Streams s;
    char pattern[] = "/dev/shm/m4gen_bench_XXXXXX";
    if (!mkdtemp(pattern)) return s;
    s.dir = g_dir = pattern;
    atexit(&RemoveDir);
    const bool made =
        Run("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=24 -t 10 -c:v libx264 -bf 0 -g 48 -f h264 " +
            s.dir + "/in.264") &&
        Run("ffmpeg -v error -f lavfi -i sine=sample_rate=48000 -t 10 -ac 2 -c:a aac -f adts " + s.dir + "/in.aac");
    if (!made) return s;
    const auto video = Split(s.dir + "/in.264");
    const auto audio = Split(s.dir + "/in.aac");
    size_t v = 0, a = 0;
    while (v < video.size() || a < audio.size()) {
      const long long vt = v * 10000000LL / 24, at = a * 1024 * 10000000LL / 48000;
      const bool takeVideo = a >= audio.size() || (v < video.size() && vt <= at);
      Unit unit{takeVideo, takeVideo ? vt : at, takeVideo ? video[v++] : audio[a++]};
      s.bytes += unit.bytes.size();
      s.units.push_back(std::move(unit));
    }
    s.ok = !video.empty() && !audio.empty();
    return s;
  }();
  return streams;
}

void BM_LiveMuxToTmpfs(benchmark::State& state) {
  const Streams& s = GetStreams();
  if (!s.ok) {
    state.SkipWithError("ffmpeg or ffprobe could not make the input streams");
    return;
  }
  std::wstring out;
  for (char c : s.dir + "/live.mp4") out.push_back(static_cast<wchar_t>(c));
  std::vector<Unit> units = s.units;
  for (auto _ : state) {
    zorvik::IM4GenLive* generator = CreateM4GenLive(1280, 720, 24, 1500, 48000, 2, 16, 192, &out[0]);
    if (!generator) {
      state.SkipWithError("CreateM4GenLive failed");
      return;
    }
    for (Unit& unit : units) {
      const uint32_t size = static_cast<uint32_t>(unit.bytes.size());
      if (unit.video)
        generator->FeedVideo(unit.bytes.data(), size, unit.pts);
      else
        generator->FeedAudio(unit.bytes.data(), size, unit.pts);
    }
    generator->ReleaseM4GenLive();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_LiveMuxToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same streams through "ffmpeg -f h264 -i ... -c copy", process start
// included, as a yardstick.
void BM_FfmpegStreamCopyToTmpfs(benchmark::State& state) {
  const Streams& s = GetStreams();
  if (!s.ok) {
    state.SkipWithError("ffmpeg or ffprobe could not make the input streams");
    return;
  }
  const std::string command = "ffmpeg -nostdin -v error -y -f h264 -framerate 24 -i " + s.dir + "/in.264 -i " + s.dir +
                              "/in.aac -c copy " + s.dir + "/copy.mp4";
  for (auto _ : state) {
    if (!Run(command)) {
      state.SkipWithError("ffmpeg stream copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_FfmpegStreamCopyToTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
