// The relay health test's choice with a healthy primary (nginx on port 80 of
// a private loopback, beside curl's own fetch of the same page) and the
// payload reader's throughput. The program runs itself inside `unshare -rn`
// through the health test's peer script.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "dovra/protocols/chunk_parsers.h"
#include "dovra/protocols/sserver_health_test.h"
#include "testing/support/test_paths.h"

namespace {

void BM_HealthChoiceHealthyPrimary(benchmark::State& state) {
  const char* curl_ms = std::getenv("HEALTH_CURL_MS");
  if (!curl_ms) {
    state.SkipWithError("not inside the health peers' namespace");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<CSServerHealthTest> test(CreateSServerHealthTestInst(std::vector<std::string>{"127.0.0.2"}));
    const auto start = std::chrono::steady_clock::now();
    test->startTest();
    std::string address;
    while (!test->getResult(address)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const auto chosen = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(chosen - start).count());
    if (address != "127.0.0.2") state.SkipWithError("the primary was not chosen");
    test.reset();
  }
  state.counters["curl_fetch_ms"] = std::atof(curl_ms);
}
BENCHMARK(BM_HealthChoiceHealthyPrimary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PayloadParsing(benchmark::State& state) {
  const size_t payload = 4u << 20;
  std::vector<unsigned char> stream = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x40, 0x00, 0x00};
  stream.resize(stream.size() + payload, 'p');
  const size_t chunk = 32768;
  for (auto _ : state) {
    dovra::PayloadParser parser;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      parser.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
    }
    if (parser.Status() != 0) state.SkipWithError("payload not complete");
    benchmark::DoNotOptimize(parser.payload().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_PayloadParsing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Port 80 of a private loopback: run again inside the namespace.
  if (!std::getenv("HEALTH_CURL_MS")) {
    const std::string peers = vx_testing::SourcePath(DOVRA_HEALTH_PEERS);
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-rn"),
                               const_cast<char*>("/usr/bin/python3"), const_cast<char*>(peers.c_str()),
                               const_cast<char*>("--serve")};
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return 1;
    args.push_back(self);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
