// The relay test peer in its forwarding mode, run as a child process; its
// event lines go to a log file and the ones the demo needs are kept.
#ifndef EXAMPLES_LOOPBACK_MEETING_RELAY_PROCESS_H_
#define EXAMPLES_LOOPBACK_MEETING_RELAY_PROCESS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/loopback_meeting/output_errors.h"
#include "testing/support/child_process.h"

namespace loopback_meeting {

class RelayProcess {
 public:
  static constexpr char kUser[] = "rlyU";

  RelayProcess() = default;
  ~RelayProcess();
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  // Starts the peer with `options` and waits until it listens; failed
  // writes of the log go to `errors`.
  bool Start(const std::string& python, const std::string& peer_dir, const std::vector<std::string>& options,
             const std::string& log_path, OutputErrors* errors, int timeout_ms, std::string* error);
  void Stop();
  // False once the peer has ended by itself.
  bool running();

  uint16_t port() const { return port_; }
  const std::string& password() const { return password_; }
  // The user id the relay gave the client with this ICE user name.
  bool WaitForUserId(const std::string& ice_user, int timeout_ms, uint32_t* user_id);
  // The others in the user maps the relay last sent this user, in order.
  std::vector<uint32_t> UserMap(uint32_t user_id);
  // One command on the relay's control port; true once it answered OK.
  bool Command(const std::string& command, int timeout_ms);

 private:
  void ReadLoop();

  std::unique_ptr<vx_testing::ChildProcess> child_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  FILE* log_ = nullptr;
  std::string log_path_;
  OutputErrors* errors_ = nullptr;
  uint16_t port_ = 0;
  uint16_t control_port_ = 0;
  std::string password_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, uint32_t> user_ids_;
  std::map<uint32_t, std::vector<uint32_t>> user_maps_;
  bool ended_ = false;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_RELAY_PROCESS_H_
