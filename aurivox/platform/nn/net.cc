#include "aurivox/platform/nn/net.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sstream>
#include <unordered_map>

#include "aurivox/platform/nn/layer.h"
#include "aurivox/platform/nn/model_reader.h"
#include "aurivox/platform/nn/param_dict.h"

namespace aurivox {
namespace nn {

namespace {

constexpr int kMagic = 7767517;
constexpr size_t kMaxName = 255;
constexpr int kMaxLinks = 256;

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string token;
  while (in >> token) out.push_back(token);
  return out;
}

bool Count(const std::string& token, int limit, int* value) {
  if (token.empty() || token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoi(token);
  return *value <= limit;
}

}  // namespace

Net::Net() = default;
Net::~Net() = default;

void Net::clear() {
  layers_.clear();
  blob_names_.clear();
  producers_.clear();
  weights_loaded_ = false;
}

int Net::Fail(const std::string& error) {
  clear();
  error_ = error;
  return -1;
}

int Net::blob_index(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < blob_names_.size(); ++i)
    if (blob_names_[i] == name) return static_cast<int>(i);
  return -1;
}

int Net::load_param_mem(const char* text) {
  clear();
  error_.clear();
  if (!text) return Fail("no parameter text");
  const size_t length = strnlen(text, kMaxParamText + 1);
  if (length > kMaxParamText) return Fail("parameter text too long");
  try {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(std::string(text, length));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> tokens = Tokens(line);
      if (!tokens.empty()) lines.push_back(std::move(tokens));
    }
    int magic = 0, layer_count = 0, blob_count = 0;
    if (lines.empty() || lines[0].size() != 1 || !Count(lines[0][0], kMagic, &magic) ||
        magic != kMagic)
      return Fail("bad magic number");
    if (lines.size() < 2 || lines[1].size() != 2 || !Count(lines[1][0], kMaxLayers, &layer_count) ||
        !Count(lines[1][1], kMaxLayers * kMaxLinks, &blob_count) || layer_count == 0)
      return Fail("bad layer or blob count");
    if (lines.size() != static_cast<size_t>(layer_count) + 2)
      return Fail("expected " + std::to_string(layer_count) + " layers, found " +
                  std::to_string(lines.size() - 2));
    std::unordered_map<std::string, int> blobs;
    for (int l = 0; l < layer_count; ++l) {
      const std::vector<std::string>& t = lines[l + 2];
      const std::string where = "layer " + std::to_string(l) + ": ";
      int bottom_count = 0, top_count = 0;
      if (t.size() < 4 || !Count(t[2], kMaxLinks, &bottom_count) ||
          !Count(t[3], kMaxLinks, &top_count) ||
          t.size() < 4 + static_cast<size_t>(bottom_count) + top_count)
        return Fail(where + "malformed line");
      if (t[1].size() > kMaxName) return Fail(where + "name too long");
      std::unique_ptr<Layer> layer = CreateLayer(t[0]);
      if (!layer) return Fail(where + "unknown type " + t[0].substr(0, kMaxName));
      layer->name = t[1];
      for (int b = 0; b < bottom_count; ++b) {
        auto it = blobs.find(t[4 + b]);
        if (it == blobs.end())
          return Fail(where + "input " + t[4 + b].substr(0, kMaxName) + " not produced before");
        layer->bottoms.push_back(it->second);
      }
      for (int o = 0; o < top_count; ++o) {
        const std::string& name = t[4 + bottom_count + o];
        if (name.size() > kMaxName || blobs.count(name))
          return Fail(where + "output name reused or too long");
        if (static_cast<int>(blob_names_.size()) >= blob_count)
          return Fail(where + "more blobs than declared");
        blobs[name] = static_cast<int>(blob_names_.size());
        layer->tops.push_back(static_cast<int>(blob_names_.size()));
        blob_names_.push_back(name);
        producers_.push_back(l);
      }
      ParamDict pd;
      std::string error;
      for (size_t k = 4 + bottom_count + top_count; k < t.size(); ++k)
        if (!pd.Parse(t[k], &error)) return Fail(where + error);
      if (!layer->load_param(pd, bottom_count, top_count, &error))
        return Fail(where + t[0] + " " + error);
      layers_.push_back(std::move(layer));
    }
    if (static_cast<int>(blob_names_.size()) != blob_count)
      return Fail("declared " + std::to_string(blob_count) + " blobs, found " +
                  std::to_string(blob_names_.size()));
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  return 0;
}

long Net::load_model(const unsigned char* data, size_t size) {
  weights_loaded_ = false;
  if (layers_.empty()) {
    error_ = "no layers to load weights for";
    return -1;
  }
  if (!data || size > UINT32_MAX || reinterpret_cast<uintptr_t>(data) % alignof(float) != 0) {
    error_ = "weights missing, too large or misaligned";
    return -1;
  }
  ModelReader reader(data, static_cast<uint32_t>(size));
  for (size_t l = 0; l < layers_.size(); ++l) {
    if (!layers_[l]->load_model(reader)) {
      error_ = "weights end inside layer " + layers_[l]->name;
      return -1;
    }
  }
  weights_loaded_ = true;
  return reader.consumed();
}

Extractor Net::create_extractor() const { return Extractor(this); }

Extractor::Extractor(const Net* net)
    : net_(net), blobs_(net->blob_names_.size()), ready_(net->blob_names_.size(), false) {}

int Extractor::input(const char* name, const Mat& in) {
  const int index = net_->blob_index(name);
  if (index < 0 || in.empty()) return -1;
  blobs_[index] = in;
  ready_[index] = true;
  return 0;
}

int Extractor::extract(const char* name, Mat& out) {
  const int index = net_->blob_index(name);
  if (index < 0 || !net_->weights_loaded_) return -1;
  try {
    // Mark the layers the blob depends on, then run them in file order:
    // every input comes from an earlier layer, so that order is sound.
    const auto& layers = net_->layers_;
    std::vector<bool> needed(layers.size(), false);
    std::vector<int> pending;
    if (!ready_[index]) pending.push_back(net_->producers_[index]);
    while (!pending.empty()) {
      const int l = pending.back();
      pending.pop_back();
      if (needed[l]) continue;
      needed[l] = true;
      for (int b : layers[l]->bottoms)
        if (!ready_[b]) pending.push_back(net_->producers_[b]);
    }
    for (size_t l = 0; l < layers.size(); ++l) {
      if (!needed[l]) continue;
      const Layer& layer = *layers[l];
      bool done = true;
      for (int t : layer.tops) done = done && ready_[t];
      if (done) continue;
      if (layer.is_input()) return -1;  // an input nobody gave
      std::vector<Mat> bottoms;
      for (int b : layer.bottoms) bottoms.push_back(blobs_[b]);
      std::vector<Mat> tops(layer.tops.size());
      if (layer.forward(bottoms, tops) != 0) return -1;
      for (const Mat& top : tops) floats_ += top.total();
      if (floats_ > kMaxFloats) return -1;
      for (size_t t = 0; t < tops.size(); ++t) {
        blobs_[layer.tops[t]] = tops[t];
        ready_[layer.tops[t]] = true;
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  out = blobs_[index];
  return out.empty() ? -1 : 0;
}

}  // namespace nn
}  // namespace aurivox
