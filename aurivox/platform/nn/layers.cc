#include "aurivox/platform/nn/layer.h"

#include <cmath>
#include <cstring>
#include <new>

namespace aurivox {
namespace nn {

namespace {

constexpr int kMaxWidth = 1 << 20;
constexpr int kMaxWeights = 1 << 26;

bool Counts(int bottoms, int tops, int want_bottoms, int want_tops, std::string* error) {
  if (bottoms == want_bottoms && tops == want_tops) return true;
  *error = "wants " + std::to_string(want_bottoms) + " input(s) and " +
           std::to_string(want_tops) + " output(s)";
  return false;
}

// Activations shared by the layers that apply one elementwise.
enum Activation { kNone = 0, kRelu = 1, kSigmoid = 4, kTanh = 100 };

float Activate(Activation a, float x) {
  switch (a) {
    case kRelu:
      return x > 0 ? x : 0;
    case kSigmoid:
      return 1.0f / (1.0f + std::exp(-x));
    case kTanh:
      return std::tanh(x);
    case kNone:
      break;
  }
  return x;
}

class Input : public Layer {
 public:
  bool load_param(const ParamDict&, int bottoms, int tops, std::string* error) override {
    return Counts(bottoms, tops, 0, 1, error);
  }
  int forward(const std::vector<Mat>&, std::vector<Mat>&) const override { return -1; }
  bool is_input() const override { return true; }
};

class InnerProduct : public Layer {
 public:
  bool load_param(const ParamDict& pd, int bottoms, int tops, std::string* error) override {
    if (!Counts(bottoms, tops, 1, 1, error)) return false;
    outputs_ = pd.get(0, 0);
    bias_ = pd.get(1, 0) != 0;
    weight_count_ = pd.get(2, 0);
    const int activation = pd.get(9, 0);
    if (outputs_ <= 0 || outputs_ > kMaxWidth || weight_count_ <= 0 ||
        weight_count_ > kMaxWeights || weight_count_ % outputs_ != 0) {
      *error = "bad output or weight count";
      return false;
    }
    if (activation != kNone && activation != kRelu && activation != kSigmoid) {
      *error = "unsupported activation " + std::to_string(activation);
      return false;
    }
    activation_ = static_cast<Activation>(activation);
    return true;
  }

  bool load_model(ModelReader& reader) override {
    weights_ = reader.TaggedFloats(weight_count_);
    bias_data_ = bias_ ? reader.Floats(outputs_) : nullptr;
    return weights_ && (!bias_ || bias_data_);
  }

  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    const Mat& in = bottoms[0];
    const size_t inputs = static_cast<size_t>(weight_count_ / outputs_);
    if (in.empty() || in.total() != inputs) return -1;
    Mat out;
    if (!out.create(outputs_)) return -1;
    for (int o = 0; o < outputs_; ++o) {
      const float* row = weights_ + o * inputs;
      // Double sums: the first layer adds large terms that mostly cancel.
      double sum = bias_data_ ? bias_data_[o] : 0.0;
      for (size_t i = 0; i < inputs; ++i) sum += static_cast<double>(row[i]) * in[i];
      out[o] = Activate(activation_, static_cast<float>(sum));
    }
    tops[0] = out;
    return 0;
  }

 private:
  int outputs_ = 0;
  bool bias_ = false;
  int weight_count_ = 0;
  Activation activation_ = kNone;
  const float* weights_ = nullptr;
  const float* bias_data_ = nullptr;
};

class Elementwise : public Layer {
 public:
  explicit Elementwise(Activation a) : activation_(a) {}
  bool load_param(const ParamDict&, int bottoms, int tops, std::string* error) override {
    return Counts(bottoms, tops, 1, 1, error);
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    const Mat& in = bottoms[0];
    Mat out;
    if (in.empty() || in.total() > kMaxWidth || !out.create(static_cast<int>(in.total())))
      return -1;
    for (size_t i = 0; i < in.total(); ++i) out[i] = Activate(activation_, in[i]);
    tops[0] = out;
    return 0;
  }

 private:
  Activation activation_;
};

class BinaryOp : public Layer {
 public:
  bool load_param(const ParamDict& pd, int bottoms, int tops, std::string* error) override {
    op_ = pd.get(0, 0);
    with_scalar_ = pd.get(1, 0) != 0;
    scalar_ = pd.get(2, 0.0f);
    if (!Counts(bottoms, tops, with_scalar_ ? 1 : 2, 1, error)) return false;
    if (op_ < 0 || op_ > 2) {
      *error = "unsupported operation " + std::to_string(op_);
      return false;
    }
    return true;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    const Mat& a = bottoms[0];
    if (a.empty() || a.total() > kMaxWidth) return -1;
    if (!with_scalar_ && (bottoms[1].empty() || bottoms[1].total() != a.total())) return -1;
    Mat out;
    if (!out.create(static_cast<int>(a.total()))) return -1;
    for (size_t i = 0; i < a.total(); ++i) {
      const float b = with_scalar_ ? scalar_ : bottoms[1][i];
      out[i] = op_ == 0 ? a[i] + b : op_ == 1 ? a[i] - b : a[i] * b;
    }
    tops[0] = out;
    return 0;
  }

 private:
  int op_ = 0;
  bool with_scalar_ = false;
  float scalar_ = 0;
};

// One-dimensional joins and cuts along the only axis.
class Concat : public Layer {
 public:
  bool load_param(const ParamDict& pd, int bottoms, int tops, std::string* error) override {
    if (bottoms < 1 || tops != 1) {
      *error = "wants inputs and one output";
      return false;
    }
    if (pd.get(0, 0) != 0) {
      *error = "only axis 0";
      return false;
    }
    return true;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    size_t width = 0;
    for (const Mat& m : bottoms) {
      if (m.empty() || m.total() > kMaxWidth) return -1;
      width += m.total();
    }
    Mat out;
    if (width > kMaxWidth || !out.create(static_cast<int>(width))) return -1;
    size_t at = 0;
    for (const Mat& m : bottoms) {
      memcpy(out.data() + at, m.data(), m.total() * sizeof(float));
      at += m.total();
    }
    tops[0] = out;
    return 0;
  }
};

class Slice : public Layer {
 public:
  static constexpr int kRest = -233;

  bool load_param(const ParamDict& pd, int bottoms, int tops, std::string* error) override {
    slices_ = pd.get_array(0);
    if (bottoms != 1 || tops < 1 || static_cast<int>(slices_.size()) != tops) {
      *error = "wants one input and one slice width per output";
      return false;
    }
    for (size_t i = 0; i < slices_.size(); ++i) {
      const bool rest = slices_[i] == kRest && i + 1 == slices_.size();
      if (!rest && (slices_[i] <= 0 || slices_[i] > kMaxWidth)) {
        *error = "bad slice width";
        return false;
      }
    }
    if (pd.get(1, 0) != 0) {
      *error = "only axis 0";
      return false;
    }
    return true;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    const Mat& in = bottoms[0];
    if (in.empty()) return -1;
    size_t at = 0;
    for (size_t i = 0; i < slices_.size(); ++i) {
      const size_t width = slices_[i] == kRest ? in.total() - at : static_cast<size_t>(slices_[i]);
      if (at >= in.total() || width > in.total() - at) return -1;
      Mat out;
      if (!out.create(static_cast<int>(width))) return -1;
      memcpy(out.data(), in.data() + at, width * sizeof(float));
      tops[i] = out;
      at += width;
    }
    return 0;
  }

 private:
  std::vector<int> slices_;
};

class Split : public Layer {
 public:
  bool load_param(const ParamDict&, int bottoms, int tops, std::string* error) override {
    if (bottoms == 1 && tops >= 1) return true;
    *error = "wants one input and outputs";
    return false;
  }
  int forward(const std::vector<Mat>& bottoms, std::vector<Mat>& tops) const override {
    if (bottoms[0].empty()) return -1;
    for (Mat& top : tops) top = bottoms[0];
    return 0;
  }
};

}  // namespace

std::unique_ptr<Layer> CreateLayer(const std::string& type) {
  std::unique_ptr<Layer> layer;
  if (type == "Input")
    layer.reset(new (std::nothrow) Input);
  else if (type == "InnerProduct")
    layer.reset(new (std::nothrow) InnerProduct);
  else if (type == "Sigmoid")
    layer.reset(new (std::nothrow) Elementwise(kSigmoid));
  else if (type == "TanH")
    layer.reset(new (std::nothrow) Elementwise(kTanh));
  else if (type == "ReLU")
    layer.reset(new (std::nothrow) Elementwise(kRelu));
  else if (type == "BinaryOp")
    layer.reset(new (std::nothrow) BinaryOp);
  else if (type == "Concat")
    layer.reset(new (std::nothrow) Concat);
  else if (type == "Slice")
    layer.reset(new (std::nothrow) Slice);
  else if (type == "Split")
    layer.reset(new (std::nothrow) Split);
  if (layer) layer->type = type;
  return layer;
}

}  // namespace nn
}  // namespace aurivox
