#include "aurivox/AudioUtility/psn_vad.h"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {
namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 480;

std::vector<std::string>* g_lines = nullptr;

void Collect(const char* text, unsigned length) {
  if (g_lines) g_lines->emplace_back(text, length);
}

// Routes the library's log lines into a list for the test's lifetime.
class LogCapture {
 public:
  LogCapture() {
    g_lines = &lines_;
    gp_zorvik_log = Collect;
  }
  ~LogCapture() {
    gp_zorvik_log = nullptr;
    g_lines = nullptr;
  }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "|";
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

std::string ExeDir() {
  char path[4096] = {0};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  return dirname(path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string Scrambled(std::string data) {
  ScramblePsnVadModel(reinterpret_cast<unsigned char*>(&data[0]), data.size());
  return data;
}

// A directory of the test's own, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/psnvad_test_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    for (const char* f : {"/psnvad_enc.param", "/psnvad_enc.bin"}) unlink((path_ + f).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void Write(const std::string& param, const std::string& bin) const {
    WriteFile(path_ + "/psnvad_enc.param", param);
    WriteFile(path_ + "/psnvad_enc.bin", bin);
  }

 private:
  std::string path_;
};

std::vector<short> Tone(int count, double amplitude, int offset = 0) {
  std::vector<short> v(count);
  for (int i = 0; i < count; ++i)
    v[i] = static_cast<short>(amplitude * 32767 * std::sin(2 * M_PI * 440.0 * (i + offset) / kRate));
  return v;
}

TEST(PsnVADTest, CreationAcceptsRatesUpTo48000) {
  LogCapture log;
  const struct {
    int rate;
    int window;  // 0: refused
  } table[] = {{48000, 1200}, {44100, 1102}, {16000, 400}, {8000, 200},
               {48001, 0},    {96000, 0},    {0, 0},       {-8000, 0}};
  for (const auto& row : table) {
    std::unique_ptr<PsnVAD> vad(CreatePsnVAD(row.rate));
    if (row.window == 0) {
      EXPECT_EQ(vad, nullptr) << row.rate;
      continue;
    }
    ASSERT_NE(vad, nullptr) << row.rate << " " << log.All();
    EXPECT_EQ(vad->window_samples(), row.window);
  }
  EXPECT_TRUE(log.Has("[Aurivox] PsnVAD *CreatePsnVAD(int) sample rate 96000 refused"));
  EXPECT_TRUE(log.Has("[Aurivox] bool PsnVAD::Init() Initialize PsnVad instance\n"));
  EXPECT_TRUE(log.Has("[Aurivox] PsnVAD::~PsnVAD() Deconstruct PsnVad instance\n"));
}

TEST(PsnVADTest, DelaysByFourFramesAndKeepsTheSamples) {
  for (bool detect : {true, false}) {
    SCOPED_TRACE(detect);
    std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate));
    ASSERT_NE(vad, nullptr);
    std::vector<short> out(kFrame);
    for (int call = 0; call < 60; ++call) {
      const std::vector<short> in = Tone(kFrame, call % 2 ? 0.3 : 0.001, call * kFrame);
      float gain = -1;
      const int released = vad->Compute(in.data(), kFrame, out.data(), gain, detect);
      if (call < 4) {
        EXPECT_EQ(released, 0) << call;
        // Call 0 returns before analysing and leaves the gain alone.
        EXPECT_EQ(gain, detect || call == 0 ? -1.0f : 1.0f) << call;
        continue;
      }
      ASSERT_EQ(released, kFrame) << call;
      EXPECT_EQ(out, Tone(kFrame, (call - 4) % 2 ? 0.3 : 0.001, (call - 4) * kFrame)) << call;
      if (detect) {
        EXPECT_GE(gain, 0.05f);
        EXPECT_LE(gain, 1.0f);
      } else {
        EXPECT_EQ(gain, 1.0f);
        EXPECT_EQ(vad->history().prediction(0), VAD_PRED_NONE);
        EXPECT_EQ(vad->history().level(0), -200.0f);
      }
    }
  }
}

TEST(PsnVADTest, RefusesFramesLongerThanTheHop) {
  LogCapture log;
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate));
  ASSERT_NE(vad, nullptr);
  std::vector<short> in(481, 1000), out(481, 7);
  float gain = -1;
  EXPECT_EQ(vad->Compute(in.data(), 481, out.data(), gain, true), 0);
  EXPECT_EQ(out, std::vector<short>(481, 7));
  EXPECT_EQ(gain, -1.0f);
  EXPECT_TRUE(log.Has("frame of 481 samples refused: at most 480")) << log.All();
  // At 8000 Hz the window is 200 samples, which bounds the frame.
  std::unique_ptr<PsnVAD> slow(CreatePsnVAD(8000));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->Compute(in.data(), 201, out.data(), gain, true), 0);
  EXPECT_TRUE(log.Has("frame of 201 samples refused: at most 200")) << log.All();
}

TEST(PsnVADTest, SilentAndQuietFramesAreNoise) {
  const struct {
    double amplitude;
    float level;  // expected, dB
  } table[] = {{0.0, -200.0f}, {0.0005, -70.4f}};
  for (const auto& row : table) {
    std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate));
    ASSERT_NE(vad, nullptr);
    std::vector<short> out(kFrame);
    for (int call = 0; call < 30; ++call) {
      const std::vector<short> in = Tone(kFrame, row.amplitude, call * kFrame);
      float gain = 1;
      vad->Compute(in.data(), kFrame, out.data(), gain, true);
    }
    EXPECT_EQ(vad->history().prediction(0), VAD_PRED_NOISE) << row.amplitude;
    EXPECT_NEAR(vad->history().level(0), row.level, 1.0) << row.amplitude;
  }
}

TEST(PsnVADTest, LevelUsesTheNPlusOneDivisor) {
  std::vector<short> block(4, 16384);
  // Sum 65536 over 4 + 1 samples of full scale 32768: 20 log10(0.4).
  EXPECT_NEAR(PsnVAD::calculate_db(reinterpret_cast<unsigned char*>(block.data()), 8, 16),
              20 * std::log10(0.4), 1e-5);
  EXPECT_EQ(PsnVAD::calculate_db(reinterpret_cast<unsigned char*>(block.data()), 1, 16), -200.0f);
  block.assign(4, 0);
  EXPECT_EQ(PsnVAD::calculate_db(reinterpret_cast<unsigned char*>(block.data()), 8, 16), -200.0f);
  EXPECT_EQ(PsnVAD::calculate_db(reinterpret_cast<unsigned char*>(block.data()), 8, 8), 0.0f);
  EXPECT_NEAR(PsnVAD::calculate_std({1, 2, 3, 4}), std::sqrt(1.25), 1e-6);
  EXPECT_EQ(PsnVAD::calculate_std({0.3f, 0.3f, 0.3f}), 0.0f);
}

// A network of the right names whose state output is `state_width` floats
// and whose prediction weights are all zero, so every run is a tie.
std::string TieModelText(int state_width) {
  std::string text =
      "7767517\n"
      "7 7\n"
      "Input signal:0 0 1 signal:0\n"
      "Input strided_slice:0 0 1 strided_slice:0\n"
      "Input strided_slice_1:0 0 1 strided_slice_1:0\n"
      "Input strided_slice_2:0 0 1 strided_slice_2:0\n"
      "Input strided_slice_3:0 0 1 strided_slice_3:0\n";
  text += state_width == 256
              ? "Concat state 4 1 strided_slice:0 strided_slice_1:0 strided_slice_2:0 "
                "strided_slice_3:0 out_state:0\n"
              : "Concat state 2 1 strided_slice:0 strided_slice_1:0 out_state:0\n";
  text += "InnerProduct head 1 1 signal:0 prediction:0 0=2 1=0 2=80\n";
  return text;
}

std::string TieModelWeights() { return std::string(4 + 80 * 4, '\0'); }

void RunLoud(PsnVAD* vad, int calls) {
  std::vector<short> out(kFrame);
  for (int call = 0; call < calls; ++call) {
    const std::vector<short> in = Tone(kFrame, 0.3, call * kFrame);
    float gain = 1;
    vad->Compute(in.data(), kFrame, out.data(), gain, true);
  }
}

TEST(PsnVADTest, ATieCountsAsSpeech) {
  TempDir dir;
  dir.Write(Scrambled(TieModelText(256)), Scrambled(TieModelWeights()));
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate, dir.path().c_str()));
  ASSERT_NE(vad, nullptr);
  RunLoud(vad.get(), 10);
  EXPECT_EQ(vad->history().prediction(0), VAD_PRED_SPEECH);
}

TEST(PsnVADTest, AStateOutputOfTheWrongSizeIsAModelError) {
  LogCapture log;
  TempDir dir;
  dir.Write(Scrambled(TieModelText(128)), Scrambled(TieModelWeights()));
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate, dir.path().c_str()));
  ASSERT_NE(vad, nullptr);
  RunLoud(vad.get(), 10);
  EXPECT_EQ(vad->history().prediction(0), VAD_PRED_NONE);
  EXPECT_TRUE(log.Has("out_state(dims, h, w, c, element_size): (1, 1, 128, 1, 4)")) << log.All();
  EXPECT_TRUE(log.Has("eVAD_Pred PsnVAD::do_detect(short *, int, int &, int &) model error"));
  for (int i = 0; i < PsnVAD::kStateCount * PsnVAD::kStateWidth; ++i)
    ASSERT_EQ(vad->state()[i], 0.0f);
}

TEST(PsnVADTest, ModelFilesThatDoNotFitFailCreation) {
  const std::string param = ReadFile(ExeDir() + "/psnvad_enc.param");
  const std::string bin = ReadFile(ExeDir() + "/psnvad_enc.bin");
  ASSERT_GT(param.size(), 100u);
  ASSERT_GT(bin.size(), 1000u);
  const std::string plain = Scrambled(param);
  const struct {
    const char* name;
    std::string param, bin;
    const char* line;
  } table[] = {
      {"missing files", "", "", "no .param no .bin"},
      {"bin one byte longer", param, bin + '\0', "the network takes"},
      {"bin one byte shorter", param, bin.substr(0, bin.size() - 1), "the network takes -1 of"},
      {"param cut in its last line", param.substr(0, param.size() - 8), bin,
       "model parameters refused: layer 34: malformed value in '1='"},
      {"param without its last line", Scrambled(plain.substr(0, plain.rfind('\n', plain.size() - 2))),
       bin, "model parameters refused: expected 35 layers, found 34"},
      {"param cut in half", param.substr(0, param.size() / 2), bin, "model parameters refused"},
      {"param not scrambled", Scrambled(param), bin, "model parameters refused: bad magic"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    LogCapture log;
    TempDir dir;
    if (!row.param.empty()) dir.Write(row.param, row.bin);
    EXPECT_EQ(CreatePsnVAD(kRate, dir.path().c_str()), nullptr);
    EXPECT_TRUE(log.Has(row.line)) << log.All();
  }
  TempDir good;
  good.Write(param, bin);
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(kRate, good.path().c_str()));
  EXPECT_NE(vad, nullptr);
}

// Torch's outputs for the delivered network (tools/train_psnvad_model.py):
// sequences of real feature rows from random states.
TEST(PsnVADTest, InferenceMatchesTorchOnTheDeliveredModel) {
  const char* source = getenv("VX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string fixture =
      ReadFile(std::string(source) + "/aurivox/AudioUtility/model/psnvad_torch_fixture.bin");
  ASSERT_GT(fixture.size(), 8u);
  int32_t sequences = 0, steps = 0;
  memcpy(&sequences, fixture.data(), 4);
  memcpy(&steps, fixture.data() + 4, 4);
  constexpr int kState = 256, kIn = 40;
  ASSERT_EQ(fixture.size(), 8u + 4u * sequences * (2 * kState + steps * (kIn + 2)));
  std::vector<float> values((fixture.size() - 8) / 4);
  memcpy(values.data(), fixture.data() + 8, values.size() * 4);

  nn::Net net;
  const std::string text = Scrambled(ReadFile(ExeDir() + "/psnvad_enc.param"));
  ASSERT_EQ(net.load_param_mem(text.c_str()), 0) << net.last_error();
  const std::string bin = Scrambled(ReadFile(ExeDir() + "/psnvad_enc.bin"));
  std::vector<float> weights(bin.size() / 4);
  memcpy(weights.data(), bin.data(), bin.size());
  ASSERT_EQ(net.load_model(reinterpret_cast<const unsigned char*>(weights.data()), bin.size()),
            static_cast<long>(bin.size()));

  const char* state_names[4] = {"strided_slice:0", "strided_slice_1:0", "strided_slice_2:0",
                                "strided_slice_3:0"};
  const float* at = values.data();
  double worst = 0;
  for (int s = 0; s < sequences; ++s) {
    std::vector<float> state(at, at + kState);
    at += kState;
    for (int t = 0; t < steps; ++t) {
      nn::Extractor ex = net.create_extractor();
      ASSERT_EQ(ex.input("signal:0", nn::Mat(kIn, at)), 0);
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ex.input(state_names[k], nn::Mat(64, state.data() + 64 * k)), 0);
      nn::Mat prediction, out_state;
      ASSERT_EQ(ex.extract("prediction:0", prediction), 0);
      ASSERT_EQ(ex.extract("out_state:0", out_state), 0);
      ASSERT_EQ(out_state.total(), static_cast<size_t>(kState));
      for (int k = 0; k < 2; ++k) {
        worst = std::max(worst, std::fabs(double(prediction[k]) - at[kIn + k]));
        ASSERT_NEAR(prediction[k], at[kIn + k], 1e-4) << s << " " << t;
      }
      state.assign(out_state.data(), out_state.data() + kState);
      at += kIn + 2;
    }
    for (int k = 0; k < kState; ++k) {
      worst = std::max(worst, std::fabs(double(state[k]) - at[k]));
      ASSERT_NEAR(state[k], at[k], 1e-4) << s << " " << k;
    }
    at += kState;
  }
  RecordProperty("worst_difference", std::to_string(worst));
  printf("largest difference from torch: %.3g over %d steps\n", worst, sequences * steps);
}

}  // namespace
}  // namespace aurivox
