// Runs one capture session and reports it, for the checks against ffmpeg,
// Xvfb and a test network beside a copy of the blur library:
//   capture_probe camera|screen WIDTH HEIGHT INTERVAL_NS SECONDS [options]
//     --frames N   stop after N pictures (bounded by SECONDS)
//     --mode M --path P   background effect before the start
//     --dump FILE  every picture's I420 planes, rows without padding
// Prints the states and conditions, "frames N", the first picture's size
// and the Y, U, V of the last picture's centre.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "vxrtc_client/tests/capture_test_support.h"
#include "vxrtc_client/video/video_capture.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: capture_probe camera|screen W H INTERVAL SECONDS [options]\n");
    return 2;
  }
  const bool screen = std::strcmp(argv[1], "screen") == 0;
  const vxrtc::VideoFormat format =
      vxrtc_client::testing::Format(std::atoi(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]));
  const double seconds = std::atof(argv[5]);
  size_t frames = 0;
  int mode = -1;
  std::string path;
  FILE* dump = nullptr;
  for (int i = 6; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--frames") frames = static_cast<size_t>(std::atol(argv[i + 1]));
    if (option == "--mode") mode = std::atoi(argv[i + 1]);
    if (option == "--path") path = argv[i + 1];
    if (option == "--dump") dump = std::fopen(argv[i + 1], "wb");
  }
  vxrtc_client::testing::CaptureRecorder recorder;
  int centre[3] = {0, 0, 0};
  recorder.onFrame = [&](const vxrtc::VideoFrame* frame) {
    const int w = frame->width();
    const int h = frame->height();
    centre[0] = frame->DataY()[(h / 2) * frame->StrideY() + w / 2];
    centre[1] = frame->DataU()[(h / 4) * frame->StrideU() + w / 4];
    centre[2] = frame->DataV()[(h / 4) * frame->StrideV() + w / 4];
    if (!dump) return;
    for (int r = 0; r < h; ++r) std::fwrite(frame->DataY() + r * frame->StrideY(), 1, w, dump);
    for (int r = 0; r < (h + 1) / 2; ++r) std::fwrite(frame->DataU() + r * frame->StrideU(), 1, (w + 1) / 2, dump);
    for (int r = 0; r < (h + 1) / 2; ++r) std::fwrite(frame->DataV() + r * frame->StrideV(), 1, (w + 1) / 2, dump);
  };
  auto* capture = new vxrtc_client::AVFoundationVideoCapture(
      nullptr, screen ? vxrtc::VideoFactory::kDesktop : vxrtc::VideoFactory::kCamera, "");
  capture->RegisterCaptureStateChangeCallback(&recorder);
  capture->RegisterCaptureDeviceConditionCallback(&recorder);
  capture->AddOrUpdateSink(&recorder, nullptr);
  if (mode >= 0) capture->SetVirtualBK(mode, path.c_str());
  const auto started = std::chrono::steady_clock::now();
  const int result = capture->Start(nullptr, &format);
  std::printf("start %d\n", result);
  if (result == vxrtc::VideoCapture::CS_RUNNING) {
    const auto until = started + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && (frames == 0 || recorder.FrameCount() < frames)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    capture->Stop();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (const std::string& report : recorder.Reports()) std::printf("%s\n", report.c_str());
  std::printf("frames %zu in %.2f s\n", recorder.FrameCount(), elapsed);
  if (!recorder.pictures.empty()) {
    const auto& p = recorder.pictures.front();
    const uint32_t f = p.format;
    std::printf("first %dx%d %c%c%c%c\n", p.width, p.height, static_cast<char>(f >> 24), static_cast<char>(f >> 16),
                static_cast<char>(f >> 8), static_cast<char>(f));
    std::printf("centre %d %d %d\n", centre[0], centre[1], centre[2]);
  }
  if (mode >= 0) capture->SetVirtualBK(0, "");
  delete capture;
  if (dump) std::fclose(dump);
  return 0;
}
