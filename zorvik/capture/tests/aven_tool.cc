// Drives the encoding hub for the oracle tests: BGRA frames at 24 fps, a
// 48 kHz sine source that starts a set time after the first video unit,
// publisher doubles, and a recording set. Prints one RESULT line of JSON.
//
//   aven_tool BASE SECONDS AUDIO_DELAY_MS [LOW_STREAM_FILE]
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/capture/aven.h"
#include "zorvik/capture/tests/hub_test_support.h"
#include "zorvik/foundation/index_file.h"

namespace {

using zorvik::testing_support::RecordingPublisher;
using zorvik::testing_support::SineSource;
using zorvik::testing_support::SineSourceFactory;

struct Run {
  SineSourceFactory* sources = nullptr;
  int64_t audioDelay = 0;
  FILE* low = nullptr;
  std::mutex lock;
  std::vector<std::pair<int, unsigned>> notifies;
  std::vector<uint32_t> lowSizes;
  long codecs[4] = {0, 0, 0, 0};
  long callbacksAfterFailure = 0;
  bool failed = false;
  bool audioStarted = false;
};

int OnNotify(void* context, zorvik::EAven_Notify_ID id, unsigned arg1, unsigned, void*) {
  auto* run = static_cast<Run*>(context);
  std::lock_guard<std::mutex> guard(run->lock);
  run->notifies.emplace_back(id, arg1);
  if (id == zorvik::EAven_Notify_FileFailed) run->failed = true;
  return 0;
}

int OnStream(void* context, zorvik::ECodecType codec, unsigned char* data, unsigned size, long long) {
  auto* run = static_cast<Run*>(context);
  std::lock_guard<std::mutex> guard(run->lock);
  if (codec >= 0 && codec < 4) ++run->codecs[codec];
  if (run->failed) ++run->callbacksAfterFailure;
  if (codec == zorvik::ECodecType_H264Main && !run->audioStarted) {
    run->audioStarted = true;
    if (SineSource* source = run->sources->Latest()) source->StartAfter(run->audioDelay);
  }
  if (codec == zorvik::ECodecType_H264Low) {
    run->lowSizes.push_back(size);
    if (run->low) fwrite(data, 1, size, run->low);
  }
  return 0;
}

// Descriptors of this process open on a file of the set.
int OpenSetFiles(const std::string& base) {
  int open = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    char link[4096];
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
    if (n <= 0) continue;
    link[n] = 0;
    if (std::string(link).rfind(base, 0) == 0) ++open;
  }
  closedir(dir);
  return open;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s BASE SECONDS AUDIO_DELAY_MS [LOW_STREAM_FILE]\n", argv[0]);
    return 2;
  }
  const std::string base = argv[1];
  const int seconds = atoi(argv[2]);
  Run run;
  SineSourceFactory sources(SineSource::kHeld);
  run.sources = &sources;
  run.audioDelay = static_cast<int64_t>(atoi(argv[3])) * 10000;
  if (argc > 4) run.low = fopen(argv[4], "wb");

  zorvik::IAven* hub = CreateAven(640, 360, 800);
  if (run.low) hub->SetDualEncodeMode(true, 480, 480, 250);
  wchar_t mic[] = L"mic";
  hub->SetMicrophone(mic);
  RecordingPublisher main, low;
  hub->SetTarnRtmp(&main, &low);
  hub->SetAvenCallback(OnNotify, &run);
  hub->SetAvenStreamCallback(OnStream, &run);
  std::wstring wide(base.begin(), base.end());
  hub->SetOutputFileName(&wide[0]);
  if (!hub->StartAven(zorvik::ECodecType_AAC)) return 1;

  zorvik::testing_support::FrameFactory frames(64);
  const auto start = std::chrono::steady_clock::now();
  size_t mainVideoAtFailure = 0, mainAudioAtFailure = 0;
  bool sawFailure = false;
  for (int i = 0; i < seconds * 24; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 24));
    hub->PushMFSample(0, frames.Make(640, 360, i), nullptr);
    if (run.low) hub->PushMFSample(1, frames.Make(480, 480, i), nullptr);
    std::lock_guard<std::mutex> guard(run.lock);
    if (run.failed && !sawFailure) {
      sawFailure = true;
      mainVideoAtFailure = main.Video().size();
      mainAudioAtFailure = main.Audio().size();
    }
  }
  const int openAfterFailure = sawFailure ? OpenSetFiles(base) : -1;
  hub->StopAven();
  hub->ReleaseAven();
  if (run.low) fclose(run.low);

  std::vector<uint32_t> lowFed;
  for (const auto& unit : low.Video()) lowFed.push_back(unit.size);
  const bool lowMatches = lowFed == run.lowSizes;
  std::string notifies;
  for (const auto& n : run.notifies) {
    notifies += (notifies.empty() ? "" : ",") + std::string("[") + std::to_string(n.first) + "," +
                std::to_string(n.second) + "]";
  }
  const bool check = CheckIndexFile(&wide[0]);
  printf("RESULT {\"check\": %s, \"notifies\": [%s], \"codecs\": [%ld, %ld, %ld, %ld], \"low_publisher_matches\": %s, "
         "\"low_publisher_units\": %zu, \"main_video_after_failure\": %ld, \"main_audio_after_failure\": %ld, "
         "\"callbacks_after_failure\": %ld, \"open_set_files_after_failure\": %d}\n",
         check ? "true" : "false", notifies.c_str(), run.codecs[0], run.codecs[1], run.codecs[2], run.codecs[3],
         lowMatches ? "true" : "false", lowFed.size(),
         sawFailure ? static_cast<long>(main.Video().size() - mainVideoAtFailure) : -1L,
         sawFailure ? static_cast<long>(main.Audio().size() - mainAudioAtFailure) : -1L, run.callbacksAfterFailure,
         openAfterFailure);
  return 0;
}
