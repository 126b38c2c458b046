// The final release with flush over a cache folder of many waiting logs:
// listing, checking and starting one upload each. The service address has
// no listener, and the flush time-out is 0, so the figure is the flush the
// release blocks for before its bounded wait.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "teld/Teld.h"
#include "teld/api/teld.h"
#include "teld/platform/reachability.h"
#include "teld/tests/test_folder.h"

namespace {

constexpr char kVendor[] = "0C6A8B8E-4A55-4C1B-9E54-2D7A4A1C7F11";
constexpr char kLog[] =
    R"({"uuid":"U-1","PRODUCT":"Foo","VERSION":"2","VERSIONTYPE":"P","SR":"7","CHANNEL":"c",)"
    R"("CUSTOMERNO":"1","event":[{"time":"2026-01-02 03:04:05:006 Z","name":"a","value":"b"}]})";

// The library's lines (one or more a log) go to /dev/null while it runs.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  const int saved_;
};

void BM_FlushingReleaseOfWaitingLogs(benchmark::State& state) {
  // Without a route the flush returns before it lists anything.
  if (!teld::platform::IsNetworkReachable()) {
    state.SkipWithError("no default route: the flush would not run");
    return;
  }
  const int64_t count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    {
      teld::TestFolder folder;
      teld::TeldEnvironment environment;
      environment.serviceHost = "127.0.0.1:1";
      environment.machineIdPath = folder.Write("machine-id", "0123abcd\n");
      environment.downloadsFolder = folder.path() + "/Downloads";
      environment.executeName = "bench";
      const std::string cache = std::string("Downloads/.Velmora/.ZQX/") + kVendor + "/bench/";
      const std::string settings = folder.Write(cache + "Teld.json", R"({"init_Flsuh":0})");
      const std::string logs = settings.substr(0, settings.size() - strlen("Teld.json"));
      for (int64_t i = 0; i < count; ++i) {
        std::ofstream(logs + "log-" + std::to_string(i) + ".json", std::ios::binary) << kLog;
      }
      QuietStdout quiet;
      teld::Teld teld(environment);
      teld.Teld_Init(kVendor, "");
      teld.Teld_Config(CFG_TIMEOUT, 0.0);
      state.ResumeTiming();
      teld.Teld_Uninit(true);
      state.PauseTiming();
      // The object, its uploads in flight and the folder go untimed.
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_FlushingReleaseOfWaitingLogs)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
