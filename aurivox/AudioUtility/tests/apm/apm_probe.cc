// Runs the outside-module wrapper and the echo dump on raw files for the
// oracle tests.
//   calls
//     every wrapper call once on a 48 kHz frame; prints the results
//   process RATE AEC NS_LEVEL AGC_LEVEL START_LEVEL CAPTURE RENDER|- OUT
//     mono int16 files in 10 ms frames; prints the analog level per frame
//   dump SECONDS CAPTURE RENDER OUTDIR
//     48 kHz 16-bit stereo through the echo dump; writes far.raw, near.raw,
//     result.raw and delay.raw as the provider got them
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/audio_processing.h"
#include "aurivox/AudioUtility/echo_dump.h"
#include "aurivox/AudioUtility/tests/vector_dump_provider.h"
#include "vx_utility/logging.h"

namespace {

class StderrSink final : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override { fputs(text, stderr); }
  void SetDumpScopeLog(bool) override {}
};

bool ReadFile(const std::string& path, std::vector<int16_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out->resize(bytes.size() / 2);
  memcpy(out->data(), bytes.data(), out->size() * 2);
  return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Calls() {
  aurivox::AudioProcessing apm("");
  std::vector<int16_t> frame(480);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  const std::vector<int16_t> before = frame;
  const int16_t format = apm.SetFormat(48000, 1);
  apm.EnableEchoCancellation(true);
  apm.EnableNoiseSupression(true, 3);
  apm.EnableGainControl(true, 4);
  apm.SetVXAGCEnabled(false);
  apm.AnalyzeRenderFrame(frame.data());
  const int level = apm.ProcessCaptureFrame(frame.data(), 57);
  printf("available %d\n", apm.available() ? 1 : 0);
  printf("format %d frame %d\n", format, apm.frame_size());
  printf("aec %d\n", apm.echo_cancellation() ? 1 : 0);
  printf("level %d\n", level);
  printf("unchanged %d\n", frame == before ? 1 : 0);
  printf("stats %lld\n", static_cast<long long>(apm.GetEchoStatistics()));
  printf("speech %.2f\n", apm.SetRenderSpeechDb(-12.5f));
  return 0;
}

int Process(int argc, char** argv) {
  if (argc != 10) return 2;
  const int rate = atoi(argv[2]);
  const bool aec = atoi(argv[3]) != 0;
  const int ns = atoi(argv[4]);
  const int agc = atoi(argv[5]);
  int level = atoi(argv[6]);
  std::vector<int16_t> capture, render;
  if (!ReadFile(argv[7], &capture)) return 3;
  const bool has_render = strcmp(argv[8], "-") != 0;
  if (has_render && !ReadFile(argv[8], &render)) return 3;
  aurivox::AudioProcessing apm("");
  if (!apm.available()) return 4;
  const int n = apm.SetFormat(rate, 1);
  apm.EnableEchoCancellation(aec);
  apm.EnableNoiseSupression(ns > 0, ns);
  apm.EnableGainControl(agc > 0, agc);
  std::vector<int16_t> out;
  for (size_t at = 0; at + n <= capture.size(); at += n) {
    std::vector<int16_t> frame(capture.begin() + at, capture.begin() + at + n);
    if (has_render && at + n <= render.size()) {
      std::vector<int16_t> far(render.begin() + at, render.begin() + at + n);
      apm.AnalyzeRenderFrame(far.data());
    }
    level = apm.ProcessCaptureFrame(frame.data(), level);
    printf("%d\n", level);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return WriteFile(argv[9], out.data(), out.size() * 2) ? 0 : 5;
}

int Dump(int argc, char** argv) {
  if (argc != 6) return 2;
  const int calls = atoi(argv[2]) * 100;
  std::vector<int16_t> capture, render;
  if (!ReadFile(argv[3], &capture) || !ReadFile(argv[4], &render)) return 3;
  constexpr size_t kValues = 960;  // 10 ms of 48 kHz stereo
  if (capture.size() < calls * kValues || render.size() < calls * kValues) return 3;
  aurivox::EchoDump dump("probe");
  aurivox::VectorDumpProvider provider;
  dump.set_echo_dump(&provider);
  for (int call = 0; call < calls; ++call) {
    std::vector<int16_t> cap(capture.begin() + call * kValues, capture.begin() + (call + 1) * kValues);
    const auto* ren = reinterpret_cast<const uint8_t*>(render.data() + call * kValues);
    dump.RecordInput(reinterpret_cast<const uint8_t*>(cap.data()), ren, kValues * 2);
    // The processed capture: the capture halved.
    for (int16_t& s : cap) s = static_cast<int16_t>(s / 2);
    dump.RecordOutput(reinterpret_cast<const uint8_t*>(cap.data()), kValues * 2);
    if (call % 100 == 99) dump.RecordDelay(call / 100);
  }
  dump.get_echo_dump();
  const char* names[4] = {"far.raw", "near.raw", "result.raw", "delay.raw"};
  for (int i = 0; i < 4; ++i)
    if (!WriteFile(std::string(argv[5]) + "/" + names[i], provider.streams[i].data(),
                   provider.streams[i].size()))
      return 5;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  StderrSink sink;
  vx_utility::LogMessage::SetLoggingTag("Aurivox");
  vx_utility::LogMessage::AddLogSink(&sink);
  int rc = 2;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "calls") rc = Calls();
  else if (command == "process") rc = Process(argc, argv);
  else if (command == "dump") rc = Dump(argc, argv);
  vx_utility::LogMessage::AddLogSink(nullptr);
  if (rc == 2) std::cerr << "usage: see the head of apm_probe.cc\n";
  return rc;
}
