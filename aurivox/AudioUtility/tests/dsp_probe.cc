// Runs the signal blocks on data from standard input so that the Python
// tests can compare them with scipy and numpy and feed them sox and espeak-ng
// material. Numbers go out one per line, samples as raw bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/filter_generator.h"
#include "aurivox/AudioUtility/resample.h"
#include "probe_commands.h"

namespace aurivox {
namespace probe {

std::vector<uint8_t> ReadAll() {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  ssize_t n;
  while ((n = read(0, chunk, sizeof(chunk))) > 0) data.insert(data.end(), chunk, chunk + n);
  return data;
}

void WriteAll(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(1, p, size);
    if (n <= 0) std::exit(3);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void PrintValues(const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) std::printf("%.9g\n", values[i]);
}

namespace {

int LowPass(const std::vector<std::string>& a) {
  float* taps = nullptr;
  unsigned count = 0;
  FilterGenerator().getLowPassFilter(&taps, count, std::stod(a[0]), std::stod(a[1]),
                                     std::stod(a[2]));
  PrintValues(taps, count);
  delete[] taps;
  return 0;
}

int Prototype(const std::vector<std::string>& a) {
  std::vector<float> taps;
  if (Resample::generateFilter(std::stoi(a[0]), &taps) != 0) return 1;
  PrintValues(taps.data(), taps.size());
  return 0;
}

int Bessel(const std::vector<std::string>& a) {
  for (const std::string& x : a) std::printf("%.12g\n", bessel_i0(std::stod(x)));
  return 0;
}

// resample IN_RATE OUT_RATE CHANNELS FORMAT FLOAT BLOCK_BYTES: raw in, raw
// out; the path taken goes to standard error.
int RunResample(const std::vector<std::string>& a) {
  Resample r;
  r.input_rate = std::stoi(a[0]);
  r.output_rate = std::stoi(a[1]);
  r.input_channels = r.output_channels = std::stoi(a[2]);
  r.input_format = r.output_format = std::stoi(a[3]);
  r.float_samples = a[4] == "1";
  if (!r.init()) return 2;
  const long block = std::stol(a[5]);
  std::fprintf(stderr, "polyphase=%d L=%d M=%d taps=%zu anti_alias=%u output_filter=%d\n",
               r.polyphase(), r.up_factor(), r.down_factor(), r.prototype().size(),
               r.anti_alias_tap_count(), r.has_output_filter());
  const std::vector<uint8_t> in = ReadAll();
  std::vector<uint8_t> out;
  for (size_t off = 0; off < in.size(); off += block) {
    const long n = static_cast<long>(std::min<size_t>(block, in.size() - off));
    std::vector<uint8_t> buf(r.estimateOutputSize(n));
    const long produced = r.run(in.data() + off, n, buf.data());
    if (produced > static_cast<long>(buf.size())) return 4;
    out.insert(out.end(), buf.begin(), buf.begin() + produced);
  }
  WriteAll(out.data(), out.size());
  return 0;
}

}  // namespace

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = [] {
    std::map<std::string, Command> c = {
        {"lowpass", {3, LowPass}},
        {"prototype", {1, Prototype}},
        {"bessel", {1, Bessel}},
        {"resample", {6, RunResample}},
    };
    AddSpectralCommands(&c);
    AddVadCommands(&c);
    return c;
  }();
  return commands;
}

}  // namespace probe
}  // namespace aurivox

int main(int argc, char** argv) {
  using aurivox::probe::Commands;
  if (argc < 2 || !Commands().count(argv[1])) {
    std::fprintf(stderr, "usage: aurivox_dsp_probe COMMAND ARGS...\n");
    return 2;
  }
  const auto& command = Commands().at(argv[1]);
  std::vector<std::string> args(argv + 2, argv + argc);
  if (static_cast<int>(args.size()) < command.min_args) {
    std::fprintf(stderr, "%s needs %d arguments\n", argv[1], command.min_args);
    return 2;
  }
  return command.run(args);
}
