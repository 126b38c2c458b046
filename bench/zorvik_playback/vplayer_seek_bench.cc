// The recording-set player's seek: milliseconds from SeekToTime to the first
// unit fed at the new place, at ten places in a one-hour set, beside
// `ffmpeg -ss t -i set.mp4 -frames:v 1 -f null -` on the MP4 the kernel's
// generator makes of the same set, in one run.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "testing/support/child_process.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/m4gen.h"
#include "zorvik/playback/tests/v_player_doubles.h"
#include "zorvik/playback/v_player.h"

namespace {

constexpr int kSeconds = 3600;
constexpr int kPlaces = 10;

// OnEvent stores the outcome under g_lock and signals g_changed, and LongSet's constructor waits
// on both. The wait treats 0 in g_final as "no final event yet".
std::mutex g_lock;
std::condition_variable g_changed;
int g_final = 0;

// The range test relies on the enum keeping its final events side by side, from COMPLETED to
// CANCELLED. Other events still notify, but they leave g_final alone, so the waiter's predicate
// sends it back to sleep.
bool OnEvent(void*, zorvik::EM4GenEvent event, uint32_t) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (event >= zorvik::M4GEN_EVENT_COMPLETED && event <= zorvik::M4GEN_EVENT_CANCELLED) g_final = event;
  g_changed.notify_all();
  return true;
}

// The one-hour set (one 2 s group of pictures at 320x180 repeated) and its
// MP4, in a scratch folder removed at exit.
class LongSet {
 public:
  static LongSet& Get() {
    static LongSet set;
    return set;
  }
  ~LongSet() {
    std::error_code ignored;
    if (!m_Dir.empty()) std::filesystem::remove_all(m_Dir, ignored);
  }
  bool ok() const { return m_Ok; }
  const std::string& base() const { return m_Base; }
  const std::string& mp4() const { return m_Mp4; }

 private:
  // Every early return leaves m_Ok false, which the benchmark turns into a skip. m_Dir is set as
  // soon as the folder exists, so the destructor removes it after a later failure too.
  LongSet() {
    char dir[] = "zorvik_vplayer_bench_XXXXXX";
    if (!mkdtemp(dir)) return;
    m_Dir = std::filesystem::absolute(dir).string();
    m_Base = m_Dir + "/long";
    m_Mp4 = m_Dir + "/long.mp4";
    const std::string command = "env -u LD_PRELOAD " + vx_testing::PythonPath() + " " + vx_testing::SourceDir() +
                                "/testing/recording_set/recording_set.py long " + m_Base + " 320x180 " +
                                std::to_string(kSeconds);
    if (system(command.c_str()) != 0) return;
    zorvik::IM4Gen* generator = CreateM4Gen();
    if (!generator) return;
    // The list holds one name: the first NUL ends the name, the second ends the list.
    std::wstring list(m_Base.begin(), m_Base.end());
    list += L'\0';
    list += L'\0';
    std::wstring out(m_Mp4.begin(), m_Mp4.end());
    generator->SetCallbackFunc(nullptr, &OnEvent);
    generator->SetInputFilenames(&list[0]);
    generator->SetOutputFilename(&out[0]);
    if (generator->StartMuxing()) {
      std::unique_lock<std::mutex> lock(g_lock);
      // The predicate is tested before sleeping, so an event that arrived before this line is not
      // missed.
      g_changed.wait_for(lock, std::chrono::minutes(10), [] { return g_final != 0; });
    }
    generator->ReleaseM4Gen();
    m_Ok = g_final == zorvik::M4GEN_EVENT_COMPLETED;
  }

  std::string m_Dir;
  std::string m_Base;
  std::string m_Mp4;
  bool m_Ok = false;
};

// The middle of the index-th tenth of the set, in 100 ns units. Index 0 gives 0 * 360 + 180 = 180
// s and index 9 gives 3420 s, or 34,200,000,000 units, which is past 32 bits and needs the LL
// factor.
long long Place(int index) { return (index * (kSeconds / kPlaces) + kSeconds / kPlaces / 2) * 10000000LL; }

// ffmpeg's own real time for the first picture at the place, in ms.
double FfmpegMs(const std::string& mp4, long long time) {
  // ffmpeg prints its benchmark line on stderr, hence 2>&1 before grep cuts out the rtime field
  // that fscanf reads. A run that prints no such field yields 0.
  const std::string command = "env -u LD_PRELOAD ffmpeg -nostdin -benchmark -ss " +
                              std::to_string(time / 10000000.0) + " -i '" + mp4 +
                              "' -frames:v 1 -f null - 2>&1 | grep -o 'rtime=[0-9.]*'";
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = 0;
  if (pipe) {
    if (fscanf(pipe, "rtime=%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
  }
  return seconds * 1000;
}

void BM_SeekToFirstUnit(benchmark::State& state) {
  LongSet& set = LongSet::Get();
  if (!set.ok()) {
    state.SkipWithError("ffmpeg with libx264 and the MP4 generator are needed");
    return;
  }
  SetLogMode(nullptr, false, false);
  const long long place = Place(static_cast<int>(state.range(0)));
  bool ok = false;
  zorvik_vplayer_test::ClockedDecoder* decoder = nullptr;
  // The player gets its decoder from this factory. The raw pointer kept here lets the loop read
  // what was fed, and it is not used once the player is released.
  auto* player = new zorvik::CvPlayer(&ok, [&](zorvik::PlayerEventCallback callback, void* context) {
    decoder = new zorvik_vplayer_test::ClockedDecoder();
    decoder->SetEventCallback(callback, context);
    return decoder;
  });
  std::wstring list(set.base().begin(), set.base().end());
  list += L'\0';
  list += L'\0';
  std::wstring none(1, 0);
  if (!ok || !player->PlayVideo(&list[0], zorvik::vPlayer_Type_IndexList, &none[0], 0)) {
    state.SkipWithError("the player did not start");
    player->ReleaseVPlayer();
    return;
  }
  for (auto _ : state) {
    size_t seeks = 0;
    {
      std::lock_guard<std::mutex> lock(decoder->mutex());
      // The count before the seek separates old units from new ones: with 3 seeks on record, only
      // units stamped 4 or higher count as fed at the new place.
      seeks = decoder->seeks().size();
    }
    const auto start = std::chrono::steady_clock::now();
    if (!player->SeekToTime(place)) {
      state.SkipWithError("the seek was refused");
      break;
    }
    std::chrono::steady_clock::time_point first{};
    const bool fed = decoder->WaitFor(
        [&] {
          // Walks each list back from its newest unit and stops at the first one from before the
          // seek, keeping the earliest stamp over video and audio. The epoch value means nothing
          // has been found yet.
          for (const auto* units : {&decoder->video(), &decoder->audio()}) {
            for (auto it = units->rbegin(); it != units->rend() && it->seeks > seeks; ++it) {
              if (first == std::chrono::steady_clock::time_point{} || it->at < first) first = it->at;
            }
          }
          return first != std::chrono::steady_clock::time_point{};
        },
        30);
    if (!fed) {
      state.SkipWithError("nothing was fed after the seek");
      break;
    }
    // Uses the unit's own stamp rather than the time WaitFor returned, so the delay in waking this
    // thread is not measured.
    state.SetIterationTime(std::chrono::duration<double>(first - start).count());
  }
  player->Stop();
  player->ReleaseVPlayer();
  state.counters["place_s"] = place / 1e7;
  state.counters["ffmpeg_ms"] = FfmpegMs(set.mp4(), place);
}
// SetIterationTime counts only with UseManualTime. DenseRange includes both ends, so the indexes
// run from 0 to 9.
BENCHMARK(BM_SeekToFirstUnit)->DenseRange(0, kPlaces - 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
