#include "zorvik/playback/tests/wishow_files.h"

#include <fstream>
#include <iterator>

namespace zorvik {
namespace testing {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& stream) {
  // Start of each NAL unit's start code (a four-byte code from its first
  // zero) and of its payload.
  std::vector<std::pair<size_t, size_t>> nals;
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      const size_t begin = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
      nals.emplace_back(begin, i + 3);
      i += 2;
    }
  }
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool hasSlice = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    const size_t end = n + 1 < nals.size() ? nals[n + 1].first : stream.size();
    if (nals[n].second >= stream.size()) break;
    const int type = stream[nals[n].second] & 0x1F;
    const bool slice = type == 1 || type == 5;
    if (hasSlice) {
      units.push_back(std::move(current));
      current = AccessUnit();
      hasSlice = false;
    }
    current.bytes.insert(current.bytes.end(), stream.begin() + static_cast<long>(nals[n].first),
                         stream.begin() + static_cast<long>(end));
    if (type == 5) current.idr = true;
    hasSlice = slice;
  }
  if (!current.bytes.empty()) units.push_back(std::move(current));
  return units;
}

std::vector<std::vector<uint8_t>> SplitAdtsFrames(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (at + 7 <= stream.size()) {
    const size_t length = ((stream[at + 3] & 0x03u) << 11) | (static_cast<size_t>(stream[at + 4]) << 3) |
                          (stream[at + 5] >> 5);
    if (length < 7 || at + length > stream.size()) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + length));
    at += length;
  }
  return frames;
}

}  // namespace testing
}  // namespace zorvik
