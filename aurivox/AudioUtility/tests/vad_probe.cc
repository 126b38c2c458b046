#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/psn_vad.h"
#include "aurivox/AudioUtility/vad_front_end.h"
#include "aurivox/AudioUtility/vad_mgr.h"
#include "probe_commands.h"

namespace aurivox {
namespace probe {
namespace {

// vad-features RATE: mono int16 in; for every window the detector analyses,
// its 40 network inputs as raw floats. Windows come from the same buffer
// steps as the detector's, one 10 ms frame at a time.
int VadFeatures(const std::vector<std::string>& a) {
  const int rate = std::stoi(a[0]);
  const int n = rate / 100;
  const int window = static_cast<int>(rate * 25.0 / 1000.0);
  VadFrontEnd front;
  VADMgr mgr(10 * window, window / 2);
  if (n < 1 || !front.Init(rate, window) || !mgr.ok()) return 1;
  const std::vector<int16_t> in = ReadValues<int16_t>();
  std::vector<int16_t> w(window), out(n);
  float gain = 0;
  for (size_t at = 0; at + n <= in.size(); at += n) {
    mgr.push_data(in.data() + at, n);
    if (mgr.peek_data(w.data(), n, window)) {
      WriteAll(front.Compute(w.data(), window), VadFrontEnd::kFilters * sizeof(float));
      mgr.push_prediction(VAD_PRED_NOISE, -200, 0, 0);
    }
    mgr.pull_result(out.data(), n, gain);
  }
  return 0;
}

// vad-run RATE DETECT TRACE: mono int16 in, the detector's delayed output
// out; per call a trace line "released decision level gain" where decision
// and level are the newest history entry.
int VadRun(const std::vector<std::string>& a) {
  const int rate = std::stoi(a[0]);
  const bool detect = a[1] == "1";
  std::unique_ptr<PsnVAD> vad(CreatePsnVAD(rate));
  if (!vad) {
    std::fprintf(stderr, "no detector for %d Hz\n", rate);
    return 1;
  }
  FILE* trace = std::fopen(a[2].c_str(), "w");
  if (!trace) return 1;
  const int n = rate / 100;
  const std::vector<int16_t> in = ReadValues<int16_t>();
  std::vector<int16_t> out(n);
  for (size_t at = 0; at + n <= in.size(); at += n) {
    float gain = 1.0f;
    const int released = vad->Compute(in.data() + at, n, out.data(), gain, detect);
    WriteAll(out.data(), released * sizeof(int16_t));
    std::fprintf(trace, "%d %d %.3f %.6f\n", released, vad->history().prediction(0),
                 vad->history().level(0), gain);
  }
  std::fclose(trace);
  return 0;
}

// vad-scramble: bytes in, bytes with the model key applied out.
int VadScramble(const std::vector<std::string>&) {
  std::vector<uint8_t> data = ReadAll();
  ScramblePsnVadModel(data.data(), data.size());
  WriteAll(data.data(), data.size());
  return 0;
}

}  // namespace

void AddVadCommands(std::map<std::string, Command>* c) {
  (*c)["vad-features"] = {1, VadFeatures};
  (*c)["vad-run"] = {3, VadRun};
  (*c)["vad-scramble"] = {0, VadScramble};
}

}  // namespace probe
}  // namespace aurivox
