#include "aurivox/platform/nn/net.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace aurivox {
namespace nn {
namespace {

// x (3) -> fc -> y (2); [y, s] -> z; z cut into a (2) and b (rest);
// out = sigmoid(a) * tanh(a) + b.
constexpr char kTiny[] =
    "7767517\n"
    "10 12\n"
    "Input x 0 1 x 0=3\n"
    "Input s 0 1 s 0=2\n"
    "InnerProduct fc 1 1 x y 0=2 1=1 2=6\n"
    "Concat cat 2 1 y s z 0=0\n"
    "Slice cut 1 2 z a b -23300=2,2,-233\n"
    "Split sp 1 2 a a1 a2\n"
    "Sigmoid sig 1 1 a1 sa\n"
    "TanH th 1 1 a2 ta\n"
    "BinaryOp mul 2 1 sa ta m 0=2\n"
    "BinaryOp add 2 1 m b out 0=0\n";

// Weights as the file holds them: tag, 6 weights, 2 biases.
std::vector<float> TinyWeights() {
  std::vector<float> w = {0, 1, 2, 3, -1, 0, 1, 0.5f, -0.5f};
  const uint32_t tag = 0;
  memcpy(&w[0], &tag, 4);
  return w;
}

const unsigned char* Bytes(const std::vector<float>& v) {
  return reinterpret_cast<const unsigned char*>(v.data());
}

TEST(NetTest, RunsTheTinyNetworkWithWeightsInPlace) {
  Net net;
  ASSERT_EQ(net.load_param_mem(kTiny), 0) << net.last_error();
  std::vector<float> weights = TinyWeights();
  ASSERT_EQ(net.load_model(Bytes(weights), weights.size() * 4), 36);
  float x[3] = {1, 1, 2};
  float s[2] = {0.25f, -4};
  Extractor ex = net.create_extractor();
  ASSERT_EQ(ex.input("x", Mat(3, x)), 0);
  ASSERT_EQ(ex.input("s", Mat(2, s)), 0);
  Mat out;
  ASSERT_EQ(ex.extract("out", out), 0);
  ASSERT_EQ(out.dims, 1);
  ASSERT_EQ(out.w, 2);
  EXPECT_EQ(out.elemsize, 4u);
  const float y[2] = {9.5f, 0.5f};
  for (int i = 0; i < 2; ++i) {
    const double a = y[i];
    EXPECT_NEAR(out[i], 1 / (1 + std::exp(-a)) * std::tanh(a) + s[i], 1e-6) << i;
  }
  // In place: a changed weight changes the next run.
  weights[1] = 0;
  Extractor again = net.create_extractor();
  again.input("x", Mat(3, x));
  again.input("s", Mat(2, s));
  Mat fc;
  ASSERT_EQ(again.extract("y", fc), 0);
  EXPECT_FLOAT_EQ(fc[0], 8.5f);
}

TEST(NetTest, ExtractionFailsWithoutItsInputsOrWithWrongSizes) {
  Net net;
  ASSERT_EQ(net.load_param_mem(kTiny), 0);
  std::vector<float> weights = TinyWeights();
  ASSERT_GT(net.load_model(Bytes(weights), weights.size() * 4), 0);
  float v[4] = {1, 2, 3, 4};
  Mat out;
  {
    Extractor ex = net.create_extractor();
    ex.input("x", Mat(3, v));
    EXPECT_EQ(ex.extract("out", out), -1);  // s missing
    EXPECT_EQ(ex.extract("y", out), 0);     // y needs only x
  }
  {
    Extractor ex = net.create_extractor();
    ex.input("x", Mat(4, v));
    ex.input("s", Mat(2, v));
    EXPECT_EQ(ex.extract("out", out), -1);
  }
  {
    Extractor ex = net.create_extractor();
    EXPECT_EQ(ex.input("nothing", Mat(2, v)), -1);
    EXPECT_EQ(ex.extract("nothing", out), -1);
  }
  // Weights never loaded.
  Net bare;
  ASSERT_EQ(bare.load_param_mem(kTiny), 0);
  Extractor ex = bare.create_extractor();
  ex.input("x", Mat(3, v));
  EXPECT_EQ(ex.extract("y", out), -1);
}

TEST(NetTest, ARunHoldsABoundedAmountOfBlobs) {
  // Each layer doubles half a million floats: 40 layers would hold 160 MB.
  std::string text = "7767517\n41 41\nInput x 0 1 x\n";
  for (int i = 0; i < 40; ++i) {
    const std::string top = "c" + std::to_string(i);
    text += "Concat " + top + " 2 1 x x " + top + "\n";
  }
  Net net;
  ASSERT_EQ(net.load_param_mem(text.c_str()), 0) << net.last_error();
  const float none = 0;
  ASSERT_EQ(net.load_model(reinterpret_cast<const unsigned char*>(&none), 0), 0);
  std::vector<float> x(1 << 19, 1.0f);
  Mat out;
  Extractor small = net.create_extractor();
  small.input("x", Mat(static_cast<int>(x.size()), x.data()));
  EXPECT_EQ(small.extract("c3", out), 0);
  EXPECT_EQ(out.w, 1 << 20);
  Extractor all = net.create_extractor();
  all.input("x", Mat(static_cast<int>(x.size()), x.data()));
  int extracted = 0;
  while (extracted < 40 && all.extract(("c" + std::to_string(extracted)).c_str(), out) == 0)
    ++extracted;
  EXPECT_EQ(extracted, 16);  // 16 blobs of 4 MB fill the 64 MB of a run
}

TEST(NetTest, WeightsMustCoverEveryLayer) {
  Net net;
  ASSERT_EQ(net.load_param_mem(kTiny), 0);
  std::vector<float> weights = TinyWeights();
  EXPECT_EQ(net.load_model(Bytes(weights), weights.size() * 4 - 1), -1);
  // Extra bytes are left unread: the caller compares the count.
  std::vector<float> longer = weights;
  longer.push_back(0);
  EXPECT_EQ(net.load_model(Bytes(longer), longer.size() * 4), 36);
  // Only plain float storage is taken.
  weights[0] = 1.0f;
  EXPECT_EQ(net.load_model(Bytes(weights), weights.size() * 4), -1);
  EXPECT_EQ(net.load_model(Bytes(weights) + 1, 20), -1);  // misaligned
  Net empty;
  EXPECT_EQ(empty.load_model(Bytes(longer), longer.size() * 4), -1);
}

TEST(NetTest, RefusesMalformedParameterText) {
  const struct {
    std::string text;
    const char* error;
  } table[] = {
      {"", "bad magic number"},
      {"7767518\n1 1\nInput x 0 1 x\n", "bad magic number"},
      {"7767517\n2 2\nInput x 0 1 x\n", "expected 2 layers, found 1"},
      {"7767517\n1 1\nInput x 0 1 x\nInput y 0 1 y\n", "expected 1 layers, found 2"},
      {"7767517\n1 2\nInput x 0 1 x\n", "declared 2 blobs, found 1"},
      {"7767517\n1 1\nConv x 0 1 x\n", "layer 0: unknown type Conv"},
      {"7767517\n2 2\nInput x 0 1 x\nTanH t 1 1 y z\n", "layer 1: input y not produced before"},
      {"7767517\n2 2\nInput x 0 1 x\nTanH t 1 1 x x\n", "layer 1: output name reused"},
      {"7767517\n2 2\nInput x 0 1 x\nTanH t 1 1 x\n", "layer 1: malformed line"},
      {"7767517\n2 2\nInput x 0 1 x\nTanH t 2 1 x x y\n", "layer 1: TanH wants 1 input(s)"},
      {"7767517\n2 2\nInput x 0 1 x\nInnerProduct f 1 1 x y 0=3 2=7\n",
       "layer 1: InnerProduct bad output or weight count"},
      {"7767517\n2 2\nInput x 0 1 x\nInnerProduct f 1 1 x y 0=1 2=2 9=5\n",
       "unsupported activation 5"},
      {"7767517\n2 2\nInput x 0 1 x\nInnerProduct f 1 1 x y 0=1 2=x\n", "malformed value"},
      {"7767517\n2 2\nInput x 0 1 x\nInnerProduct f 1 1 x y 99=1\n", "setting id out of range"},
      {"7767517\n2 3\nInput x 0 1 x\nSlice s 1 2 x a b -23300=3,1,1\n",
       "array length does not match"},
      {"7767517\n2 3\nInput x 0 1 x\nSlice s 1 2 x a b -23300=2,-233,1\n", "bad slice width"},
      {"7767517\n2 2\nInput x 0 1 x\nBinaryOp b 1 1 x y 0=7 1=1\n", "unsupported operation 7"},
      {"7767517\n99999 1\n", "bad layer or blob count"},
  };
  for (const auto& row : table) {
    Net net;
    EXPECT_EQ(net.load_param_mem(row.text.c_str()), -1) << row.text;
    EXPECT_NE(net.last_error().find(row.error), std::string::npos)
        << row.text << " -> " << net.last_error();
    EXPECT_EQ(net.layer_count(), 0u);
  }
}

TEST(NetTest, EveryCutOfTheTextIsRefused) {
  // The last line carries the weights' shape, so no cut can pass as whole.
  const std::string full =
      "7767517\n2 2\nInput x 0 1 x 0=3\nInnerProduct fc 1 1 x y 0=2 1=1 2=6\n";
  std::vector<float> weights = TinyWeights();
  for (size_t cut = 0; cut + 1 < full.size(); ++cut) {
    Net net;
    const std::string text = full.substr(0, cut);
    if (net.load_param_mem(text.c_str()) != 0) continue;
    EXPECT_NE(net.load_model(Bytes(weights), weights.size() * 4), 36) << cut;
  }
  Net net;
  ASSERT_EQ(net.load_param_mem(full.c_str()), 0);
  EXPECT_EQ(net.load_model(Bytes(weights), weights.size() * 4), 36);
}

}  // namespace
}  // namespace nn
}  // namespace aurivox
