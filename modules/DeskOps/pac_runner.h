// Running the proxy auto-configuration evaluator program: one kept running
// with the caller's script loaded, so a repeated lookup compiles nothing.
#ifndef MODULES_DESKOPS_PAC_RUNNER_H_
#define MODULES_DESKOPS_PAC_RUNNER_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace deskops {

// The longest request line (URL, tab, host, newline) the evaluator takes.
constexpr size_t kMaxPacRequest = 1u << 20;
// The longest answer it sends; a longer one is cut to its first entry.
constexpr size_t kMaxPacAnswer = kMaxPacRequest;

struct PacLimits {
  std::chrono::milliseconds budget{2000};  // wall-clock time of one evaluation
  std::chrono::milliseconds compile{20000};  // reading and compiling the script, once per evaluator
  size_t memory_bytes = 64u << 20;         // the script engine's heap
  std::chrono::seconds idle{60};           // an unused evaluator ends then
};

struct PacOutcome {
  bool ok = false;
  std::string answer;  // FindProxyForURL's text when ok
  std::string error;   // why there is none otherwise
};

// One evaluator program (no shell) serving lookups for one script at a
// time. It is started at the first lookup and started anew when the script
// changes, after it stayed idle past the limit, or when a lookup ran past
// its budget (it is killed then). Every lookup still runs the whole script
// in a fresh global environment. A thread of ours starts the evaluator and
// reaps it the moment it ends, so the caller's thread may end meanwhile; the
// evaluator ends itself when this process or its channel goes.
class PacEvaluator {
 public:
  explicit PacEvaluator(std::string program, const PacLimits& limits = PacLimits());
  ~PacEvaluator();
  PacEvaluator(const PacEvaluator&) = delete;
  PacEvaluator& operator=(const PacEvaluator&) = delete;

  PacOutcome Lookup(const std::string& script, const std::string& url, const std::string& host);

 private:
  enum class Reply { kDone, kLate, kGone, kMalformed };

  bool Start(const std::string& script, std::string* error);
  void Stop();
  bool Exited();
  // Reads one "STATUS LENGTH\n" reply and its text into |text| within |limit|.
  Reply Read(std::chrono::milliseconds limit, std::string* text, size_t* header, size_t* length);
  // Sends the request and reads its answer; false when the evaluator was
  // gone before it took the request.
  bool Ask(const std::string& request, PacOutcome* outcome);
  // Reaps an evaluator that closed its end; |text| is what it said.
  PacOutcome Ended(const std::string& text);
  void Reap(pid_t pid);

  const std::string program_;
  const PacLimits limits_;
  std::mutex lock_;
  pid_t pid_ = -1;
  int pidfd_ = -1;  // signals reach this process even after its pid is reused
  int channel_ = -1;
  std::string script_;
  std::chrono::steady_clock::time_point last_use_;
  // The reaper's findings, under their own lock: it never takes lock_.
  std::thread reaper_;
  std::mutex exit_lock_;
  std::condition_variable exit_changed_;
  bool exited_ = false;
  int status_ = 0;
};

// The evaluator installed beside the module's own file.
std::string PacEvaluatorBesideModule();

}  // namespace deskops

#endif  // MODULES_DESKOPS_PAC_RUNNER_H_
