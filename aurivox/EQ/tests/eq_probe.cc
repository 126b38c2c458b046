// Runs the equaliser on raw PCM from standard input for the sox tests.
//   filter RATE BITS CHANNELS TYPE:INDEX:VALUE...  enabled, in 480-frame blocks
//   ext                                            VxEqExt::Run on 16-bit mono
// The filtered PCM goes to standard output, "filtered=0|1" to standard error.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "aurivox/EQ/vx_eq.h"

namespace {

std::vector<uint8_t> ReadAll() {
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin),
                              std::istreambuf_iterator<char>());
}

void WriteAll(const std::vector<uint8_t>& data) {
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size()) std::exit(3);
}

constexpr int kBlock = 480;

int Filter(int rate, int bits, int channels, int argc, char** argv) {
  aurivox::VXEQ eq;
  eq.EqzOpen(rate, bits);
  eq.EqzSetValue(aurivox::VX_EQ_ENABLE, 0, 1);
  for (int i = 0; i < argc; ++i) {
    unsigned type, index;
    unsigned long value;
    if (std::sscanf(argv[i], "%u:%u:%lu", &type, &index, &value) != 3) return 1;
    if (eq.EqzSetValue(static_cast<aurivox::VX_EQ_Type>(type), index, value) != 0) return 2;
  }
  std::vector<uint8_t> data = ReadAll();
  const size_t frame_bytes = static_cast<size_t>(bits / 8 * channels);
  const size_t frames = data.size() / frame_bytes;
  bool filtered = false;
  for (size_t at = 0; at < frames; at += kBlock) {
    const int n = static_cast<int>(std::min<size_t>(kBlock, frames - at));
    uint8_t* p = data.data() + at * frame_bytes;
    filtered = eq.EqzFilter(p, p, n, channels) || filtered;
  }
  std::fprintf(stderr, "filtered=%d\n", filtered ? 1 : 0);
  WriteAll(data);
  return 0;
}

int Ext() {
  std::vector<uint8_t> data = ReadAll();
  std::vector<short> samples(data.size() / 2);
  std::memcpy(samples.data(), data.data(), samples.size() * 2);
  aurivox::VxEqExt eq;
  for (size_t at = 0; at < samples.size(); at += kBlock)
    eq.Run(static_cast<unsigned>(std::min<size_t>(kBlock, samples.size() - at)), &samples[at]);
  std::memcpy(data.data(), samples.data(), samples.size() * 2);
  WriteAll(data);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "filter" && argc >= 5)
    return Filter(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argc - 5, argv + 5);
  if (command == "ext" && argc == 2) return Ext();
  std::fprintf(stderr, "usage: filter RATE BITS CHANNELS TYPE:INDEX:VALUE... | ext\n");
  return 1;
}
