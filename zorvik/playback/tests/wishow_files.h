// Test input for the decoder and renderer: Annex-B files cut into access
// units (start codes kept as written) and ADTS files cut into frames.
#ifndef ZORVIK_PLAYBACK_TESTS_WISHOW_FILES_H_
#define ZORVIK_PLAYBACK_TESTS_WISHOW_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {
namespace testing {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  bool idr = false;
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);
// One access unit per picture: the NAL units before a slice go with it.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream);
// Whole ADTS frames by their length field; a torn tail is left out.
std::vector<std::vector<uint8_t>> SplitAdtsFrames(const std::vector<uint8_t>& stream);

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_WISHOW_FILES_H_
