// Speaker-record transcoding speed against `ffmpeg -c copy` of the same two
// streams (the set's own .264 and .aac files), both timed in each iteration.
// The transcoder's writer decodes and encodes the video again, as the
// recording library's writer does; the copy only remuxes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/mp4_sink/test_media_component_factory.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/recording/speaker_record_format.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_record_media_set.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_TranscodeAgainstCopy(benchmark::State& state) {
  vxrtc::test::CaptureFolder folder;
  vxrtc::test::SpeakerRecordMediaSet set;
  std::string error;
  if (!vxrtc::test::WriteSpeakerRecordMediaSet(folder.path(), &set, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string output = folder.path() + "speaker.mp4";
  const std::string copy_command =
      "ffmpeg -nostdin -y -v error -framerate " + std::to_string(set.kFrameRate) + " -i " +
      vxrtc::SpeakerRecordFilePath(folder.path(), vxrtc::kSpeakerRecordVideoExtension) + " -i " +
      vxrtc::SpeakerRecordFilePath(folder.path(), vxrtc::kSpeakerRecordAudioExtension) + " -c copy " +
      folder.path() + "copy.mp4 2>&1";
  vx_testing::TestMediaComponentFactory factory;
  double transcode_total = 0, copy_total = 0;
  for (auto _ : state) {
    vxrtc::test::TranscoderObserver observer;
    vxrtc::SpeakerRecordTranscoderImp transcoder;
    const Clock::time_point transcode_start = Clock::now();
    if (!transcoder.StartTranscoding(folder.path().c_str(), output.c_str(), &observer, &factory) ||
        !observer.WaitForEnd() || observer.finished != 1) {
      state.SkipWithError("the transcoding failed");
      return;
    }
    transcoder.StopTranscoding();
    const double transcode = Seconds(transcode_start);

    const Clock::time_point copy_start = Clock::now();
    int status = 0;
    const std::string copy_output = vx_utility::testing_support::RunCommand(copy_command, &status);
    const double copy = Seconds(copy_start);
    if (status != 0) {
      state.SkipWithError(copy_output.c_str());
      return;
    }
    state.SetIterationTime(transcode);
    transcode_total += transcode;
    copy_total += copy;
  }
  state.counters["transcode_s"] = benchmark::Counter(transcode_total / state.iterations());
  state.counters["copy_s"] = benchmark::Counter(copy_total / state.iterations());
  state.counters["ratio_to_copy"] = benchmark::Counter(transcode_total / copy_total);
  state.counters["media_s"] = benchmark::Counter(set.audio_frames * 1024 / 48000.0);
}
BENCHMARK(BM_TranscodeAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
