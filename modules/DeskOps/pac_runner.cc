#include "modules/DeskOps/pac_runner.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>
#include <vector>

extern char** environ;

namespace deskops {

namespace {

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

PacEvaluator::PacEvaluator(std::string program, const PacLimits& limits)
    : program_(std::move(program)), limits_(limits) {}

PacEvaluator::~PacEvaluator() {
  std::lock_guard<std::mutex> hold(lock_);
  Stop();
}

bool PacEvaluator::Start(const std::string& script, std::string* error) {
  Fd input(ScriptFile(script, error));
  if (input.get() < 0) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *error = Errno("socketpair");
    return false;
  }
  Fd ours(ends[0]);
  Fd theirs(ends[1]);
  auto seconds = [](std::chrono::milliseconds wall) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wall).count() + 1);
  };
  std::string memory = std::to_string(limits_.memory_bytes);
  std::string cpu = seconds(limits_.budget);
  std::string idle = std::to_string(limits_.idle.count());
  std::string compile_cpu = seconds(limits_.compile);
  char serve[] = "--serve";
  std::vector<char*> argv = {const_cast<char*>(program_.c_str()), serve, memory.data(), cpu.data(), idle.data(),
                             compile_cpu.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, input.get(), 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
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
  // Spawned and waited for by a thread of ours that lives exactly as long
  // as the evaluator: the evaluator's parent-death signal follows the
  // thread that spawned it, and a caller's thread may end at once.
  {
    std::lock_guard<std::mutex> hold(exit_lock_);
    exited_ = false;
    status_ = 0;
  }
  struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int error = 0;
  };
  std::promise<Spawned> spawned;
  std::future<Spawned> spawn_result = spawned.get_future();
  reaper_ = std::thread([&, this] {
    Spawned child;
    child.error = posix_spawn(&child.pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    // Taken before anyone reaps it: a pidfd of an ended child still names
    // it. (Through syscall: this C library's header declares it without C
    // linkage.)
    if (child.error == 0) child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
    const pid_t pid = child.error == 0 ? child.pid : -1;
    spawned.set_value(child);
    if (pid > 0) Reap(pid);
  });
  const Spawned child = spawn_result.get();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (child.error != 0) {
    reaper_.join();
    *error = "cannot start " + program_ + ": " + std::strerror(child.error);
    return false;
  }
  pid_ = child.pid;
  pidfd_ = child.pidfd;
  channel_ = ours.Release();
  // It says "0 0" once the script is compiled: that has a budget of its
  // own, apart from the lookups'.
  std::string text;
  size_t header = 0, length = 0;
  switch (Read(limits_.compile, &text, &header, &length)) {
    case Reply::kDone:
      break;
    case Reply::kLate:
      Stop();
      *error = "the script took longer than " + std::to_string(limits_.compile.count()) + " ms to compile";
      return false;
    case Reply::kGone:
    case Reply::kMalformed:
      *error = Ended(text).error;
      return false;
  }
  script_ = script;
  return true;
}

void PacEvaluator::Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> hold(exit_lock_);
    exited_ = true;
    status_ = status;
  }
  exit_changed_.notify_all();
}

void PacEvaluator::Stop() {
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
  script_.clear();
  if (pid_ <= 0) return;
  if (!Exited()) {
    if (pidfd_ >= 0) {
      syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    } else {
      kill(pid_, SIGKILL);  // an older kernel without pidfds
    }
  }
  reaper_.join();
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

bool PacEvaluator::Exited() {
  std::lock_guard<std::mutex> hold(exit_lock_);
  return exited_;
}

PacOutcome PacEvaluator::Ended(const std::string& text) {
  PacOutcome outcome;
  // Its end of the channel is closed: it is on its way out. One that is
  // not gone within a second is ended here.
  bool exited = false;
  int status = 0;
  if (pid_ > 0) {
    std::unique_lock<std::mutex> hold(exit_lock_);
    exited = exit_changed_.wait_for(hold, std::chrono::seconds(1), [this] { return exited_; });
    status = status_;
  }
  Stop();
  if (!text.empty()) {
    outcome.error = text;
  } else if (exited && WIFSIGNALED(status)) {
    outcome.error = "the evaluator ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    outcome.error = "the evaluator failed";
  }
  return outcome;
}

PacEvaluator::Reply PacEvaluator::Read(std::chrono::milliseconds limit, std::string* text, size_t* header,
                                       size_t* length) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  text->clear();
  *header = std::string::npos;
  *length = 0;
  for (;;) {
    if (*header == std::string::npos && (*header = text->find('\n')) != std::string::npos) {
      *length = text->size() > 2 ? std::strtoul(text->c_str() + 2, nullptr, 10) : 0;
      if (*header < 3 || ((*text)[0] != '0' && (*text)[0] != '1') || (*text)[1] != ' ' || *length > kMaxPacAnswer) {
        return Reply::kMalformed;
      }
    }
    if (*header != std::string::npos && text->size() >= *header + 1 + *length) return Reply::kDone;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Reply::kLate;
    pollfd ready{channel_, POLLIN, 0};
    int n = poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;  // the deadline check above ends the wait
    char chunk[65536];
    ssize_t got = read(channel_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Reply::kGone;
    text->append(chunk, static_cast<size_t>(got));
  }
}

bool PacEvaluator::Ask(const std::string& request, PacOutcome* outcome) {
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(channel_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  std::string text;
  size_t header = 0, length = 0;
  switch (Read(limits_.budget, &text, &header, &length)) {
    case Reply::kDone:
      break;
    case Reply::kLate:
      Stop();
      outcome->ok = false;
      outcome->error = "the script ran beyond its " + std::to_string(limits_.budget.count()) + " ms";
      return true;
    case Reply::kGone:
      // Gone before it said anything: it never took the request.
      if (text.empty()) return false;
      *outcome = Ended(text);
      return true;
    case Reply::kMalformed:
      *outcome = Ended(text);
      return true;
  }
  outcome->ok = text[0] == '0';
  (outcome->ok ? outcome->answer : outcome->error) = text.substr(header + 1, length);
  return true;
}

PacOutcome PacEvaluator::Lookup(const std::string& script, const std::string& url, const std::string& host) {
  std::lock_guard<std::mutex> hold(lock_);
  PacOutcome outcome;
  if (url.find_first_of("\t\n") != std::string::npos || host.find_first_of("\t\n") != std::string::npos) {
    outcome.error = "the URL or host holds a tab or a line break";
    return outcome;
  }
  auto now = std::chrono::steady_clock::now();
  // Stopped a little before it would stop itself, so a request never meets
  // an evaluator on its way out.
  bool stale = now - last_use_ >= limits_.idle - std::chrono::seconds(limits_.idle.count() / 6);
  if (pid_ > 0 && (script != script_ || stale || Exited())) Stop();
  last_use_ = now;
  const std::string request = url + "\t" + host + "\n";
  if (request.size() > kMaxPacRequest) {
    outcome.error = "the URL and host are longer than the evaluator's " + std::to_string(kMaxPacRequest) + " bytes";
    return outcome;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (pid_ <= 0 && !Start(script, &outcome.error)) return outcome;
    if (Ask(request, &outcome)) return outcome;
    // It ended between lookups (killed, or its own idle limit): once more
    // with a fresh one.
    outcome.error = Ended(std::string()).error;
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
