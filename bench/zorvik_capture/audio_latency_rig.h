// Latency of sound paths, measured alike for every path in one run: 10-ms
// blocks of 48 kHz stereo go into a pipe at their real-time pace (a pipe
// source's FIFO, or a player's stdin), and a click block now and then; each
// path's consumer feeds what reaches it to an onset detector, which gives
// the time from the click's write to the arrival of its first loud sample.
// The sound server is the tests' private one (testing/pulseaudio).
#ifndef BENCH_ZORVIK_CAPTURE_AUDIO_LATENCY_RIG_H_
#define BENCH_ZORVIK_CAPTURE_AUDIO_LATENCY_RIG_H_

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx_testing {
class ChildProcess;
}

namespace audio_latency {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockBytes = 1920;  // 10 ms of s16le stereo at 48 kHz

// A tool with one end of a pipe as its stdout (we read) or stdin (we
// write). The destructor closes our end, ends the tool and reaps it.
class PipedTool {
 public:
  enum Direction { kReadItsOutput, kWriteItsInput };
  PipedTool(const std::vector<std::string>& argv, Direction direction);
  ~PipedTool();
  PipedTool(const PipedTool&) = delete;
  PipedTool& operator=(const PipedTool&) = delete;

  bool running() const { return m_pid > 0; }
  int fd() const { return m_fd; }
  // Asks the tool to end; the destructor reaps it.
  void Terminate();
  // Waits for the tool to end by itself; its exit status, -1 if unknown.
  int Wait();

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
};

// Runs a tool to its end; true when it exited with 0. out gets its stdout.
bool RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// The tests' private PulseAudio server with 48 kHz null sinks ("NAME" or
// "NAME=DESCRIPTION") and pipe sources. While it lives, the clients of this
// process and the tools it runs use it.
class PrivateSoundServer {
 public:
  struct Options {
    std::vector<std::string> sinks;
    std::string defaultSink;
    std::vector<std::string> pipeSources;
  };
  static std::unique_ptr<PrivateSoundServer> Start(const Options& options, std::string* error);
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // The FIFO of a pipe source, empty for an unknown one.
  std::string Fifo(const std::string& source) const;
  // pactl with these arguments; its output in out.
  bool Pactl(const std::vector<std::string>& args, std::string* out = nullptr) const;

 private:
  PrivateSoundServer() = default;
  std::unique_ptr<vx_testing::ChildProcess> m_launcher;
  std::map<std::string, std::string> m_fifos;
};

// Watches one path's PCM (s16le, interleaved) for the first sample louder
// than the threshold after it was armed. Fed and read from any threads.
class OnsetDetector {
 public:
  static constexpr int kThreshold = 2000;

  explicit OnsetDetector(std::string name) : m_name(std::move(name)) {}
  const std::string& name() const { return m_name; }

  void Feed(const uint8_t* pcm, size_t bytes, Clock::time_point arrival = Clock::now());
  // The click was written at sent; an earlier onset is forgotten.
  void Arm(Clock::time_point sent);
  // Milliseconds from the armed click to its onset, once seen.
  bool Latency(double* ms);
  bool HasData() const { return m_bytes.load() > 0; }

 private:
  const std::string m_name;
  std::atomic<uint64_t> m_bytes{0};
  std::mutex m_lock;
  bool m_armed = false;
  bool m_heard = false;
  Clock::time_point m_sent;
  Clock::time_point m_heardAt;
  bool m_oddByte = false;  // a sample split between two feeds
  uint8_t m_carry = 0;
};

// parec on one source at the given latency, its output fed to a detector.
class ParecRecorder {
 public:
  ParecRecorder(const std::string& source, int latencyMs, OnsetDetector* detector);
  ~ParecRecorder();
  ParecRecorder(const ParecRecorder&) = delete;
  ParecRecorder& operator=(const ParecRecorder&) = delete;

 private:
  void Read();
  PipedTool m_tool;
  OnsetDetector* m_detector;
  std::thread m_reader;
};

// Writes 10-ms blocks to a pipe at their real-time pace.
class PacedWriter {
 public:
  explicit PacedWriter(int fd);
  bool Silence();
  // The click block; the detectors are armed at the moment it is written.
  bool Click(const std::vector<OnsetDetector*>& detectors);

 private:
  // Whether a whole block still waits in the pipe.
  bool Backlogged() const;
  bool WriteAtItsTime(const std::vector<uint8_t>& block, const std::vector<OnsetDetector*>& detectors);
  int m_fd;
  Clock::time_point m_next;
  std::vector<uint8_t> m_silence;
  std::vector<uint8_t> m_click;
};

// One click after another, measured on every detector.
class ClickProbe {
 public:
  ClickProbe(PacedWriter* writer, std::vector<OnsetDetector*> detectors)
      : m_writer(writer), m_detectors(std::move(detectors)), m_samples(m_detectors.size()) {}
  // Silence until every path delivers and 2 s more, one click that is not
  // counted, then one measured click per iteration (the first detector's
  // latency is the iteration's time); p50 and p99 in ms of every path as
  // the counters "<path>_p50_ms" and "<path>_p99_ms".
  void Run(benchmark::State& state);

 private:
  bool WarmUp(std::string* error);
  // A gap of silence, one click, silence until every path heard it.
  bool Measure(double* firstSeconds, std::string* error);
  void Report(benchmark::State& state) const;
  bool ClickAndWait(std::vector<double>* latencies, std::string* error);
  PacedWriter* m_writer;
  std::vector<OnsetDetector*> m_detectors;
  std::vector<std::vector<double>> m_samples;
};

}  // namespace audio_latency

#endif  // BENCH_ZORVIK_CAPTURE_AUDIO_LATENCY_RIG_H_
