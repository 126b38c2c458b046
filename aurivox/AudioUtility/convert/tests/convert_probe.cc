// Runs the converters on raw PCM from standard input for the numpy and sox
// tests; the converted bytes go to standard output.
//   bitdepth IN_BITS IN_FLOAT OUT_BITS OUT_FLOAT CHANNELS
//   format IN_TAG IN_CH IN_RATE IN_BITS OUT_TAG OUT_CH OUT_RATE OUT_BITS PIECE_FRAMES
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/convert/bit_depth_converter.h"
#include "aurivox/AudioUtility/convert/format_converter.h"

namespace aurivox {
namespace {

std::vector<char> ReadAll() {
  return std::vector<char>((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
}

void Write(const void* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, stdout) != size) std::exit(3);
}

int BitDepth(char** argv) {
  BitDepthConverter converter;
  const int channels = std::atoi(argv[4]);
  converter.SetInputFormat(48000, std::atoi(argv[0]), channels, std::atoi(argv[1]) != 0);
  converter.SetOutBPS(std::atoi(argv[2]), std::atoi(argv[3]) != 0);
  std::vector<char> in = ReadAll();
  std::vector<char> out(in.size() * 4 + 16);
  const int written = converter.Process(in.data(), static_cast<int>(in.size()), out.data());
  Write(out.data(), static_cast<size_t>(written));
  return 0;
}

int Convert(char** argv) {
  const WAVEFORMATEXTENSIBLE in =
      MakeWaveFormat(std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
  const WAVEFORMATEXTENSIBLE out =
      MakeWaveFormat(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  const int piece = std::atoi(argv[8]) * in.Format.nBlockAlign;
  FormatConverter converter;
  if (!converter.set_input_format(in) || !converter.set_output_format(out) || piece <= 0) return 2;
  const std::vector<char> data = ReadAll();
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(piece)) {
    const int bytes = static_cast<int>(std::min(data.size() - at, static_cast<size_t>(piece)));
    std::vector<char> dst(static_cast<size_t>(converter.state()->MaxOutputBytes(bytes)));
    Write(dst.data(), static_cast<size_t>(converter.state()->run(&data[at], bytes, dst.data())));
  }
  return 0;
}

}  // namespace
}  // namespace aurivox

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "bitdepth" && argc == 7) return aurivox::BitDepth(argv + 2);
  if (command == "format" && argc == 11) return aurivox::Convert(argv + 2);
  std::fprintf(stderr, "usage: %s bitdepth|format ARGS\n", argv[0]);
  return 1;
}
