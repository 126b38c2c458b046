// Segment remux to MP4: MB of TS segments read per second by the remuxer
// beside `ffmpeg -f concat -c copy` of the same segments, in one run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "zorvik/playback/tests/remux_end_wait.h"
#include "zorvik/playback/vod_remux.h"

namespace {

constexpr int kSegments = 3;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool RunCommand(const std::string& command) { return system(command.c_str()) == 0; }

off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Three 4 s 720p segments with their list, in a scratch folder removed on
// destruction.
class Segments {
 public:
  Segments() {
    char dir[] = "zorvik_remux_bench_XXXXXX";
    if (!mkdtemp(dir)) return;
    char* cwd = getcwd(nullptr, 0);
    m_Dir = std::string(cwd) + "/" + dir;
    free(cwd);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=24 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 12 -c:v libx264 -preset ultrafast -g 24 -bf 0 -c:a aac -ac 2 "
        "-f hls -hls_time 4 -hls_list_size 0 -hls_segment_type mpegts -hls_segment_filename '" +
        m_Dir + "/seg%d.ts' '" + m_Dir + "/index.m3u8'";
    if (!RunCommand(command)) return;
    std::ofstream list(m_Dir + "/filelist.txt");
    std::ofstream concat(m_Dir + "/concat.txt");
    for (int i = 0; i < kSegments; ++i) {
      const std::string name = "seg" + std::to_string(i) + ".ts";
      list << name << "\n";
      concat << "file '" << m_Dir << "/" << name << "'\n";
      m_Bytes += FileSize(m_Dir + "/" + name);
    }
  }
  ~Segments() {
    if (!m_Dir.empty()) RunCommand("rm -rf '" + m_Dir + "'");
  }
  bool ok() const { return m_Bytes > 0; }
  const std::string& dir() const { return m_Dir; }
  long long bytes() const { return m_Bytes; }

 private:
  std::string m_Dir;
  long long m_Bytes = 0;
};

// MB/s of ffmpeg's own concatenation by stream copy, from its real time.
double FfmpegConcatMBps(const Segments& segments) {
  const std::string command = "ffmpeg -nostdin -benchmark -y -f concat -safe 0 -i '" + segments.dir() +
                              "/concat.txt' -c copy '" + segments.dir() + "/ffmpeg.mp4' 2>&1 | grep -o 'rtime=[0-9.]*'";
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = 0;
  if (pipe) {
    if (fscanf(pipe, "rtime=%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
  }
  return seconds > 0 ? segments.bytes() / seconds / 1e6 : 0;
}

void BM_RemuxSegments(benchmark::State& state) {
  Segments segments;
  if (!segments.ok()) {
    state.SkipWithError("ffmpeg with libx264 is needed");
    return;
  }
  std::wstring source = Wide(segments.dir());
  std::wstring destination = Wide(segments.dir() + "/remux.mp4");
  double seconds = 0;
  for (auto _ : state) {
    zorvik::IVODRemux* remuxer = CreateVODRemuxer();
    zorvik::testing::RemuxEndWait end;
    remuxer->SetRemuxCallback(&zorvik::testing::RemuxEndWait::Callback, &end);
    // remux_MBps counts StartRemux to the end notice; the wall time of the
    // iteration holds the player's creation and the polled stop as well.
    auto start = std::chrono::steady_clock::now();
    bool started = remuxer->StartRemux(&source[0], &destination[0]);
    int result = started ? end.Wait() : -1;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    remuxer->StopRemux();
    remuxer->ReleaseRemuxer();
    if (result != 0) {
      state.SkipWithError("the remux did not end with result 0");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * segments.bytes());
  state.counters["remux_MBps"] = seconds > 0 ? state.iterations() * segments.bytes() / seconds / 1e6 : 0;
  state.counters["ffmpeg_concat_MBps"] = FfmpegConcatMBps(segments);
  state.counters["segment_MB"] = segments.bytes() / 1e6;
}
BENCHMARK(BM_RemuxSegments)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
