// Helpers of the log engine tests: a scratch directory, the ring read back
// through its dump, and a sink that keeps its lines.
#ifndef ZORVIK_FOUNDATION_TESTS_LOG_TEST_SUPPORT_H_
#define ZORVIK_FOUNDATION_TESTS_LOG_TEST_SUPPORT_H_

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace testing_support {

inline std::string MakeScratchDir() {
  char pattern[] = "/tmp/zorvik_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ring as CloseDebugFile writes it, without the byte-order mark.
inline std::string DumpRing(const std::string& dir) {
  std::string path = dir + "/ring.dump";
  std::wstring wide = Wide(path);
  CloseDebugFile(&wide[0]);
  std::string dump = ReadFile(path);
  unlink(path.c_str());
  return dump.size() >= 3 ? dump.substr(3) : dump;
}

class LineSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(text);
    m_severities.push_back(severity);
  }
  void SetDumpScopeLog(bool) override {}
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  // Lines holding text.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const std::string& line : m_lines) n += line.find(text) != std::string::npos;
    return n;
  }
  std::vector<vx_utility::LoggingSeverity> Severities() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_severities;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::vector<vx_utility::LoggingSeverity> m_severities;
};

}  // namespace testing_support
}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_TESTS_LOG_TEST_SUPPORT_H_
