#ifndef VXRTC_CLIENT_TESTS_LINE_SINK_H_
#define VXRTC_CLIENT_TESTS_LINE_SINK_H_

#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"

namespace vxrtc_client {
namespace testing {

// Installed while alive: keeps every line exactly as given, then puts the
// previous sink back.
class LineSink : public vx_utility::LogSink {
 public:
  LineSink() : m_previous(vx_utility::LogMessage::GetCurrentLogSink()) {
    vx_utility::LogMessage::AddLogSink(this);
  }
  ~LineSink() override { vx_utility::LogMessage::AddLogSink(m_previous); }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  // Lines may come from the layer's own threads.
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(m_lock);
    lines.emplace_back(text);
    severities.push_back(severity);
  }
  void SetDumpScopeLog(bool) override {}

  std::string last() const { return lines.empty() ? std::string() : lines.back(); }
  // Lines holding `text`.
  int Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    lines.clear();
    severities.clear();
  }

  std::vector<std::string> lines;
  std::vector<vx_utility::LoggingSeverity> severities;

 private:
  mutable std::mutex m_lock;
  vx_utility::LogSink* m_previous;
};

}  // namespace testing
}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_TESTS_LINE_SINK_H_
