// Fuzz input: a 2-byte little-endian length, that many bytes of parameter
// text, then the weights. Every loaded network is run once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aurivox/platform/nn/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t text_length = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), text_length);
  // The weights are read in place and must be float-aligned.
  const size_t weight_bytes = size - 2 - text_length;
  std::vector<float> weights((weight_bytes + 3) / 4);
  if (weight_bytes) memcpy(weights.data(), data + 2 + text_length, weight_bytes);

  aurivox::nn::Net net;
  if (net.load_param_mem(text.c_str()) != 0) return 0;
  if (net.load_model(reinterpret_cast<const unsigned char*>(weights.data()), weight_bytes) < 0)
    return 0;
  std::vector<float> ones(64, 1.0f);
  aurivox::nn::Extractor ex = net.create_extractor();
  for (size_t b = 0; b < net.blob_count(); ++b) {
    const std::string name = "b" + std::to_string(b);
    ex.input(name.c_str(), aurivox::nn::Mat(static_cast<int>(1 + b % 64), ones.data()));
  }
  aurivox::nn::Mat out;
  ex.extract("out", out);
  return 0;
}
