#include "modules/DeskOps/pac_runner.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace deskops {

namespace {

constexpr size_t kMaxOutput = 64 * 1024;
constexpr char kEvaluatorName[] = "vx_pac_eval";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The script as an unnamed file, so the evaluator reads it at its own pace
// and nothing here blocks on a full pipe. -1 with |error| set on failure.
int ScriptFile(const std::string& script, std::string* error) {
  Fd fd(memfd_create("pac-script", MFD_CLOEXEC));
  if (fd.get() < 0) {
    *error = Errno("memfd_create");
    return -1;
  }
  size_t done = 0;
  while (done < script.size()) {
    ssize_t n = write(fd.get(), script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = Errno("write");
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (lseek(fd.get(), 0, SEEK_SET) != 0) {
    *error = Errno("lseek");
    return -1;
  }
  return fd.Release();
}

}  // namespace

PacOutcome RunPacEvaluator(const std::string& program, const std::string& script, const std::string& url,
                           const std::string& host, const PacLimits& limits) {
  PacOutcome outcome;
  Fd input(ScriptFile(script, &outcome.error));
  if (input.get() < 0) return outcome;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    outcome.error = Errno("pipe2");
    return outcome;
  }
  Fd output(ends[0]);
  Fd child_output(ends[1]);

  auto cpu_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.budget).count() + 1;
  std::string memory = std::to_string(limits.memory_bytes);
  std::string cpu = std::to_string(cpu_seconds);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()),
                             const_cast<char*>(host.c_str()), memory.data(), cpu.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_output.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The interpreter ignores SIGPIPE and may block signals; the evaluator
  // starts with the defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXCPU);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawn_error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  child_output.Reset();
  input.Reset();
  if (spawn_error != 0) {
    outcome.error = "cannot start " + program + ": " + std::strerror(spawn_error);
    return outcome;
  }

  auto deadline = std::chrono::steady_clock::now() + limits.budget;
  std::string text;
  bool late = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd ready{output.get(), POLLIN, 0};
    int n = poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;  // the deadline check above ends the wait
    char chunk[4096];
    ssize_t got = read(output.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (text.size() < kMaxOutput) text.append(chunk, std::min(static_cast<size_t>(got), kMaxOutput - text.size()));
  }
  if (late) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (late) {
    outcome.error = "the script ran beyond its " + std::to_string(limits.budget.count()) + " ms";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.ok = true;
    outcome.answer = text;
  } else if (WIFEXITED(status)) {
    outcome.error = text.empty() ? "the evaluator failed" : text;
  } else {
    outcome.error = "the evaluator ended by signal " + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

std::string PacEvaluatorBesideModule() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&PacEvaluatorBesideModule), &info) || !info.dli_fname) return kEvaluatorName;
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kEvaluatorName;
}

}  // namespace deskops
