#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zorvik/playback/avf_player.h"
#include "zorvik/playback/platform/aac_decoder.h"
#include "zorvik/playback/tests/wishow_test_media.h"

namespace {

using zorvik::testing::AccessUnit;

constexpr int kFrames = 48;

void CountPicture(void* context, unsigned, void*, unsigned, unsigned char*, long long) {
  ++*static_cast<int*>(context);
}

std::vector<uint8_t> Joined(const std::vector<AccessUnit>& units) {
  std::vector<uint8_t> stream;
  for (const AccessUnit& unit : units) stream.insert(stream.end(), unit.bytes.begin(), unit.bytes.end());
  return stream;
}

// Pictures per second of `ffmpeg -threads 1 -i stream -f null -`.
double FfmpegPicturesPerSecond(const std::vector<uint8_t>& stream) {
  char path[] = "/tmp/zorvik-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  FILE* out = fdopen(fd, "wb");
  fwrite(stream.data(), 1, stream.size(), out);
  fclose(out);
  // ffmpeg's own figure for the decoding run, without its start-up.
  const std::string command =
      std::string("ffmpeg -nostdin -benchmark -threads 1 -f h264 -i ") + path + " -f null - 2>&1 | grep -o 'rtime=[0-9.]*'";
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = 0;
  if (pipe) {
    if (fscanf(pipe, "rtime=%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
  }
  unlink(path);
  return seconds > 0 ? kFrames / seconds : 0;
}

void BM_DecoderModePictures(benchmark::State& state) {
  zorvik::testing::UseNoSoundServer();
  std::vector<AccessUnit> units =
      zorvik::testing::MakeH264(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kFrames);
  if (units.size() != kFrames) {
    state.SkipWithError("ffmpeg with libx264 is needed");
    return;
  }
  int pictures = 0;
  for (auto _ : state) {
    zorvik::AVFPlayer* player = zorvik::AVFPlayer::Create(0, zorvik::kVideoFormatDecoderMode, nullptr, &CountPicture,
                                                          &pictures, false, false);
    for (size_t i = 0; i < units.size(); ++i) {
      player->FeedVideoData(units[i].bytes.data(), static_cast<unsigned>(units[i].bytes.size()),
                            static_cast<long long>(i) * zorvik::testing::kFramePeriod);
    }
    player->FlushData(0);
    player->CloseWiShow();
  }
  state.SetItemsProcessed(pictures);
  state.counters["ffmpeg_pictures_per_s"] = FfmpegPicturesPerSecond(Joined(units));
}
BENCHMARK(BM_DecoderModePictures)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_AacFramesDecoded(benchmark::State& state) {
  FILE* pipe = popen("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2:sample_rate=48000 -ac 2 "
                     "-c:a aac -b:a 128k -f adts -", "r");
  std::vector<uint8_t> stream;
  uint8_t chunk[65536];
  size_t n = 0;
  while (pipe && (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) stream.insert(stream.end(), chunk, chunk + n);
  if (!pipe || pclose(pipe) != 0 || stream.empty()) {
    state.SkipWithError("ffmpeg is needed");
    return;
  }
  std::vector<std::vector<uint8_t>> frames = zorvik::testing::SplitAdtsFrames(stream);
  std::unique_ptr<zorvik::AacDecoder> decoder = zorvik::AacDecoder::Create(2, 48000, 2);
  std::vector<float> samples;
  size_t next = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& frame = frames[next++ % frames.size()];
    benchmark::DoNotOptimize(decoder->Decode(frame.data() + 7, frame.size() - 7, &samples));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AacFramesDecoded);

}  // namespace
