#include "modules/DeskOps/platform/pulse_probe.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace deskops {
namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(5);

struct MainloopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

struct SourceScan {
  bool done = false;
  bool capture = false;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* scan = static_cast<SourceScan*>(data);
  if (eol) {
    scan->done = true;
    return;
  }
  if (info && info->monitor_of_sink == PA_INVALID_INDEX) scan->capture = true;
}

// One bounded pass of the loop; false once the deadline has passed.
bool Iterate(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

}  // namespace

CaptureSources ProbeCaptureSources() {
  auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
  if (!loop) return CaptureSources::kNoServer;
  pa_context* raw = pa_context_new(pa_mainloop_get_api(loop.get()), "DeskOps");
  if (!raw) return CaptureSources::kNoServer;
  std::unique_ptr<pa_context, ContextDeleter> context(raw);
  if (pa_context_connect(raw, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return CaptureSources::kNoServer;
  for (;;) {
    pa_context_state_t state = pa_context_get_state(raw);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state) || !Iterate(loop.get(), deadline)) return CaptureSources::kNoServer;
  }
  SourceScan scan;
  std::unique_ptr<pa_operation, OperationDeleter> op(pa_context_get_source_info_list(raw, OnSource, &scan));
  if (!op) return CaptureSources::kNoServer;
  while (!scan.done) {
    if (pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING || !Iterate(loop.get(), deadline)) {
      return CaptureSources::kNoServer;
    }
  }
  return scan.capture ? CaptureSources::kSome : CaptureSources::kNone;
}

}  // namespace deskops
