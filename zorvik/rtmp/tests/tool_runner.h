// Runs an outside tool for an oracle and takes its standard output.
#ifndef ZORVIK_RTMP_TESTS_TOOL_RUNNER_H_
#define ZORVIK_RTMP_TESTS_TOOL_RUNNER_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zorvik_rtmp_test {

inline std::string RunTool(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

inline std::string TempDir() {
  char tmpl[] = "/tmp/zorvik_rtmp_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "/tmp";
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_TOOL_RUNNER_H_
