// Runs parts of the audio library on files and stdin for the oracle tests:
//   format                               per stdin line TAG CHANNELS RATE BITS
//                                        FILL, the record FillWaveFormatExt
//                                        writes over FILL bytes, as hex
//   format-null                          null outputs are ignored
//   delay RATE CAPTURE REN [muted]       feeds the delay estimator raw s16le
//                                        mono files in 10 ms blocks; one JSON
//                                        line per change of its result
//   volume                               capture-volume commands on stdin:
//                                        device NAME | volume V | idle
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/delay_estimator.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {
namespace {

int Format() {
  long tag = 0;
  int channels = 0, rate = 0, bits = 0, fill = 0;
  while (std::cin >> tag >> channels >> rate >> bits >> fill) {
    WAVEFORMATEXTENSIBLE record;
    std::memset(&record, fill, sizeof record);
    FillWaveFormatExt(&record, static_cast<uint16_t>(tag), channels, rate, bits);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) printf("%02x", bytes[i]);
    printf("\n");
  }
  return 0;
}

int FormatNull() {
  FillWaveFormatExt(nullptr, kWaveFormatExtensible, 2, 48000, 16);
  FillChannelMask(2, nullptr);
  uint64_t mask = 77;
  FillChannelMask(3, &mask);
  printf(mask == 77 ? "ignored\n" : "written\n");
  return 0;
}

std::vector<int16_t> ReadRaw(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

int Delay(int argc, char** argv) {
  const int rate = std::atoi(argv[0]);
  const std::vector<int16_t> capture = ReadRaw(argv[1]);
  const std::vector<int16_t> render = ReadRaw(argv[2]);
  const bool muted = argc > 3 && std::strcmp(argv[3], "muted") == 0;
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatPcm, 1, rate, 16);
  DelayEstimator estimator(format, [muted] { return muted; }, true);
  const int block = rate / 100;
  bool has = false, searching = true;
  int delay = 0, windows = 0;
  const size_t n = std::min(capture.size(), render.size());
  for (size_t at = 0; at + block <= n; at += block) {
    estimator.put_sample(&capture[at], &render[at], block);
    while (estimator.do_estimation()) ++windows;
    int d = 0;
    const bool h = estimator.get_delay(d);
    const bool s = estimator.searching();
    if (h != has || d != delay || s != searching) {
      has = h;
      delay = d;
      searching = s;
      printf("{\"t\": %.2f, \"has\": %s, \"delay\": %d, \"searching\": %s}\n", (at + block) / double(rate),
             has ? "true" : "false", delay, searching ? "true" : "false");
    }
  }
  printf("{\"final\": true, \"has\": %s, \"delay\": %d, \"windows\": %d, \"active_s\": %.2f}\n",
         has ? "true" : "false", delay, windows, estimator.active_time() / double(rate));
  return 0;
}

void LogToStderr(const char* text, unsigned length) {
  fwrite(text, 1, length, stderr);
  fputc('\n', stderr);
}

int Volume() {
  gp_zorvik_log = &LogToStderr;
  AudioAdjusterLinux instance;
  std::string command;
  while (std::cin >> command) {
    if (command == "device") {
      std::string name;
      std::cin >> name;
      instance.SetCaptureDeviceId(const_cast<char*>(name.c_str()));
    } else if (command == "volume") {
      int v = 0;
      std::cin >> v;
      instance.SetCaptureVolume(v);
    } else if (command == "idle") {
      const bool idle = instance.volume_writer().WaitIdle(10000);
      printf("%s requests=%llu writes=%llu\n", idle ? "idle" : "busy",
             static_cast<unsigned long long>(instance.volume_writer().requests()),
             static_cast<unsigned long long>(instance.volume_writer().writes()));
    }
    printf("done %s\n", command.c_str());
    fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace aurivox

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "format") == 0) return aurivox::Format();
  if (argc >= 2 && std::strcmp(argv[1], "format-null") == 0) return aurivox::FormatNull();
  if (argc >= 5 && std::strcmp(argv[1], "delay") == 0) return aurivox::Delay(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "volume") == 0) return aurivox::Volume();
  fprintf(stderr, "usage: see the file's head\n");
  return 2;
}
