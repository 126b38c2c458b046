#ifndef AURIVOX_AUDIOUTILITY_TESTS_PROBE_COMMANDS_H_
#define AURIVOX_AUDIOUTILITY_TESTS_PROBE_COMMANDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace aurivox {
namespace probe {

struct Command {
  int min_args;
  int (*run)(const std::vector<std::string>& args);
};

std::vector<uint8_t> ReadAll();
// Standard input as values of T in host order (a partial last value dropped).
template <typename T>
std::vector<T> ReadValues() {
  const std::vector<uint8_t> raw = ReadAll();
  std::vector<T> v(raw.size() / sizeof(T));
  std::memcpy(v.data(), raw.data(), v.size() * sizeof(T));
  return v;
}
void WriteAll(const void* data, size_t size);
void PrintValues(const float* values, size_t count);

// Transforms, pitch and speech features (spectral_probe.cc).
void AddSpectralCommands(std::map<std::string, Command>* commands);
// Voice-activity detector: its features, a full run, the model key
// (vad_probe.cc).
void AddVadCommands(std::map<std::string, Command>* commands);

}  // namespace probe
}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_TESTS_PROBE_COMMANDS_H_
