// Loads libDovra.so the way the meeting shell does (dlopen, dlsym) and runs
// one scenario, printing the library's log lines to stdout.
//   dovra_host <path to libDovra.so> preview
// asks the session for an engine preview and waits (bounded) until the
// session reports the outcome of the engine's initialisation.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "dovra/session/api/dovra_network.h"
#include "vx_utility/logging.h"

namespace {

class PrintSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::fputs(text, stdout);
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::strstr(text, "InitPeerConnection failed.") || std::strstr(text, "_TestPreview.")) {
      seen_ = std::strstr(text, "InitPeerConnection failed.") != nullptr;
      changed_.notify_all();
    }
  }
  void SetDumpScopeLog(bool) override {}

  bool WaitForFailure() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return seen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[2], "preview") != 0) return 2;
  void* library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    std::printf("dlopen failed: %s\n", dlerror());
    return 1;
  }
  auto set_sink = reinterpret_cast<void (*)(void*)>(dlsym(library, "_Z13DbgSetLogSinkPv"));
  auto create = reinterpret_cast<IDovraNetwork* (*)()>(dlsym(library, "CreateDovraNetworkObject"));
  auto release = reinterpret_cast<void (*)(IDovraNetwork**)>(dlsym(library, "ReleaseDovraNetworkObject"));
  if (!set_sink || !create || !release) return 1;
  PrintSink sink;
  set_sink(&sink);
  IDovraNetwork* session = create();
  if (!session) return 1;
  int dummy_factory = 0;
  session->SetMediaFactory(&dummy_factory, &dummy_factory);
  session->PreviewTest();
  const bool failed = sink.WaitForFailure();
  release(&session);
  set_sink(nullptr);
  std::printf(failed ? "preview failed as expected\n" : "no outcome\n");
  // Like the shell, the host never unloads the library.
  return failed ? 0 : 1;
}
