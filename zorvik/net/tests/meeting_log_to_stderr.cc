// The meeting build drops its lines without a sink; its tests show them.
#include <cstdio>

#include "dovra/session/log_output.h"
#include "vx_utility/logging.h"

namespace {

class StderrSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override { fputs(text, stderr); }
  void SetDumpScopeLog(bool) override {}
};

StderrSink g_sink;
const bool g_installed = (DbgSetLogSink(&g_sink), true);

}  // namespace
