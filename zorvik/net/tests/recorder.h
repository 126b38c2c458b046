// A connection callback that records what the library reports and lets a
// test wait for it. Compiled into the tests of each build of the library.
#ifndef ZORVIK_NET_TESTS_RECORDER_H_
#define ZORVIK_NET_TESTS_RECORDER_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zorvik/net/base_net.h"

namespace zorvik_net_test {

namespace net = ZORVIK_NET_NAMESPACE;

class Recorder : public net::ISocketDumpoConnectionCallback, public net::ISocketDumpoServerCallback {
 public:
  void OnServerConnected(bool ok, void** ppTracker, net::INetSend* link) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ok) {
      ++connected;
      this->link = link;
      *ppTracker = tracker_to_set;
    } else {
      ++failed;
      null_args_on_failure = !ppTracker && !link;
    }
    changed_.notify_all();
  }
  void OnNetDataArrive(unsigned char* data, unsigned size, void* tracker, net::INetSend* link) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!data) {
      ++ticks;
      tick_link_null = tick_link_null && !link;
    } else {
      received.append(reinterpret_cast<char*>(data), size);
      messages.emplace_back(reinterpret_cast<char*>(data), size);
      last_tracker = tracker;
      if (on_data) on_data(data, size, tracker, link);
    }
    changed_.notify_all();
  }
  void OnNetClosed(void* tracker) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed;
    closed_tracker = tracker;
    changed_.notify_all();
  }
  void OnClientConnected(int, void** ppTracker, net::INetSend* link) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++clients_connected;
    this->link = link;
    *ppTracker = tracker_to_set;
    changed_.notify_all();
  }
  void OnClientClosed(void* tracker) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++clients_closed;
    closed_tracker = tracker;
    changed_.notify_all();
  }

  // Waits until `done` holds (checked under the lock) or timeout_ms passed.
  // The bound only guards against a hang: nothing waits for an event that
  // must not come, and a sanitized build on a loaded two-core machine can
  // take tens of seconds for what takes milliseconds alone.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 60000)), done);
  }
  // Watches exactly `ms` for `happened`, which the test expects not to
  // hold; returns early, true, once it does.
  bool WatchFor(const std::function<bool()>& happened, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), happened);
  }
  template <typename T>
  T Get(const T& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  int connected = 0;
  int failed = 0;
  bool null_args_on_failure = false;
  int closed = 0;
  int ticks = 0;
  int clients_connected = 0;
  int clients_closed = 0;
  void* tracker_to_set = nullptr;
  void* last_tracker = nullptr;
  void* closed_tracker = nullptr;
  net::INetSend* link = nullptr;
  std::string received;
  // Each data call on its own: one WebSocket message, or one TCP chunk.
  std::vector<std::string> messages;
  bool tick_link_null = true;
  // Called under the recorder's lock for every data chunk.
  std::function<void(unsigned char*, unsigned, void*, net::INetSend*)> on_data;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_RECORDER_H_
