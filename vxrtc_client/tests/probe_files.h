// Whole-file reads and writes for the test probes.
#ifndef VXRTC_CLIENT_TESTS_PROBE_FILES_H_
#define VXRTC_CLIENT_TESTS_PROBE_FILES_H_

#include <cstddef>
#include <fstream>
#include <iterator>
#include <vector>

namespace vxrtc_client {
namespace testing {

inline bool ReadFile(const char* path, std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

inline bool WriteFile(const char* path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_PROBE_FILES_H_
