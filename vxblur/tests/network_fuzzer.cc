// Fuzz input: a network file. Every file that reads and plans is run once
// when it is small enough to run quickly.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxblur/model/graph_runner.h"
#include "vxblur/model/model_graph.h"

namespace {

constexpr int64_t kMaxRunCost = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader expects the file in its own, aligned, memory.
  const std::vector<uint8_t> file(data, data + size);
  vxblur::ModelGraph graph;
  std::string error;
  if (!vxblur::ReadModelGraph(file.data(), file.size(), &graph, &error)) return 0;
  std::unique_ptr<vxblur::GraphRunner> runner = vxblur::GraphRunner::Plan(graph, &error);
  if (!runner || runner->cost() > kMaxRunCost) return 0;
  float* input = runner->input();
  for (int i = 0; i < runner->inputDims().Size(); ++i) input[i] = static_cast<float>(i % 7) * 0.25f;
  runner->Run();
  return 0;
}
