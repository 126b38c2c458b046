// Runs a read model graph on the CPU. Planning checks every operator's
// inputs, weights and shapes once and sizes every activation; a graph that
// plans runs without further checks.
#ifndef VXBLUR_MODEL_GRAPH_RUNNER_H_
#define VXBLUR_MODEL_GRAPH_RUNNER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxblur/model/kernels.h"
#include "vxblur/model/model_graph.h"

namespace vxblur {

class GraphRunner {
 public:
  // Null with *error when the graph does not hold together.
  static std::unique_ptr<GraphRunner> Plan(const ModelGraph& graph, std::string* error);

  kernels::Dims inputDims() const { return m_inputDims; }
  kernels::Dims outputDims() const { return m_outputDims; }
  // Multiply-adds of one run, roughly.
  int64_t cost() const { return m_cost; }

  // Fill inputDims().Size() values, then Run.
  float* input() { return m_values[m_input].data(); }
  void Run();
  const float* output() const { return m_values[m_output].data(); }

 private:
  struct Step {
    OpKind kind = OpKind::kAdd;
    int in = -1;
    int other = -1;
    int out = -1;
    kernels::Dims inDims;
    kernels::Dims outDims;
    kernels::Window window;
    // Weights rearranged for the kernel, and the bias.
    std::vector<float> weights;
    std::vector<float> bias;
    int otherChannels = 0;
    bool alignCorners = false;
    bool halfPixelCenters = false;
    Activation activation = Activation::kNone;
    // A convolution's clamp: its own activation, or the RELU after it,
    // taken in.
    kernels::Bounds bounds;
  };

  GraphRunner() = default;
  bool PlanStep(const ModelGraph& graph, const GraphOp& op, std::string* error);
  // Each RELU that alone reads a convolution's output is taken into the
  // convolution, which writes the RELU's output clamped as it stores its
  // sums: one pass over the activations fewer.
  void FuseRelus();

  std::vector<Step> m_steps;
  // Per tensor: its values (constants included) and dimensions.
  std::vector<std::vector<float>> m_values;
  std::vector<kernels::Dims> m_dims;
  std::vector<bool> m_ready;
  std::vector<bool> m_constant;
  int m_input = -1;
  int m_output = -1;
  kernels::Dims m_inputDims;
  kernels::Dims m_outputDims;
  int64_t m_cost = 0;
  int64_t m_allocated = 0;
};

}  // namespace vxblur

#endif  // VXBLUR_MODEL_GRAPH_RUNNER_H_
