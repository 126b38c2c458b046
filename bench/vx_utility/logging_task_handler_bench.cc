#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "vx_utility/log_sink_imp.h"
#include "vx_utility/logging.h"
#include "vx_utility/task_handler.h"

namespace {

using vx_utility::LogMessage;
using vx_utility::LogSinkImp;
using vx_utility::TaskHandler;

std::string BenchLogPath() {
  return "/tmp/vx_utility_bench_" + std::to_string(getpid()) + ".log";
}

LogSinkImp g_sink;

// Full log lines (prefix, text, delivery) into a file sink from 1 and 8
// threads. Once the queue is full, loggers wait for the writer, so the
// figure is the sustained rate at which lines reach the file.
void BM_LogLinesIntoLogSinkImp(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_sink.Initialize(BenchLogPath().c_str(), vx_utility::LS_INFO);
    LogMessage::AddLogSink(&g_sink);
  }
  int64_t i = 0;
  for (auto _ : state) {
    VX_LOG(LS_INFO) << "benchmark line " << i++ << " from a logging thread";
  }
  if (state.thread_index() == 0) {
    LogMessage::AddLogSink(nullptr);
    g_sink.Finalize();
    remove(BenchLogPath().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLinesIntoLogSinkImp)->Threads(1)->Threads(8)->UseRealTime();

// Post a task and have the handler thread run it. Once the queue is full,
// posting waits for the handler, so the figure is the sustained run rate.
void BM_TaskHandlerPostAndRun(benchmark::State& state) {
  TaskHandler handler;
  handler.Initialize(nullptr, 1);
  std::atomic<int64_t> ran{0};
  for (auto _ : state) {
    TaskHandler::task t(0, [&ran] {
      ran.fetch_add(1, std::memory_order_relaxed);
      return true;
    });
    handler.PushTask(t);
  }
  handler.WaitAllTasksDoneAndFinalize();
  state.SetItemsProcessed(ran.load());
}
BENCHMARK(BM_TaskHandlerPostAndRun)->UseRealTime();

// Several posting threads share one handler.
TaskHandler g_shared_handler;
std::atomic<int64_t> g_shared_ran{0};

void BM_TaskHandlerPostAndRunContended(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_shared_ran.store(0);
    g_shared_handler.Initialize(nullptr, 1);
  }
  for (auto _ : state) {
    TaskHandler::task t(0, [] {
      g_shared_ran.fetch_add(1, std::memory_order_relaxed);
      return true;
    });
    g_shared_handler.PushTask(t);
  }
  if (state.thread_index() == 0) {
    g_shared_handler.WaitAllTasksDoneAndFinalize();
    state.SetItemsProcessed(g_shared_ran.load());
  }
}
BENCHMARK(BM_TaskHandlerPostAndRunContended)->Threads(4)->UseRealTime();

}  // namespace
