/*
 * Runs a Python relay peer as a child process and follows what it prints. Start launches it, reads
 * its output until both ports are known, opens the log and then hands the output to ReadLoop on a
 * thread of its own. That thread copies lines to the log and keeps user ids and maps under mutex_,
 * where WaitForUserId and UserMap look them up. Command uses a TCP connection of its own to the
 * control port, so it needs a successful Start. Stop joins the thread before it lets go of the
 * child and the log.
 */
#include "examples/loopback_meeting/relay_process.h"

#include "examples/loopback_meeting/thread_usage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

namespace loopback_meeting {

namespace {

constexpr int kReadSliceMs = 100;

// The value of "key": in one JSON event line, or empty.
std::string Field(const std::string& line, const std::string& key) {
  // The tag includes the blank after the colon, so {"event": "joined"} matches and gives joined,
  // while the same text without that blank gives an empty string.
  const std::string tag = "\"" + key + "\": ";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  size_t begin = at + tag.size();
  if (begin < line.size() && line[begin] == '"') {
    const size_t end = line.find('"', begin + 1);
    return end == std::string::npos ? "" : line.substr(begin + 1, end - begin - 1);
  }
  // An unquoted value ends at the first comma or brace. A list would be cut at its first comma,
  // which is why ReadLoop takes the maps list apart by its brackets.
  size_t end = begin;
  while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  return line.substr(begin, end - begin);
}

// Each run's relay has a password of its own.
std::string NewPassword() {
  std::random_device device;
  static const char kDigits[] = "0123456789abcdef";
  std::string password = "relay-";
  for (int i = 0; i < 24; ++i) password += kDigits[device() % 16];
  return password;
}

}  // namespace

constexpr char RelayProcess::kUser[];

RelayProcess::~RelayProcess() { Stop(); }

bool RelayProcess::Start(const std::string& python, const std::string& peer_dir,
                         const std::vector<std::string>& options, const std::string& log_path,
                         OutputErrors* errors, int timeout_ms, std::string* error) {
  password_ = NewPassword();
  log_path_ = log_path;
  errors_ = errors;
  std::vector<std::string> argv = {python, "-u", "-m", "relay_peer", "--mode", "forward",
                                   "--local-ufrag", kUser, "--local-pwd", password_};
  argv.insert(argv.end(), options.begin(), options.end());
  child_ = std::make_unique<vx_testing::ChildProcess>(argv, std::vector<std::string>{"PYTHONPATH=" + peer_dir});
  if (!child_->running()) {
    *error = "the relay peer did not start (" + python + ")";
    return false;
  }
  std::string line;
  // One deadline covers both waits below, so time spent on the first port is missing for the
  // second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (port_ == 0) {
    if (std::chrono::steady_clock::now() > deadline || child_->Exited()) {
      *error = "the relay peer did not start listening (see " + log_path + ")";
      return false;
    }
    if (child_->ReadLine(&line, kReadSliceMs) && line.rfind("PORT ", 0) == 0)
      port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
  }
  // The control port follows the listening port at once.
  while (control_port_ == 0) {
    if (std::chrono::steady_clock::now() > deadline || child_->Exited()) {
      *error = "the relay peer named no control port";
      return false;
    }
    if (child_->ReadLine(&line, kReadSliceMs) && Field(line, "event") == "control")
      control_port_ = static_cast<uint16_t>(std::atoi(Field(line, "port").c_str()));
  }
  log_ = std::fopen(log_path.c_str(), "w");
  if (log_ == nullptr) {
    *error = "cannot create " + log_path + ": " + ErrnoText(errno);
    return false;
  }
  // The thread starts last because ReadLoop uses child_, log_, log_path_ and errors_ without a
  // lock; they must be set by now.
  reader_ = std::thread(&RelayProcess::ReadLoop, this);
  return true;
}

void RelayProcess::Stop() {
  // The reader has to be gone before child_ and log_ are touched, as it uses both unlocked. A
  // second call, such as the destructor's after an explicit Stop, finds nothing left to do.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (child_) child_->Stop();
  child_.reset();
  if (log_ != nullptr) {
    // errno is cleared so that a stale value is not reported as the reason; EIO stands in when the
    // failing call set none.
    errno = 0;
    const bool flushed = std::fflush(log_) == 0;
    if (!(std::fclose(log_) == 0 && flushed)) errors_->Report(log_path_, ErrnoText(errno != 0 ? errno : EIO));
  }
  log_ = nullptr;
}

bool RelayProcess::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !ended_;
}

bool RelayProcess::WaitForUserId(const std::string& ice_user, int timeout_ms, uint32_t* user_id) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also ends when the reader does, so a true result does not prove that the id is there;
  // the map is looked up again below. An id that arrived before this call is found at once.
  const bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                       [&] { return ended_ || user_ids_.count(ice_user) != 0; });
  if (!found || user_ids_.count(ice_user) == 0) return false;
  *user_id = user_ids_[ice_user];
  return true;
}

bool RelayProcess::Command(const std::string& command, int timeout_ms) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(control_port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string line = command + "\n";
  std::string answer;
  // A partly sent line counts as a failure. MSG_NOSIGNAL turns a connection closed by the peer
  // into an error return instead of a SIGPIPE that would end the process.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ok && answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{fd, POLLIN, 0};
    char buffer[64];
    ssize_t n = 0;
    // Each poll gets only the time left, so an answer that comes in pieces cannot stretch the
    // wait. A connection closed before the newline gives n == 0 and fails.
    ok = left.count() > 0 && poll(&pfd, 1, static_cast<int>(left.count())) == 1 &&
         (n = recv(fd, buffer, sizeof buffer, 0)) > 0;
    if (ok) answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok && answer.rfind("OK", 0) == 0;
}

std::vector<uint32_t> RelayProcess::UserMap(uint32_t user_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A user with no map yet gets an empty list, which the lookup also inserts. The copy is made
  // while the lock is held.
  return user_maps_[user_id];
}

void RelayProcess::ReadLoop() {
  NameThisThread(kRelayLogThread);
  std::string line;
  while (!stop_) {
    if (!child_->ReadLine(&line, kReadSliceMs)) {
      // Exit is checked only after a read brought no line, so the loop keeps going as long as
      // lines still come.
      if (child_->Exited()) break;
      continue;
    }
    // After a failed write the log is dropped but events are still followed. The null log_ keeps
    // later lines and Stop from using the closed stream.
    if (log_ != nullptr && std::fprintf(log_, "%s\n", line.c_str()) < 0) {
      errors_->Report(log_path_, ErrnoText(errno));
      std::fclose(log_);
      log_ = nullptr;
    }
    if (Field(line, "event") == "maps") {
      std::vector<uint32_t> others;
      const size_t open = line.find('[');
      const size_t close = line.find(']', open == std::string::npos ? 0 : open);
      if (open != std::string::npos && close != std::string::npos) {
        // For "[11, 12]" the list is "11, 12" and the pieces are "11" and " 12"; strtoul skips the
        // leading blank. Empty brackets give an empty list, which replaces the user's former one.
        const std::string list = line.substr(open + 1, close - open - 1);
        for (size_t at = 0; at < list.size();) {
          size_t end = list.find(',', at);
          if (end == std::string::npos) end = list.size();
          others.push_back(static_cast<uint32_t>(std::strtoul(list.substr(at, end - at).c_str(), nullptr, 10)));
          at = end + 1;
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      user_maps_[static_cast<uint32_t>(std::strtoul(Field(line, "user_id").c_str(), nullptr, 10))] = others;
    }
    if (Field(line, "event") == "joined") {
      std::lock_guard<std::mutex> lock(mutex_);
      user_ids_[Field(line, "user")] = static_cast<uint32_t>(std::strtoul(Field(line, "user_id").c_str(), nullptr, 10));
      changed_.notify_all();
    }
  }
  // Reached on every way out of the loop, Stop included, so that a waiting WaitForUserId wakes up
  // instead of running into its timeout.
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

}  // namespace loopback_meeting
