// Time from the call that starts playback (PyVoicePlayer::Play, the sound
// player's Open, or starting paplay) to the first non-silent sample read
// back from the sink's monitor. A private PulseAudio with one null sink is
// started for the run; a recorder reads the monitor in 5 ms fragments
// throughout, so every measurement carries the same capture delay.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/PySoundPlayer/av_player.h"
#include "modules/PyVoicePlayer/py_voice_player.h"
#include "modules/audio_playback/pulse_connection.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int16_t kLoud = 300;

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void Reap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The private server, the test tone and a recorder on the monitor.
class Rig {
 public:
  bool Start() {
    char dir_template[] = "/tmp/vxbench-pulse-XXXXXX";
    if (!mkdtemp(dir_template)) return false;
    dir_ = dir_template;
    std::string runtime = dir_ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    std::ofstream(dir_ + "/default.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << runtime
        << "/native\n"
        << "load-module module-null-sink sink_name=t1\nset-default-sink t1\n";
    setenv("PULSE_SERVER", ("unix:" + runtime + "/native").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    daemon_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=false", "--log-level=error", "-F", dir_ + "/default.pa"});
    if (daemon_ <= 0) return false;
    std::string error;
    for (int i = 0; i < 200 && !audio_playback::PulseConnection::Connect("bench", &error); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tone_ = dir_ + "/tone.wav";
    pid_t sox = Spawn(
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone_, "synth", "1", "sine", "1000"});
    int status = 0;
    if (sox <= 0 || waitpid(sox, &status, 0) < 0 || status != 0) return false;
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(pa_usec_to_bytes(5000, &spec))};
    int err = 0;
    recorder_ = pa_simple_new(nullptr, "bench", PA_STREAM_RECORD, "t1.monitor", "monitor", &spec,
                              nullptr, &attr, &err);
    if (!recorder_) return false;
    reader_ = std::thread([this] { Read(); });
    return true;
  }

  ~Rig() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (recorder_) pa_simple_free(recorder_);
    Reap(daemon_);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  const std::string& tone() const { return tone_; }

  // Arms the detector; WaitForSound then gives the time from |start| to the
  // first loud sample read after arming.
  void Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_ = false;
    armed_ = true;
  }
  double WaitForSound(Clock::time_point start) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (heard_) return std::chrono::duration<double>(heard_at_ - start).count();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
  }
  // Waits until the monitor has been silent for a while.
  void WaitForSilence() {
    for (int quiet = 0; quiet < 20;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        quiet = loud_recently_ ? 0 : quiet + 1;
        loud_recently_ = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void Read() {
    std::vector<int16_t> chunk(2 * 220);
    int err = 0;
    while (!stop_) {
      if (pa_simple_read(recorder_, chunk.data(), chunk.size() * 2, &err) < 0) return;
      bool loud = false;
      for (int16_t s : chunk) loud = loud || s > kLoud || s < -kLoud;
      std::lock_guard<std::mutex> lock(mutex_);
      loud_recently_ = loud_recently_ || loud;
      if (loud && armed_ && !heard_) {
        heard_ = true;
        armed_ = false;
        heard_at_ = Clock::now();
      }
    }
  }

  std::string dir_;
  std::string tone_;
  pid_t daemon_ = -1;
  pa_simple* recorder_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool armed_ = false;
  bool heard_ = false;
  bool loud_recently_ = false;
  Clock::time_point heard_at_;
};

Rig* SharedRig() {
  static std::unique_ptr<Rig> rig = [] {
    std::unique_ptr<Rig> r(new Rig);
    if (!r->Start()) r.reset();
    return r;
  }();
  return rig.get();
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

template <typename StartFn>
void MeasureStarts(benchmark::State& state, StartFn start_playback) {
  Rig* rig = SharedRig();
  if (!rig) {
    state.SkipWithError("no private sound server (pulseaudio, sox)");
    return;
  }
  for (auto _ : state) {
    rig->WaitForSilence();
    rig->Arm();
    auto start = Clock::now();
    auto stop = start_playback(rig);
    double seconds = rig->WaitForSound(start);
    stop();
    if (seconds < 0) {
      state.SkipWithError("no sound reached the monitor");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_VoicePlayerPlayToFirstSample(benchmark::State& state) {
  PyVoicePlayer player;
  MeasureStarts(state, [&player](Rig* rig) {
    player.Open(Wide(rig->tone()).c_str());
    player.Play();
    return [&player] { player.Close(); };
  });
}

void BM_SoundPlayerOpenToFirstSample(benchmark::State& state) {
  sound_player::AVFPlayer player;
  MeasureStarts(state, [&player](Rig* rig) {
    player.Open(Wide(rig->tone()).c_str());
    return [&player] { player.Close(); };
  });
}

void BM_PaplayToFirstSample(benchmark::State& state) {
  MeasureStarts(state, [](Rig* rig) {
    pid_t pid = Spawn({"paplay", rig->tone()});
    return [pid] { Reap(pid); };
  });
}

BENCHMARK(BM_VoicePlayerPlayToFirstSample)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_SoundPlayerOpenToFirstSample)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_PaplayToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
