// The live transcoder beside ffmpeg on the same 10 s of 1280x720 H.264 at
// 24 fps with AAC: both scale to 640x360 and encode with libx264 at
// 400 x 1024 bit/s, an IDR picture every 48, no B pictures, High profile,
// and write an MP4 with the audio as it came. items_per_second is pictures
// per second of wall-clock time. ffmpeg runs once with its own threading
// and once with a single-threaded decoder, which is how the transcoder's
// decoder runs (each unit's picture leaves its own decode call).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/minime.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace {

using zorvik::testing::Source;

struct Media {
  zorvik::testing::ScratchDir dir;
  Source source;
  std::string audioPath;
  bool ok = false;

  Media() {
    ok = zorvik::testing::MakeSource(dir, "bench", 1280, 720, 10.0, &source);
    audioPath = dir.File("bench.aac");
    FILE* file = fopen(audioPath.c_str(), "wb");
    if (!file) ok = false;
    for (const auto& frame : source.audio) {
      if (file && fwrite(frame.data(), 1, frame.size(), file) != frame.size()) ok = false;
    }
    if (file) fclose(file);
  }
};

Media& Shared() {
  static Media media;
  return media;
}

void BM_LiveTranscoder(benchmark::State& state) {
  SetLogMode(nullptr, false, false);
  Media& media = Shared();
  if (!media.ok) {
    state.SkipWithError("ffmpeg could not make the source");
    return;
  }
  std::wstring out = zorvik::testing::Wide(media.dir.File("ours.mp4"));
  for (auto _ : state) {
    zorvik::IShadowMe* shadow = CreateShadowMe2(640, 360, 400, 2, true, true, nullptr, nullptr, &out[0], true);
    if (!shadow) {
      state.SkipWithError("no transcoder");
      return;
    }
    zorvik::testing::FeedSource(shadow, media.source);
    shadow->CloseShadowMe();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(media.source.video.size()));
}
BENCHMARK(BM_LiveTranscoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RunFfmpeg(benchmark::State& state, const std::string& decoderThreads) {
  Media& media = Shared();
  if (!media.ok) {
    state.SkipWithError("ffmpeg could not make the source");
    return;
  }
  const std::string command = "ffmpeg -nostdin -v error -y " + decoderThreads + "-r 24 -i " + media.source.h264Path +
                              " -i " + media.audioPath +
                              " -map 0:v -map 1:a -vf scale=640:360 -c:v libx264 -b:v 409600 -g 48 -bf 0 "
                              "-profile:v high -forced-idr 1 -c:a copy " +
                              media.dir.File("theirs.mp4");
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(media.source.video.size()));
}

void BM_FfmpegScaleX264(benchmark::State& state) { RunFfmpeg(state, ""); }
BENCHMARK(BM_FfmpegScaleX264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegScaleX264OneDecoderThread(benchmark::State& state) { RunFfmpeg(state, "-threads 1 "); }
BENCHMARK(BM_FfmpegScaleX264OneDecoderThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
