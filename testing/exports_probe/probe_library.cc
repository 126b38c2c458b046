#include <cstring>
#include <string>

#include "vx_utility/logging.h"

namespace {

class CaptureSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    last = text;
  }
  void SetDumpScopeLog(bool) override {}
  std::string last;
};

}  // namespace

// Sets this library's tag, logs one line through its own sink and copies the
// line out, so a test can see whose logging state served the call.
extern "C" __attribute__((visibility("default"))) int PROBE_ENTRY(char* out,
                                                                  int size) {
  static CaptureSink sink;
  vx_utility::LogMessage::SetLoggingTag(PROBE_TAG);
  vx_utility::LogMessage::AddLogSink(&sink);
  VX_LOG(LS_INFO) << "hello";
  vx_utility::LogMessage::AddLogSink(nullptr);
  if (size <= 0) return -1;
  std::strncpy(out, sink.last.c_str(), static_cast<size_t>(size) - 1);
  out[size - 1] = '\0';
  return static_cast<int>(sink.last.size());
}
