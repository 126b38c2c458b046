// Real-time factor of a speaker-record transcoding through librecmux and
// librecmux_mc (and so the kernel's live transcoder) beside a direct
// CreateShadowMe2 fed with the same two streams, both timed in each
// iteration. The factor is media seconds per wall-clock second; the frame
// counts show what each file kept.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "recmux/tests/recmux_libraries.h"
#include "testing/support/test_paths.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_record_media_set.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"
#include "zorvik/playback/minime.h"
#include "zorvik/playback/tests/wishow_files.h"

namespace {

using Clock = std::chrono::steady_clock;
typedef zorvik::IShadowMe* (*CreateShadowMe2Fn)(unsigned, unsigned, unsigned, unsigned, bool, bool, void*, void*,
                                                wchar_t*, bool);

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The set's whole camera and microphone streams into the kernel in time order, each unit handed over no
// earlier than its time divided by `speed` after the start: the kernel is a
// live transcoder and drops what arrives faster than it can take.
bool FeedDirect(CreateShadowMe2Fn create, const vxrtc::test::SpeakerRecordMediaSet& set, const std::string& path,
                double speed, int* refused) {
  std::vector<uint8_t> video_bytes, audio_bytes;
  if (!zorvik::testing::ReadFileBytes(set.video_stream, &video_bytes) ||
      !zorvik::testing::ReadFileBytes(set.audio_stream, &audio_bytes)) {
    return false;
  }
  const std::vector<zorvik::testing::AccessUnit> video = zorvik::testing::SplitAccessUnits(video_bytes);
  const std::vector<std::vector<uint8_t>> audio = zorvik::testing::SplitAdtsFrames(audio_bytes);
  if (video.empty() || audio.empty()) return false;
  std::wstring wide(path.begin(), path.end());
  zorvik::IShadowMe* shadow = create(640, 360, 400, 1, true, true, nullptr, nullptr, &wide[0], true);
  if (shadow == nullptr) return false;
  const Clock::time_point start = Clock::now();
  size_t v = 0;
  size_t a = 0;
  while (v < video.size() || a < audio.size()) {
    const int64_t vt = v < video.size() ? static_cast<int64_t>(v) * 10000000 / set.kFrameRate : INT64_MAX;
    const int64_t at = a < audio.size() ? static_cast<int64_t>(a) * 1024 * 10000000 / 48000 : INT64_MAX;
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(std::min(vt, at) / 10 / speed)));
    if (vt <= at) {
      // The kernel pushes back while its queue is full; wait as the writer does.
      std::vector<uint8_t> unit = video[v++].bytes;
      for (int attempt = 0; attempt < 10 && !shadow->FeedH264(unit.data(), static_cast<unsigned>(unit.size()), vt);
           ++attempt) {
        ++*refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      std::vector<uint8_t> frame = audio[a++];
      shadow->FeedAAC(frame.data(), static_cast<unsigned>(frame.size()), at);
    }
  }
  shadow->CloseShadowMe();
  return true;
}

void BM_LibrariesAgainstDirectKernel(benchmark::State& state) {
  vxrtc::test::CaptureFolder folder;
  vxrtc::test::SpeakerRecordMediaSet set;
  std::string error;
  if (!vxrtc::test::WriteSpeakerRecordMediaSet(folder.path(), &set, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The kernel the writer library loads, from the same folder.
  void* kernel = dlopen((vx_testing::BinaryPath(RECMUX_LIBRARY_DIR) + "/Zorvik.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
  CreateShadowMe2Fn create = kernel ? reinterpret_cast<CreateShadowMe2Fn>(dlsym(kernel, "CreateShadowMe2")) : nullptr;
  if (create == nullptr) {
    state.SkipWithError("no kernel");
    return;
  }
  const double media_seconds = set.audio_frames * 1024 / 48000.0;
  double libraries_total = 0, direct_total = 0;
  int refused = 0;
  for (auto _ : state) {
    recmux_test::LibraryTranscoder transcoder;
    vxrtc::test::TranscoderObserver observer;
    const Clock::time_point start = Clock::now();
    bool ended = transcoder.ready() &&
                 transcoder->StartTranscoding(folder.path().c_str(), (folder.path() + "libraries.mp4").c_str(),
                                              &observer, transcoder.factory());
    for (int round = 0; ended && round < 10 && !observer.WaitForEnd(); ++round) {
    }
    ended = ended && observer.finished == 1 && transcoder->StopTranscoding();
    const double libraries_s = Seconds(start);
    libraries_total += libraries_s;
    const Clock::time_point direct_start = Clock::now();
    // The same input at the pace the libraries reached.
    const double speed = std::max(1.0, media_seconds / libraries_s);
    const bool direct = FeedDirect(create, set, folder.path() + "direct.mp4", speed, &refused);
    direct_total += Seconds(direct_start);
    if (!ended || !direct) {
      state.SkipWithError("a transcoding failed");
      break;
    }
  }
  // What each file holds: the kernel keeps only the newest pictures of a
  // feed faster than it can take them.
  zorvik::testing::ProbedStream libraries_video, direct_video;
  zorvik::testing::Probe(folder.path() + "libraries.mp4", "v", &libraries_video);
  zorvik::testing::Probe(folder.path() + "direct.mp4", "v", &direct_video);
  state.counters["libraries_frames"] = libraries_video.frames;
  state.counters["direct_frames"] = direct_video.frames;
  state.counters["input_frames"] = set.video_frames;
  const double n = static_cast<double>(state.iterations());
  state.counters["media_s"] = media_seconds;
  state.counters["direct_refused"] = refused / n;
  state.counters["libraries_s"] = libraries_total / n;
  state.counters["direct_s"] = direct_total / n;
  state.counters["libraries_rtf"] = media_seconds * n / libraries_total;
  state.counters["direct_rtf"] = media_seconds * n / direct_total;
}
BENCHMARK(BM_LibrariesAgainstDirectKernel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
