#ifndef AURIVOX_PLATFORM_NN_NET_H_
#define AURIVOX_PLATFORM_NN_NET_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "aurivox/platform/nn/mat.h"

namespace aurivox {
namespace nn {

class Layer;
class Extractor;

struct Option {
  // Kept for callers that set them; this layer set runs on one thread and
  // keeps every computed blob of an extraction.
  bool lightmode = true;
  int num_threads = 1;
};

// A feed-forward graph read from the text of a ".param" file and the
// weights of a ".bin" file. Layers run in file order; every input of a
// layer is a blob that an earlier line produced.
class Net {
 public:
  static constexpr int kMaxLayers = 4096;
  static constexpr size_t kMaxParamText = 1 << 20;

  Net();
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // The zero-terminated parameter text; 0 when accepted, -1 (with
  // last_error()) otherwise, the network then being empty.
  int load_param_mem(const char* text);
  // Weights for the loaded layers, read in place from data, which must stay
  // alive as long as the network and be 4-byte aligned. Returns the bytes
  // consumed, or -1 when the data ends before the last layer's weights.
  long load_model(const unsigned char* data, size_t size);

  Extractor create_extractor() const;
  void clear();

  const std::string& last_error() const { return error_; }
  int blob_index(const char* name) const;
  size_t layer_count() const { return layers_.size(); }
  size_t blob_count() const { return blob_names_.size(); }

  Option opt;

 private:
  friend class Extractor;
  // Empties the network and records the reason; returns -1.
  int Fail(const std::string& error);

  std::vector<std::unique_ptr<Layer>> layers_;
  std::vector<std::string> blob_names_;
  std::vector<int> producers_;  // layer index of each blob
  bool weights_loaded_ = false;
  std::string error_;
};

// One run of the network: named inputs in, named outputs out. Blobs are
// computed on demand and kept for later extractions of the same run.
class Extractor {
 public:
  // 0 when the blob exists; the matrix is shared, not copied.
  int input(const char* name, const Mat& in);
  // 0 with the blob in out; -1 when it is unknown, an input it needs was
  // not given, a layer refused its inputs, or the run would hold more than
  // 64 MB of blobs.
  int extract(const char* name, Mat& out);

 private:
  friend class Net;
  explicit Extractor(const Net* net);

  // Floats held by the blobs this run computed, against kMaxFloats.
  static constexpr size_t kMaxFloats = size_t{16} << 20;

  const Net* net_;
  size_t floats_ = 0;
  std::vector<Mat> blobs_;
  std::vector<bool> ready_;
};

}  // namespace nn
}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_NN_NET_H_
