// Segment remux to MP4: MB of TS segments read per second by the remuxer
// beside `ffmpeg -f concat -c copy` of the same segments, and the wall time
// of a list of one-second segments beside `ffmpeg -i list.m3u8 -c copy`.
//
// The list has ZORVIK_REMUX_BENCH_SEGMENTS segments (120 unless set; 7200
// is a two-hour list); with ZORVIK_REMUX_BENCH_DIR it is made there once
// and kept for later runs.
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

constexpr int kDefaultListSegments = 120;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool RunCommand(const std::string& command) { return system(command.c_str()) == 0; }

off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `seconds` of pictures of `size` and a 48 kHz tone cut by ffmpeg into
// HLS segments of `segment` seconds, with filelist.txt, concat.txt and
// list.m3u8 naming the same segments. A scratch folder is removed on
// destruction; a kept one (`keep`) is made only when its segments are not
// there yet.
class Segments {
 public:
  Segments(const char* size, int seconds, int segment, const char* keep = nullptr) {
    if (keep) {
      m_Dir = keep;
      m_bKept = true;
      mkdir(keep, 0755);
    } else {
      char dir[] = "zorvik_remux_bench_XXXXXX";
      if (!mkdtemp(dir)) return;
      char* cwd = getcwd(nullptr, 0);
      m_Dir = std::string(cwd) + "/" + dir;
      free(cwd);
    }
    m_Count = seconds / segment;
    const std::string last = m_Dir + "/seg" + std::to_string(m_Count - 1) + ".ts";
    const std::string command =
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=") + size +
        ":rate=24 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(seconds) +
        " -c:v libx264 -preset ultrafast -threads 4 -g 24 -bf 0 -c:a aac -ac 2 -f hls -hls_time " +
        std::to_string(segment) + " -hls_list_size 0 -hls_segment_type mpegts -hls_segment_filename '" + m_Dir +
        "/seg%d.ts' '" + m_Dir + "/index.m3u8'";
    if (!(m_bKept && FileSize(last) > 0 && FileSize(m_Dir + "/index.m3u8") > 0) && !RunCommand(command)) return;
    std::ofstream list(m_Dir + "/filelist.txt");
    std::ofstream concat(m_Dir + "/concat.txt");
    // A kept folder may hold a longer list than this run's.
    std::ofstream hls(m_Dir + "/list.m3u8");
    hls << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << segment + 1 << "\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < m_Count; ++i) {
      const std::string name = "seg" + std::to_string(i) + ".ts";
      list << name << "\n";
      concat << "file '" << m_Dir << "/" << name << "'\n";
      hls << "#EXTINF:" << segment << ",\n" << name << "\n";
      const off_t bytes = FileSize(m_Dir + "/" + name);
      if (bytes == 0) {
        m_Bytes = 0;
        return;
      }
      m_Bytes += bytes;
    }
    hls << "#EXT-X-ENDLIST\n";
  }
  ~Segments() {
    if (!m_Dir.empty() && !m_bKept) RunCommand("rm -rf '" + m_Dir + "'");
  }
  bool ok() const { return m_Bytes > 0; }
  const std::string& dir() const { return m_Dir; }
  long long bytes() const { return m_Bytes; }
  int count() const { return m_Count; }

 private:
  std::string m_Dir;
  bool m_bKept = false;
  int m_Count = 0;
  long long m_Bytes = 0;
};

// Remuxes the folder into `out` from creation to release; the end
// notice's result.
int RemuxFolder(const std::string& folder, const std::string& out) {
  zorvik::IVODRemux* remuxer = CreateVODRemuxer();
  if (!remuxer) return -1;
  zorvik::testing::RemuxEndWait end;
  remuxer->SetRemuxCallback(&zorvik::testing::RemuxEndWait::Callback, &end);
  std::wstring source = Wide(folder);
  std::wstring destination = Wide(out);
  const int result = remuxer->StartRemux(&source[0], &destination[0]) ? end.Wait() : -1;
  remuxer->StopRemux();
  remuxer->ReleaseRemuxer();
  return result;
}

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
  // Three 4 s 720p segments.
  Segments segments("1280x720", 12, 4);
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
    seconds += SecondsSince(start);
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

// A long list of one-second 320x180 segments: the remux's wall time from
// creation to release beside ffmpeg's whole run on the same list, both
// from a warm page cache and into a file that does not exist yet. Goal:
// remux_per_ffmpeg at most 1.2.
void BM_RemuxLongList(benchmark::State& state) {
  const char* count = getenv("ZORVIK_REMUX_BENCH_SEGMENTS");
  const int segments = count && atoi(count) > 0 ? atoi(count) : kDefaultListSegments;
  Segments list("320x180", segments, 1, getenv("ZORVIK_REMUX_BENCH_DIR"));
  if (!list.ok()) {
    state.SkipWithError("ffmpeg with libx264 is needed");
    return;
  }
  const std::string ours = list.dir() + "/remux.mp4";
  const std::string theirs = list.dir() + "/ffmpeg.mp4";
  RunCommand("cat '" + list.dir() + "'/seg*.ts > /dev/null");
  double remux = 0;
  double ffmpeg = 0;
  for (auto _ : state) {
    unlink(theirs.c_str());
    auto start = std::chrono::steady_clock::now();
    const bool copied =
        RunCommand("ffmpeg -nostdin -v error -y -i '" + list.dir() + "/list.m3u8' -c copy '" + theirs + "'");
    ffmpeg += SecondsSince(start);
    unlink(ours.c_str());
    start = std::chrono::steady_clock::now();
    const int result = RemuxFolder(list.dir(), ours);
    remux += SecondsSince(start);
    if (!copied || result != 0) {
      state.SkipWithError(copied ? "the remux did not end with result 0" : "ffmpeg could not copy the list");
      return;
    }
  }
  unlink(ours.c_str());
  unlink(theirs.c_str());
  const double runs = static_cast<double>(state.iterations());
  state.counters["segments"] = list.count();
  state.counters["remux_s"] = remux / runs;
  state.counters["ffmpeg_s"] = ffmpeg / runs;
  state.counters["remux_per_ffmpeg"] = ffmpeg > 0 ? remux / ffmpeg : 0;
}
BENCHMARK(BM_RemuxLongList)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
