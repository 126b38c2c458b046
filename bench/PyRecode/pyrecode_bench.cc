// Transcoding a 10 s 1080p30 source with audio to 1280x720 (times real time
// and output bytes) and writing the thumbnail of a 1080p source. Sources are
// made by ffmpeg in a temporary folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "modules/PyRecode/platform/media_source.h"
#include "modules/PyRecode/platform/transcode_session.h"
#include "modules/PyRecode/recode_rules.h"
#include "modules/PyRecode/thumbnail_writer.h"

namespace {

namespace fs = std::filesystem;

// Removed when the program ends.
struct TempDir {
  TempDir() : path(fs::temp_directory_path() / ("pyrecode_bench_" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& SourceDir() {
  static const TempDir dir;
  return dir.path;
}

// A 1080p30 test pattern with a sine tone, made once.
const std::string& Source1080p() {
  static const std::string path = [] {
    std::string p = (SourceDir() / "src1080p.mp4").string();
    std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 "
        "-preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -shortest " + p;
    if (std::system(cmd.c_str()) != 0) std::abort();  // ffmpeg is the fixture
    return p;
  }();
  return path;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void BM_EncodeFile1080pTo720p(benchmark::State& state) {
  const std::string& src = Source1080p();
  pyrecode::MediaSource probe;
  std::string error;
  if (!probe.Open(src, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  pyrecode::MediaInfo info{};
  probe.FillMediaInfo(&info);
  pyrecode::TranscodeSettings settings;
  settings.source = src;
  settings.output = (SourceDir() / "out720p.mp4").string();
  pyrecode::OutputSize(info.width, info.height, 1280, &settings.width, &settings.height);
  settings.videoBitRate = pyrecode::AverageBitRate(FileSize(src), info.duration);
  std::atomic<bool> cancel{false};
  double seconds = 0;
  for (auto _ : state) {
    pyrecode::TranscodeSession session;
    if (!session.Setup(settings, &error) || !session.Start(&error) ||
        session.Pump(cancel, {}) != pyrecode::TranscodeSession::PumpEnd::kFinished ||
        !session.Finish(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    seconds += static_cast<double>(info.duration) / 1e7;
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["output_bytes"] = static_cast<double>(FileSize(settings.output));
}
BENCHMARK(BM_EncodeFile1080pTo720p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SaveVideoThumb1080p(benchmark::State& state) {
  const std::string& src = Source1080p();
  std::string jpeg = (SourceDir() / "thumb.jpg").string();
  for (auto _ : state) {
    int width = 0, height = 0;
    std::string error;
    if (!pyrecode::SaveThumbnail(src, jpeg, &width, &height, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SaveVideoThumb1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
