#ifndef AURIVOX_PLATFORM_NN_LAYER_H_
#define AURIVOX_PLATFORM_NN_LAYER_H_

#include <memory>
#include <string>
#include <vector>

#include "aurivox/platform/nn/mat.h"
#include "aurivox/platform/nn/model_reader.h"
#include "aurivox/platform/nn/param_dict.h"

namespace aurivox {
namespace nn {

// One operation of the network. Shapes are checked when the layer runs: a
// bottom of the wrong size makes forward() fail, it never reads past a
// matrix.
class Layer {
 public:
  virtual ~Layer() = default;

  // Settings of the layer line; false (with *error) when they do not fit
  // the layer's bottom and top counts.
  virtual bool load_param(const ParamDict& pd, int bottoms, int tops, std::string* error) = 0;
  // Weights from the model data; false when they are missing.
  virtual bool load_model(ModelReader& /*reader*/) { return true; }
  // Fills tops (already sized to the top count); 0 on success.
  virtual int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const = 0;

  // Input layers are filled by the extractor, not run.
  virtual bool is_input() const { return false; }

  std::string type;
  std::string name;
  std::vector<int> bottoms;
  std::vector<int> tops;
};

// The layer of a type name, or null for a type this layer set lacks.
std::unique_ptr<Layer> CreateLayer(const std::string& type);

}  // namespace nn
}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_NN_LAYER_H_
