// Runs the clip aligner for the numpy, scipy, sox and espeak-ng tests.
//   spectrum: 512 float32 samples in, 256 levels out (text)
//   align TAG CHANNELS RATE BITS PIECE_BYTES FILE...: each raw file in that
//     format is a clip (id and track = its position), fed in pieces
//   resampled FILE...: 48 kHz float32 mono files brought to 8000 Hz by the
//     resampler, then fed as the analysis format
// align and resampled print the group count, each clip's track and offset,
// and the delay by the estimator's rule when two clips form one group.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/clip_align/landmarks.h"
#include "aurivox/AudioUtility/clip_align/vx_mul_cam.h"
#include "aurivox/AudioUtility/resample.h"

namespace aurivox {
namespace {

std::vector<char> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Spectrum() {
  const std::vector<char> in((std::istreambuf_iterator<char>(std::cin)),
                             std::istreambuf_iterator<char>());
  if (in.size() != 512 * 4) return 2;
  std::vector<float> x(512);
  std::memcpy(x.data(), in.data(), in.size());
  int32_t levels[256];
  LandmarkSpectrum().Compute(x.data(), levels);
  for (int32_t v : levels) std::printf("%d\n", v);
  return 0;
}

void Report(const VXMulCam& engine, size_t clips) {
  std::printf("groups %u\n", engine.get_group_count());
  std::vector<uint32_t> offsets;
  for (uint32_t id = 0; id < clips; ++id) {
    uint32_t track = 99, offset = 0;
    engine.get_result(id, track, offset);
    offsets.push_back(offset);
    std::printf("clip %u track %u offset %d duration %.4f\n", id, track,
                static_cast<int32_t>(offset), engine.clips()[id].measured_duration);
  }
  if (clips == 2 && engine.get_group_count() == 1) {
    const int delay = offsets[1] < offsets[0] ? -static_cast<int>(offsets[0])
                                              : static_cast<int>(offsets[1]);
    std::printf("delay %d\n", delay);
  }
}

int Align(char** argv, int count) {
  const WAVEFORMATEXTENSIBLE format =
      MakeWaveFormat(std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
  const size_t piece = static_cast<size_t>(std::atoi(argv[4]));
  if (piece == 0) return 2;
  VXMulCam engine;
  engine.init();
  engine.set_input_format(format);
  for (int i = 5; i < count; ++i) {
    const std::vector<char> clip = ReadFile(argv[i]);
    engine.start_clip(static_cast<uint32_t>(i - 5), static_cast<uint32_t>(i - 5), 0, 0);
    for (size_t at = 0; at < clip.size(); at += piece)
      engine.process_data(&clip[at], static_cast<uint32_t>(std::min(piece, clip.size() - at)));
    engine.end_clip();
  }
  engine.analyze(false);
  Report(engine, static_cast<size_t>(count - 5));
  return 0;
}

int Resampled(char** argv, int count) {
  VXMulCam engine;
  engine.init();
  engine.set_input_format(MakeWaveFormat(3, 1, 8000, 32));
  for (int i = 0; i < count; ++i) {
    const std::vector<char> clip = ReadFile(argv[i]);
    Resample resample;
    resample.input_rate = 48000;
    resample.output_rate = 8000;
    resample.input_channels = resample.output_channels = 1;
    resample.input_format = resample.output_format = 4;
    resample.float_samples = true;
    if (!resample.init()) return 3;
    std::vector<char> out(static_cast<size_t>(resample.estimateOutputSize(static_cast<long>(clip.size()))));
    const long bytes = resample.run(clip.data(), static_cast<long>(clip.size()), out.data());
    engine.start_clip(static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0, 0);
    engine.process_data(out.data(), static_cast<uint32_t>(bytes));
    engine.end_clip();
  }
  engine.analyze(false);
  Report(engine, static_cast<size_t>(count));
  return 0;
}

}  // namespace
}  // namespace aurivox

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "spectrum") return aurivox::Spectrum();
  if (command == "align" && argc >= 8) return aurivox::Align(argv + 2, argc - 2);
  if (command == "resampled" && argc >= 3) return aurivox::Resampled(argv + 2, argc - 2);
  std::fprintf(stderr, "usage: %s spectrum | align FORMAT... FILE... | resampled FILE...\n", argv[0]);
  return 1;
}
