// Small H.264 and AAC units and a scratch folder for the generator tests.
#ifndef ZORVIK_PLAYBACK_TESTS_MEDIA_FIXTURES_H_
#define ZORVIK_PLAYBACK_TESTS_MEDIA_FIXTURES_H_

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {
namespace testing {

const std::vector<uint8_t> kSps = {0x67, 0x4D, 0x40, 0x28, 0x95, 0xA0, 0x14, 0x01, 0x6E, 0x40};
const std::vector<uint8_t> kPps = {0x68, 0xEE, 0x3C, 0x80};

// An Annex-B access unit: SPS, PPS and an IDR slice, or a non-IDR slice,
// each behind a four-byte start code.
inline std::vector<uint8_t> AccessUnit(bool key, size_t sliceBytes = 40) {
  std::vector<uint8_t> au;
  auto unit = [&](const std::vector<uint8_t>& nal) {
    for (uint8_t b : {0, 0, 0, 1}) au.push_back(b);
    au.insert(au.end(), nal.begin(), nal.end());
  };
  if (key) {
    unit(kSps);
    unit(kPps);
  }
  std::vector<uint8_t> slice(sliceBytes, 0x9A);
  slice[0] = key ? 0x65 : 0x41;
  unit(slice);
  return au;
}

// An ADTS frame (48000 Hz, two channels) with `payload` bytes behind its
// seven-byte header.
inline std::vector<uint8_t> AdtsFrame(size_t payload = 20) {
  std::vector<uint8_t> frame = {0xFF, 0xF1, 0x4C, 0x80, 0x02, 0x9F, 0xFC};
  frame.resize(7 + payload, 0x21);
  return frame;
}

// A folder under /tmp, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/m4gen_test_XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~ScratchDir() {
    if (!m_path.empty()) system(("rm -rf " + m_path).c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool Valid() const { return !m_path.empty(); }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  std::wstring Wide(const std::string& name) const {
    const std::string path = Path(name);
    return std::wstring(path.begin(), path.end());
  }

 private:
  std::string m_path;
};

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_MEDIA_FIXTURES_H_
