// A loopback meeting from one command: a forwarding relay on this machine,
// one engine conductor per participant, live statistics and the files each
// participant received.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "examples/loopback_meeting/engine_library.h"
#include "examples/loopback_meeting/engine_stats.h"
#include "examples/loopback_meeting/options.h"
#include "examples/loopback_meeting/output_errors.h"
#include "examples/loopback_meeting/participant.h"
#include "examples/loopback_meeting/process_usage.h"
#include "examples/loopback_meeting/reference.h"
#include "examples/loopback_meeting/relay_process.h"
#include "examples/loopback_meeting/speaker_mp4.h"
#include "examples/loopback_meeting/stats_table.h"
#include "examples/loopback_meeting/thread_usage.h"

namespace loopback_meeting {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMeetingFailed = 3;
constexpr int kExitOutputsIncomplete = 4;
constexpr int kExitInterrupted = 130;
// Room kept for the manifest from the start, so that a full disk still
// lets it say which outputs are incomplete.
constexpr size_t kManifestRoom = 64 * 1024;
constexpr int kStepTimeoutMs = 20000;
constexpr int kTickMs = 100;
constexpr int kThreadQuietMs = 300;
constexpr int kThreadQuietBoundMs = 3000;

std::atomic<bool> g_stop{false};

// Only raises the flag. Setup looks at it before connecting each participant and Live at every
// tick, so the meeting still winds down through Teardown and Report.
void OnSignal(int) { g_stop = true; }

// Participant 1 sings 440 Hz, participant 2 660 Hz, participant 3 880 Hz, so a tone in a received
// file tells who sent it.
double ToneOf(int number) { return 220.0 * (number + 1); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Owns one meeting from loading the engine to the final report. Run drives the phases in order,
// and they pass results on through the members: Setup fills participants_ and user_ids_, Live adds
// the measurements and relay maps, Teardown the MP4 path or its error. Output failures from every
// phase gather in errors_.
class Meeting {
 public:
  Meeting(const Options& options, FILE* err) : options_(options), err_(err) {}

  int Run();

 private:
  // Returns false so that a failing step can report and return in one statement. It writes to err_
  // because main has pointed the standard error descriptor at the engine's console file.
  bool Fail(const std::string& message) {
    std::fprintf(err_, "loopback_meeting: %s\n", message.c_str());
    return false;
  }
  bool Setup();
  bool ReserveManifest();
  void Live();
  // Names the first failed output once; true when there is one.
  bool OutputFailed();
  // Runs one setup step; threads that appear meanwhile are the participant's.
  template <typename Step>
  bool Attributed(int participant, Step step);
  void PrintEngineCpu();
  void Teardown();
  void CloseFiles();
  void Report();
  bool WriteManifest(const std::string& text);
  uint32_t SlotUser(size_t index, uint32_t slot);
  std::string Path(const char* name) const { return options_.out + "/" + name; }

  const Options options_;
  FILE* err_;
  // The statistics sink and the participants hold pointers to these two. Members are destroyed in
  // reverse order, so both must stay declared ahead of stats_ and participants_.
  OutputErrors errors_;
  ThreadOwners owners_;
  std::map<pid_t, ThreadCpu> threads_at_start_;
  std::map<pid_t, ThreadCpu> threads_at_end_;
  bool error_named_ = false;
  bool meeting_failed_ = false;
  // Set when Live ends because a file could not be written; Report uses it to word how the meeting
  // ended.
  bool output_stop_ = false;
  EngineLibrary engine_;
  FILE* engine_log_ = nullptr;
  // Stays -1 until ReserveManifest opens the file; Run takes that as nothing to remove or close.
  int manifest_fd_ = -1;
  std::unique_ptr<EngineStats> stats_;
  RelayProcess relay_;
  std::vector<std::unique_ptr<Participant>> participants_;
  // Entry i belongs to participants_[i], as in meeting_maps_; Live and Report index them side by
  // side.
  std::vector<uint32_t> user_ids_;
  std::vector<std::vector<uint32_t>> meeting_maps_;
  double cpu_start_ = 0;
  std::chrono::steady_clock::time_point live_start_;
  double live_seconds_ = 0;
  double live_cpu_ = 0;
  int64_t live_rss_kib_ = 0;
  int64_t peak_rss_kib_ = 0;
  bool recording_ = false;
  std::string mp4_;
  // Why there is no speaker.mp4: either the engine refused to record or the conversion failed.
  // Report prints it when mp4_ is empty.
  std::string mp4_error_;
};

// Teardown and CloseFiles run even after a failed Setup, because some participants or the relay
// may already be up. CloseFiles comes before Report so that errors found while flushing still
// reach the manifest.
int Meeting::Run() {
  const bool ready = Setup();
  if (ready) Live();
  Teardown();
  CloseFiles();
  if (ready) {
    Report();
  } else if (manifest_fd_ >= 0) {
    // A meeting that never began leaves no manifest.
    unlink(Path("manifest.json").c_str());
  }
  if (manifest_fd_ >= 0) close(manifest_fd_);
  if (!ready) return kExitFailure;
  // Asked again after Report, since writing the manifest can itself add a failure. An incomplete
  // output outranks a failed meeting, and both outrank an interruption, in the exit code.
  if (OutputFailed()) return kExitOutputsIncomplete;
  if (meeting_failed_) return kExitMeetingFailed;
  return g_stop ? kExitInterrupted : 0;
}

bool Meeting::ReserveManifest() {
  const std::string path = Path("manifest.json");
  manifest_fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (manifest_fd_ < 0) return Fail("cannot create " + path + ": " + ErrnoText(errno));
  // Blanks after a JSON value leave it valid, so the room reads as a
  // meeting still running until the real manifest is written over it.
  std::string room = "{\"running\": true}\n";
  // Pads the short JSON value with blanks to the full 65536 bytes.
  room.resize(kManifestRoom, ' ');
  errno = 0;
  // A short write need not set errno. It was cleared just before, so a value still at zero is
  // reported as a full disk.
  if (write(manifest_fd_, room.data(), room.size()) != static_cast<ssize_t>(room.size()))
    return Fail("cannot write " + path + ": " + ErrnoText(errno != 0 ? errno : ENOSPC));
  return true;
}

// Brings everything up in dependency order: engine, manifest room, log sink, relay, conductors,
// then devices and connections one participant at a time. It returns at the first failure and
// leaves the cleaning up to Run.
bool Meeting::Setup() {
  std::string error;
  if (!engine_.Load(options_.library, &error)) return Fail(error);
  if (!ReserveManifest()) return false;
  engine_log_ = std::fopen(Path("engine.log").c_str(), "w");
  if (engine_log_ == nullptr) return Fail("cannot create " + Path("engine.log") + ": " + ErrnoText(errno));
  stats_ = std::make_unique<EngineStats>(engine_log_, Path("engine.log"), &errors_, &owners_);
  // Installed before any conductor exists, so that the lines logged while conductors are made
  // reach the file too.
  engine_.SetLogSink(stats_.get());

  std::vector<std::string> impairments;
  // An impairment left at zero adds no argument, so a plain meeting starts the relay without any
  // of these flags.
  if (options_.loss_percent > 0) impairments.insert(impairments.end(), {"--up-loss", std::to_string(options_.loss_percent)});
  if (options_.delay_ms > 0) impairments.insert(impairments.end(), {"--up-delay-ms", std::to_string(options_.delay_ms)});
  if (options_.bandwidth_kbps > 0)
    impairments.insert(impairments.end(), {"--up-kbps", std::to_string(options_.bandwidth_kbps)});
  if (!relay_.Start(options_.python, options_.relay_peer, impairments, Path("relay_peer.log"), &errors_,
                    kStepTimeoutMs, &error))
    return Fail(error);
  std::printf("relay peer listening on 127.0.0.1:%u\n", relay_.port());

  // Every conductor is made before any device starts, so the threads that
  // appear during one initialisation are that conductor's own.
  for (int n = 1; n <= options_.participants; ++n) {
    // Stored before it is initialised, so that Teardown also calls Finish on a participant whose
    // Initialize failed.
    participants_.push_back(std::make_unique<Participant>(n, options_.out, ToneOf(n), options_.width,
                                                          options_.height, &engine_, &errors_, &owners_));
    if (!Attributed(n, [&] { return participants_.back()->Initialize(&error); }))
      return Fail("participant " + std::to_string(n) + ": " + error);
  }
  // Each participant asks for everyone but itself: with 3 in the meeting, both download counts are
  // 2. Alone, it skips the request.
  const uint32_t others = static_cast<uint32_t>(options_.participants - 1);
  for (auto& p : participants_) {
    uint32_t user_id = 0;
    if (g_stop) return Fail("interrupted while connecting");
    // Kept apart from the step's result because SetDownloadCounts gives no error text; without it
    // the message below would end in an empty reason.
    bool counted = true;
    const bool connected = Attributed(p->number(), [&] {
      // The order matters to the result: a refusal at one stage skips the later ones, so a
      // participant connects only once its devices are enabled.
      counted = others == 0 || p->SetDownloadCounts(others, others);
      return counted && p->EnableDevices(kStepTimeoutMs, &error) &&
             p->Connect(relay_.port(), RelayProcess::kUser, relay_.password(), kStepTimeoutMs, &error);
    });
    if (!counted) return Fail("participant " + std::to_string(p->number()) + ": the engine refused the download counts");
    if (!connected) return Fail("participant " + std::to_string(p->number()) + ": " + error);
    if (!relay_.WaitForUserId(p->local_user(), kStepTimeoutMs, &user_id))
      return Fail("participant " + std::to_string(p->number()) + " never joined the meeting at the relay");
    // The relay assigns the id, so it is known only now, after the join.
    p->SetUserId(user_id);
    user_ids_.push_back(user_id);
    std::printf("participant %d joined as user %u (tone %.0f Hz, camera %dx%d)\n", p->number(), user_id,
                p->tone_hz(), options_.width, options_.height);
  }
  // Only participant 1 is recorded. A refusal does not fail Setup: the meeting goes on without
  // speaker.mp4 and the reason is kept for the report.
  recording_ = participants_.front()->EnableSpeakerRecording(true);
  if (!recording_) {
    mp4_error_ = "the engine refused to record the speaker (EnableFileRecording)";
    std::printf("speaker recording: %s\n", mp4_error_.c_str());
  }
  return true;
}

// Compares the process's thread ids before and after the step and gives the new ones to the
// participant. If threads 10 and 11 exist before and 10, 11, 12 and 13 after, then 12 and 13 are
// attached. This holds only while one step runs at a time, so Setup must not run them in parallel.
template <typename Step>
bool Meeting::Attributed(int participant, Step step) {
  const std::set<pid_t> before = ProcessThreads();
  const bool done = step();
  // Some threads are started by tasks the step posted; the window closes
  // once no thread has come for a while (or after a bound), so that they
  // are not taken for the next participant's.
  std::set<pid_t> now = ProcessThreads();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadQuietBoundMs);
  // Each round waits 300 ms and ends the loop if the set of ids has not changed, so every step
  // costs at least that long. A set that keeps changing is cut off after about 3 s.
  while (std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kThreadQuietMs));
    std::set<pid_t> later = ProcessThreads();
    if (later == now) break;
    now = std::move(later);
  }
  std::set<pid_t> added;
  for (pid_t tid : now) {
    if (!before.count(tid)) added.insert(tid);
  }
  // Done even when the step failed, so the lines its threads still log are counted for the right
  // participant.
  owners_.Attach(added, participant);
  return done;
}

// Runs the meeting second by second, then takes the closing measurements while every participant
// is still connected. The readings at the top are the baselines that the ones at the bottom are
// compared with.
void Meeting::Live() {
  threads_at_start_ = ReadThreads();
  cpu_start_ = ProcessCpuSeconds();
  live_start_ = std::chrono::steady_clock::now();
  PrintHeader(stdout);
  int second = 0;
  // Deadlines advance from the start time and not from the end of the last round, so slow rounds
  // do not add up: if printing takes 0.3 s, the next wait is only 0.7 s.
  auto next = live_start_;
  bool stop = false;
  while (!g_stop && !stop && second < options_.seconds) {
    next += std::chrono::seconds(1);
    while (!g_stop && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    // A second cut short by a signal is not counted and prints no row.
    if (g_stop) break;
    ++second;
    // Seconds count from 1, so a value of 0 never matches and the impairments then stay for the
    // whole meeting. A failed command is only printed; the meeting continues.
    if (second == options_.impaired_seconds) {
      const bool lifted = relay_.Command("impair up 0 0 0", kStepTimeoutMs);
      std::printf("impairments %s\n", lifted ? "lifted" : "could not be lifted");
    }
    for (size_t i = 0; i < participants_.size(); ++i) PrintRow(stdout, second, MakeRow(*participants_[i], user_ids_[i], *stats_));
    // All participants are checked even after one has failed, so each failure of this second is
    // named before the loop ends.
    for (auto& p : participants_) {
      const std::string failure = p->failure();
      if (!failure.empty()) {
        Fail("participant " + std::to_string(p->number()) + ": " + failure);
        meeting_failed_ = stop = true;
      }
    }
    if (!relay_.running()) {
      Fail("the relay peer ended during the meeting (see " + Path("relay_peer.log") + ")");
      meeting_failed_ = stop = true;
    }
    // Nothing more can be kept once a file cannot be written.
    if (OutputFailed()) output_stop_ = stop = true;
  }
  // Measured and not taken from options_.seconds, because the loop may end early; the CPU
  // percentages divide by it.
  live_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - live_start_).count();
  // Asked now because Teardown makes the participants leave, and the slots could then no longer be
  // traced to users.
  for (uint32_t user_id : user_ids_) meeting_maps_.push_back(relay_.UserMap(user_id));
  live_cpu_ = ProcessCpuSeconds() - cpu_start_;
  threads_at_end_ = ReadThreads();
  // Read before Teardown, so it shows the memory of a running meeting.
  live_rss_kib_ = ResidentKiB();
  if (g_stop || stop) std::printf("stopping early\n");
}

// Live calls this every second and Run once more at the end. error_named_ keeps the message to one
// line however often it is asked; the full list goes into the manifest.
bool Meeting::OutputFailed() {
  const auto failures = errors_.all();
  if (failures.empty()) return false;
  if (!error_named_) {
    error_named_ = true;
    Fail("cannot write " + failures.front().first + ": " + failures.front().second);
  }
  return true;
}

// The order matters: recording is switched off while its participant still runs, all participants
// finish while the relay is still there to talk to, and the MP4 is made only after the recording
// has ended.
void Meeting::Teardown() {
  if (recording_) participants_.front()->EnableSpeakerRecording(false);
  for (auto& p : participants_) p->Finish();
  relay_.Stop();
  // live_seconds_ is still 0 when Setup failed, so no conversion is tried for a meeting that never
  // ran.
  if (recording_ && live_seconds_ > 0) {
    const std::string path = Path("speaker.mp4");
    // Converting may take six step timeouts, 120 s. A failure goes under the MP4's path, which
    // makes Run return the code for incomplete outputs.
    if (MakeSpeakerMp4(participants_.front()->recording_folder(), path, kStepTimeoutMs * 6, &mp4_error_)) {
      mp4_ = path;
    } else {
      errors_.Report(path, mp4_error_);
    }
  }
  engine_.SetLogSink(nullptr);
}

void Meeting::CloseFiles() {
  if (engine_log_ != nullptr) {
    errno = 0;
    // Buffered lines may meet a full disk only here, so the flush result counts as much as the
    // close.
    const bool flushed = std::fflush(engine_log_) == 0;
    // fclose stands first in the condition so that the file is closed even when the flush failed.
    if (!(std::fclose(engine_log_) == 0 && flushed))
      errors_.Report(Path("engine.log"), ErrnoText(errno != 0 ? errno : EIO));
    engine_log_ = nullptr;
  }
  // The engine's console lines went to standard error, which is this file.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) errors_.Report(Path("engine_console.log"), "a write failed");
}

uint32_t Meeting::SlotUser(size_t index, uint32_t slot) {
  // A remote audio slot is a place in the relay's audio user map as it
  // stood during the meeting, before the participants left.
  if (index >= meeting_maps_.size()) return 0;
  const std::vector<uint32_t>& map = meeting_maps_[index];
  // 0 stands for an unknown user, both here and when no map was taken. With the map {1002, 1003},
  // slot 1 is user 1003 and slot 2 gives 0.
  return slot < map.size() ? map[slot] : 0;
}

// Builds the manifest and prints the same facts for the reader in one pass. It runs only after a
// successful Setup, so every participant has its entry in user_ids_.
void Meeting::Report() {
  // The transcoding ran after the meeting and may have set the peak.
  peak_rss_kib_ = PeakResidentKiB();
  // The same stored reason feeds both forms: state makes the note for the terminal, complete the
  // JSON fields. An empty reason means that no failure was reported for that path.
  auto state = [&](const std::string& path) {
    const std::string reason = errors_.ReasonFor(path);
    return reason.empty() ? std::string() : " (incomplete: " + reason + ")";
  };
  auto complete = [&](const std::string& path) {
    const std::string reason = errors_.ReasonFor(path);
    return reason.empty() ? std::string(", \"complete\": true")
                          : ", \"complete\": false, \"error\": " + JsonString(reason);
  };
  // The first cause that applies wins. A failed meeting is named ahead of a failed write here,
  // while the exit code ranks them the other way round.
  const char* ended = meeting_failed_ ? "failed" : output_stop_ ? "write failed" : g_stop ? "interrupted" : "completed";
  std::string manifest = "{\n  \"seconds\": " + std::to_string(live_seconds_) + ",\n  \"camera_width\": " +
                         std::to_string(options_.width) + ",\n  \"camera_height\": " + std::to_string(options_.height) +
                         ",\n  \"ended\": " + JsonString(ended) + ",\n  \"participants\": [";
  std::printf("\noutputs in %s:\n", options_.out.c_str());
  for (size_t i = 0; i < participants_.size(); ++i) {
    Participant& p = *participants_[i];
    manifest += std::string(i ? "," : "") + "\n    {\"number\": " + std::to_string(p.number()) +
                ", \"user_id\": " + std::to_string(user_ids_[i]) + ", \"tone_hz\": " + std::to_string(p.tone_hz()) +
                ",\n     \"video\": [";
    // Tracks whether a comma is due; it is reset for each list.
    bool first = true;
    for (const ReceivedVideo::File& file : p.received_video().files()) {
      std::printf("  %s  video from user %u, %dx%d, %d frames%s\n", file.path.c_str(), file.user_id, file.width,
                  file.height, file.frames, state(file.path).c_str());
      manifest += std::string(first ? "" : ", ") + "{\"path\": " + JsonString(file.path) + ", \"from\": " +
                  std::to_string(file.user_id) + ", \"width\": " + std::to_string(file.width) +
                  ", \"height\": " + std::to_string(file.height) + ", \"frames\": " + std::to_string(file.frames) +
                  complete(file.path) + "}";
      first = false;
    }
    manifest += "],\n     \"audio\": [";
    first = true;
    for (const auto& file : p.received_audio().files()) {
      const uint32_t from = SlotUser(i, file.first);
      std::printf("  %s  audio from user %u%s\n", file.second.c_str(), from, state(file.second).c_str());
      manifest += std::string(first ? "" : ", ") + "{\"path\": " + JsonString(file.second) +
                  ", \"slot\": " + std::to_string(file.first) + ", \"from\": " + std::to_string(from) +
                  complete(file.second) + "}";
      first = false;
    }
    manifest += "]}";
  }
  if (!mp4_.empty()) {
    std::printf("  %s  speaker recording of participant 1\n", mp4_.c_str());
  } else {
    std::printf("  speaker.mp4 not made: %s\n", mp4_error_.c_str());
  }
  std::printf("  %s, %s, %s%s\n", Path("engine.log").c_str(), Path("relay_peer.log").c_str(),
              Path("manifest.json").c_str(), errors_.empty() ? "" : " (some outputs are incomplete)");
  manifest += "\n  ],\n  \"speaker_mp4\": " + (mp4_.empty() ? std::string("null") : JsonString(mp4_)) +
              ",\n  \"incomplete\": [";
  bool first = true;
  // The list is taken before the manifest is written, so a failure of the manifest itself appears
  // only on the terminal and in the exit code.
  for (const auto& failure : errors_.all()) {
    manifest += std::string(first ? "" : ",") + "\n    {\"path\": " + JsonString(failure.first) +
                ", \"error\": " + JsonString(failure.second) + "}";
    first = false;
  }
  manifest += std::string(first ? "" : "\n  ") + "]\n}\n";
  // WriteManifest clears errno first, so zero here means a write that made no progress without
  // giving a reason; it is reported as an I/O error.
  if (!WriteManifest(manifest)) errors_.Report(Path("manifest.json"), ErrnoText(errno != 0 ? errno : EIO));
  const int n = static_cast<int>(participants_.size());
  // An average per participant over the whole process: 30 CPU seconds in a 60 s meeting of 2 are
  // 100 * 30 / 60 / 2 = 25 % each. Memory is likewise divided by n, after KiB are turned into MiB.
  const double cpu_percent = live_seconds_ > 0 ? 100.0 * live_cpu_ / live_seconds_ / n : 0;
  std::printf("benchmark: %d participants at %dx%d for %.1f s: CPU %.1f %% of one core and %.1f MiB resident per "
              "participant (process at the end of the meeting: %.1f MiB, peak %.1f MiB)\n",
              n, options_.width, options_.height, live_seconds_, cpu_percent, live_rss_kib_ / 1024.0 / n,
              live_rss_kib_ / 1024.0, peak_rss_kib_ / 1024.0);
  PrintEngineCpu();
}

// Splits the CPU time between the two thread snapshots by owner, which rests on what Attributed
// recorded during Setup. Unlike the benchmark line, these shares are not divided by the number of
// participants.
void Meeting::PrintEngineCpu() {
  if (live_seconds_ <= 0) return;
  const CpuSplit split = SplitCpu(threads_at_start_, threads_at_end_, &owners_, getpid());
  // CPU seconds as a share of the live time: 3 s in a 60 s meeting are 5 %.
  auto percent = [&](double seconds) { return 100.0 * seconds / live_seconds_; };
  std::printf("engine CPU by thread (/proc, %% of one core): ");
  for (const auto& entry : split.participants) {
    const ParticipantCpu& cpu = entry.second;
    std::printf("p%d engine %.1f %% (%d threads), encoder thread %.1f %%, decoder threads %.1f %%; ", entry.first,
                percent(cpu.engine), cpu.engine_threads, percent(cpu.encoder), percent(cpu.decoder));
  }
  std::printf("engine threads of no participant %.1f %%; devices %.1f %%\n", percent(split.engine_of_nobody),
              percent(split.devices));
}

bool Meeting::WriteManifest(const std::string& text) {
  // Written over the room kept at the start, which needs no new space
  // while it fits.
  errno = 0;
  // pwrite may take only part of the text, so the loop goes on from the byte it reached. The
  // explicit offset makes the first write land at the start, although the descriptor stands at the
  // end of the reserved room.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = pwrite(manifest_fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // Cuts off the blanks left behind a manifest shorter than the room. fsync then brings out write
  // errors that the system would otherwise hold back until after the result was reported.
  return ftruncate(manifest_fd_, static_cast<off_t>(text.size())) == 0 && fsync(manifest_fd_) == 0;
}

// The defaults sit at fixed places relative to this program in the build
// tree, so its compile command names no folder of the checkout.
std::string BesideProgram(const char* relative) {
  // readlink adds no terminating zero, so the string is built from the returned length. For
  // /build/bin/demo and "../lib/x.so" the result is /build/lib/x.so; if the link cannot be read,
  // the relative path is used from the working directory.
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  const std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  return std::filesystem::path(program.substr(0, program.rfind('/') + 1) + relative).lexically_normal().string();
}

// A separate mode that starts no meeting. args[0] is the word "reference" itself, hence five
// entries for four operands, and a size such as 640x360 must give two positive numbers.
int RunReference(const std::vector<std::string>& args, FILE* err) {
  int width = 0, height = 0;
  if (args.size() != 5 || std::sscanf(args[2].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
    std::fprintf(err, "loopback_meeting: usage: reference RECEIVED.y4m CAMERA_WxH OUT_RECEIVED.y4m OUT_SENT.y4m\n");
    return kExitUsage;
  }
  ReferenceResult result;
  std::string error;
  if (!MakeReference(args[1], width, height, args[3], args[4], &result, &error)) {
    std::fprintf(err, "loopback_meeting: %s\n", error.c_str());
    return kExitFailure;
  }
  std::printf("frames %d paired %d\n", result.frames, result.paired);
  return 0;
}

}  // namespace
}  // namespace loopback_meeting

int main(int argc, char** argv) {
  using namespace loopback_meeting;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "reference") return RunReference(args, stderr);
  Options options;
  // Set before parsing so that the command line can override them.
  options.library = BesideProgram(VX_DEFAULT_ENGINE_LIBRARY);
  options.relay_peer = BesideProgram(VX_DEFAULT_RELAY_PEER);
  // A copy from before parsing, so that --help shows the real defaults even when other options
  // were given with it.
  const Options defaults = options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "loopback_meeting: %s (see --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(Usage("loopback_meeting", defaults).c_str(), stdout);
    return 0;
  }
  // A folder that already exists is accepted, and its files are overwritten. Missing parent
  // folders are not created.
  if (mkdir(options.out.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "loopback_meeting: cannot create %s\n", options.out.c_str());
    return kExitFailure;
  }
  // The engine's console lines go to a file; the program's own messages
  // keep the terminal.
  FILE* err = fdopen(dup(STDERR_FILENO), "w");
  // The terminal has to be duplicated into err before dup2 replaces descriptor 2; afterwards it
  // could no longer be reached through standard error.
  const int console = open((options.out + "/engine_console.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err == nullptr || console < 0) {
    std::fprintf(stderr, "loopback_meeting: cannot write in %s: %s\n", options.out.c_str(), ErrnoText(errno).c_str());
    return kExitFailure;
  }
  // Line buffering shows each message as soon as its line ends, also when the output goes to a
  // pipe or file; the same is set for stdout below.
  setvbuf(err, nullptr, _IOLBF, 0);
  dup2(console, STDERR_FILENO);
  close(console);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction action {};
  // Installed before the meeting starts, so an interruption during Setup is noticed as well.
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // The temporary Meeting is destroyed at the end of this statement, so nothing in it can still
  // use err when it is closed.
  const int code = Meeting(options, err).Run();
  std::fclose(err);
  return code;
}
