// Temporary capture folders and hand-made capture files for the recording
// tests.
#ifndef VXRTC_RECORDING_TESTS_CAPTURE_TEST_SUPPORT_H_
#define VXRTC_RECORDING_TESTS_CAPTURE_TEST_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/support/scratch_dir.h"
#include "testing/support/test_paths.h"
#include "vx_utility/byte_buffer.h"

namespace vxrtc {
namespace test {

class CaptureFolder {
 public:
  CaptureFolder() : dir_("vxcapture"), path_(dir_.path().empty() ? "" : dir_.path() + "/") {}

  // Ends with a separator, as the capture code expects.
  const std::string& path() const { return path_; }

 private:
  vx_testing::ScratchDir dir_;
  std::string path_;
};

struct CaptureRecord {
  int64_t timestamp;
  std::vector<uint8_t> packet;
};

inline std::vector<uint8_t> RecordBytes(const std::vector<CaptureRecord>& records) {
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::NETWORK_ORDER);
  for (const CaptureRecord& record : records) {
    writer.WriteUInt64(static_cast<uint64_t>(record.timestamp));
    writer.WriteUInt32(static_cast<uint32_t>(record.packet.size()));
    writer.WriteBytes(reinterpret_cast<const char*>(record.packet.data()),
                      static_cast<uint32_t>(record.packet.size()));
  }
  return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Length());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `/usr/bin/python3 -B <script of this folder> args`, from the test
// environment's interpreter and source tree when it gives them (-B: the
// scripts' shared module leaves no cache in the source tree).
inline std::string RecordingScriptCommand(const std::string& script, const std::string& args) {
  const char* python = std::getenv("VX_PYTHON");
  return std::string(python ? python : "/usr/bin/python3") + " -B " +
         vx_testing::SourcePath("reVXRTC/src/vxrtc/recording/tests/") + script + " " + args;
}

// Runs a shell command; its output lines (standard error included), with
// "command failed" appended when it exits with a failure.
inline std::vector<std::string> RunCommand(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"command failed"};
  char line[1024];
  while (fgets(line, sizeof line, pipe)) lines.emplace_back(line);
  if (::pclose(pipe) != 0) lines.emplace_back("command failed");
  return lines;
}

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_CAPTURE_TEST_SUPPORT_H_
