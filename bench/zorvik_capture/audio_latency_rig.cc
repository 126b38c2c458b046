#include "bench/zorvik_capture/audio_latency_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testing/support/child_process.h"

extern char** environ;

namespace audio_latency {
namespace {

constexpr auto kBlockTime = std::chrono::milliseconds(10);
// A writer that fell this far behind its pace starts a new one rather than
// bursting the missed blocks.
constexpr auto kMaxLag = std::chrono::milliseconds(100);
constexpr int kServerLineTimeoutMs = 30000;
constexpr int kWarmUpBlocks = 500;
// Once sound flows, 2 s of it before the first click: a path that buffers
// more after an underrun settles in that time.
constexpr int kSettleBlocks = 200;
constexpr int kGapBlocks = 6;
constexpr int kClickTimeoutBlocks = 300;
constexpr int16_t kClickAmplitude = 16000;

// 10 ms of a 1 kHz square wave in both channels.
std::vector<uint8_t> ClickBlock() {
  std::vector<uint8_t> block(kBlockBytes);
  for (size_t frame = 0; frame < kBlockBytes / 4; ++frame) {
    const int16_t value = (frame / 24) % 2 ? -kClickAmplitude : kClickAmplitude;
    memcpy(&block[frame * 4], &value, 2);
    memcpy(&block[frame * 4 + 2], &value, 2);
  }
  return block;
}

bool IsLoud(uint8_t low, uint8_t high) {
  const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  return std::abs(static_cast<int>(value)) > OnsetDetector::kThreshold;
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::min(samples.size(), std::max<size_t>(rank, 1)) - 1];
}

}  // namespace

PipedTool::PipedTool(const std::vector<std::string>& argv, Direction direction) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const int theirs = direction == kReadItsOutput ? ends[1] : ends[0];
  const int ours = direction == kReadItsOutput ? ends[0] : ends[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, direction == kReadItsOutput ? 1 : 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    m_pid = pid;
    m_fd = ours;
  } else {
    close(ours);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
}

PipedTool::~PipedTool() {
  if (m_fd >= 0) close(m_fd);
  Terminate();
  if (m_pid > 0) waitpid(m_pid, nullptr, 0);
}

void PipedTool::Terminate() {
  if (m_pid > 0) kill(m_pid, SIGTERM);
}

int PipedTool::Wait() {
  if (m_pid <= 0) return -1;
  int status = 0;
  const pid_t reaped = waitpid(m_pid, &status, 0);
  m_pid = -1;
  return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunTool(const std::vector<std::string>& argv, std::string* out) {
  PipedTool tool(argv, PipedTool::kReadItsOutput);
  if (!tool.running()) return false;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(tool.fd(), buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  if (out) *out = text;
  return tool.Wait() == 0;
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::Start(const Options& options, std::string* error) {
  const std::string source = vx_testing::SourceDir();
  std::vector<std::string> argv = {vx_testing::PythonPath(), source + "/bench/zorvik_capture/private_pulse.py"};
  for (const std::string& sink : options.sinks) argv.insert(argv.end(), {"--sink", sink});
  if (!options.defaultSink.empty()) argv.insert(argv.end(), {"--default", options.defaultSink});
  for (const std::string& pipe : options.pipeSources) argv.insert(argv.end(), {"--pipe-source", pipe});
  std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer());
  server->m_launcher.reset(
      new vx_testing::ChildProcess(argv, {"PYTHONPATH=" + source + "/testing/pulseaudio"}));
  std::string line;
  while (server->m_launcher->ReadLine(&line, kServerLineTimeoutMs)) {
    if (line == "ready") return server;
    if (line.compare(0, 4, "env ") == 0) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos)
        setenv(line.substr(4, equals - 4).c_str(), line.substr(equals + 1).c_str(), 1);
    } else if (line.compare(0, 5, "fifo ") == 0) {
      const size_t space = line.find(' ', 5);
      if (space != std::string::npos) server->m_fifos[line.substr(5, space - 5)] = line.substr(space + 1);
    }
  }
  *error = "the private sound server did not start (pulseaudio and pulseaudio-utils, scripts/deps)";
  return nullptr;
}

PrivateSoundServer::~PrivateSoundServer() = default;

std::string PrivateSoundServer::Fifo(const std::string& source) const {
  const auto found = m_fifos.find(source);
  return found == m_fifos.end() ? std::string() : found->second;
}

bool PrivateSoundServer::Pactl(const std::vector<std::string>& args, std::string* out) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv, out);
}

void OnsetDetector::Feed(const uint8_t* pcm, size_t bytes, Clock::time_point arrival) {
  if (!pcm || bytes == 0) return;
  m_bytes += bytes;
  std::lock_guard<std::mutex> lock(m_lock);
  const size_t start = m_oddByte ? 1 : 0;
  if (m_armed && !m_heard) {
    bool loud = m_oddByte && IsLoud(m_carry, pcm[0]);
    for (size_t at = start; !loud && at + 1 < bytes; at += 2) loud = IsLoud(pcm[at], pcm[at + 1]);
    if (loud) {
      m_heard = true;
      m_heardAt = arrival;
    }
  }
  m_oddByte = (bytes - start) % 2 == 1;
  m_carry = pcm[bytes - 1];
}

void OnsetDetector::Arm(Clock::time_point sent) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_armed = true;
  m_heard = false;
  m_sent = sent;
}

bool OnsetDetector::Latency(double* ms) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_armed || !m_heard) return false;
  *ms = std::chrono::duration<double, std::milli>(m_heardAt - m_sent).count();
  return true;
}

ParecRecorder::ParecRecorder(const std::string& source, int latencyMs, OnsetDetector* detector)
    : m_tool({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
              "--latency-msec=" + std::to_string(latencyMs), "-d", source},
             PipedTool::kReadItsOutput),
      m_detector(detector) {
  if (m_tool.running()) m_reader = std::thread([this] { Read(); });
}

ParecRecorder::~ParecRecorder() {
  // parec's end closes the pipe, which ends the reader.
  m_tool.Terminate();
  if (m_reader.joinable()) m_reader.join();
}

void ParecRecorder::Read() {
  uint8_t buffer[4096];
  ssize_t n;
  while ((n = read(m_tool.fd(), buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) m_detector->Feed(buffer, static_cast<size_t>(n));
}

PacedWriter::PacedWriter(int fd) : m_fd(fd), m_silence(kBlockBytes, 0), m_click(ClickBlock()) {
  // A reader that went away is a failed write, not the end of the program.
  signal(SIGPIPE, SIG_IGN);
}

bool PacedWriter::Silence() { return WriteAtItsTime(m_silence, {}); }

bool PacedWriter::Backlogged() const {
  int queued = 0;
  return ioctl(m_fd, FIONREAD, &queued) == 0 && queued >= static_cast<int>(kBlockBytes);
}

bool PacedWriter::Click(const std::vector<OnsetDetector*>& detectors) { return WriteAtItsTime(m_click, detectors); }

bool PacedWriter::WriteAtItsTime(const std::vector<uint8_t>& block, const std::vector<OnsetDetector*>& detectors) {
  const Clock::time_point now = Clock::now();
  if (m_next == Clock::time_point() || now - m_next > kMaxLag) m_next = now;
  std::this_thread::sleep_until(m_next);
  m_next += kBlockTime;
  // A reader that takes a pipe's bytes only as its stream asks for them
  // (paplay) keeps whatever piled up before it started: silence is left out
  // while a block still waits, so a click never queues behind old ones.
  if (detectors.empty() && Backlogged()) return true;
  const Clock::time_point sent = Clock::now();
  for (OnsetDetector* detector : detectors) detector->Arm(sent);
  size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = write(m_fd, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ClickProbe::Run(benchmark::State& state) {
  std::string error;
  if (!WarmUp(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    if (!Measure(&seconds, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  Report(state);
}

bool ClickProbe::WarmUp(std::string* error) {
  for (int i = 0; i < kWarmUpBlocks; ++i) {
    if (std::all_of(m_detectors.begin(), m_detectors.end(), [](OnsetDetector* d) { return d->HasData(); })) {
      for (int settle = 0; settle < kSettleBlocks; ++settle)
        if (!m_writer->Silence()) {
          *error = "the pipe was closed";
          return false;
        }
      std::vector<double> ignored;
      return ClickAndWait(&ignored, error);
    }
    if (!m_writer->Silence()) break;
  }
  for (OnsetDetector* detector : m_detectors)
    if (!detector->HasData()) *error = "no sound reached " + detector->name();
  if (error->empty()) *error = "the pipe was closed";
  return false;
}

bool ClickProbe::Measure(double* firstSeconds, std::string* error) {
  std::vector<double> latencies;
  if (!ClickAndWait(&latencies, error)) return false;
  for (size_t i = 0; i < latencies.size(); ++i) m_samples[i].push_back(latencies[i]);
  *firstSeconds = latencies.empty() ? 0 : latencies[0] / 1000.0;
  return true;
}

bool ClickProbe::ClickAndWait(std::vector<double>* latencies, std::string* error) {
  for (int i = 0; i < kGapBlocks; ++i)
    if (!m_writer->Silence()) {
      *error = "the pipe was closed";
      return false;
    }
  if (!m_writer->Click(m_detectors)) {
    *error = "the pipe was closed";
    return false;
  }
  latencies->assign(m_detectors.size(), 0);
  for (int i = 0; i < kClickTimeoutBlocks; ++i) {
    size_t heard = 0;
    for (size_t d = 0; d < m_detectors.size(); ++d) heard += m_detectors[d]->Latency(&(*latencies)[d]) ? 1 : 0;
    if (heard == m_detectors.size()) return true;
    if (!m_writer->Silence()) break;
  }
  for (size_t d = 0; d < m_detectors.size(); ++d)
    if (!m_detectors[d]->Latency(&(*latencies)[d])) *error = "the click did not reach " + m_detectors[d]->name();
  return false;
}

void ClickProbe::Report(benchmark::State& state) const {
  for (size_t d = 0; d < m_detectors.size(); ++d) {
    state.counters[m_detectors[d]->name() + "_p50_ms"] = Percentile(m_samples[d], 0.50);
    state.counters[m_detectors[d]->name() + "_p99_ms"] = Percentile(m_samples[d], 0.99);
  }
}

}  // namespace audio_latency
