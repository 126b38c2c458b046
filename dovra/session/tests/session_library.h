// libDovra.so loaded the way the meeting shell loads it, one session made
// from it, with every notification and log line it gives (and the engine's
// log lines) recorded with their arrival times.
#ifndef DOVRA_SESSION_TESTS_SESSION_LIBRARY_H_
#define DOVRA_SESSION_TESTS_SESSION_LIBRARY_H_

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dovra/session/api/dovra_network.h"
#include "testing/media_devices/conductor_device_factories.h"
#include "vx_utility/logging.h"

namespace session_test {

using Clock = std::chrono::steady_clock;

inline double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Lines of one log, each with its arrival time.
class TimedLog : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({Clock::now(), text});
    changed_.notify_all();
  }
  void SetDumpScopeLog(bool) override {}
  std::vector<Clock::time_point> Times(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Clock::time_point> times;
    for (const auto& line : lines_) {
      if (line.second.find(text) != std::string::npos) times.push_back(line.first);
    }
    return times;
  }
  int Count(const std::string& text) { return static_cast<int>(Times(text).size()); }
  bool WaitForCount(const std::string& text, int count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      int n = 0;
      for (const auto& line : lines_) n += line.second.find(text) != std::string::npos;
      return n >= count;
    });
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line.second;
    return all;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

struct Notification {
  int id;
  int code;
  int status;
  int status_code;
  std::thread::id thread;
  unsigned number1;
  unsigned number2;
  std::string text;  // the payload of Dovra_SServerInfo
  std::vector<Dovra_ParticipantInfo> roster;  // of Dovra_UpdateParticipant
};

// The session's upward callback: every notification with the status read
// back as the application reads it.
class Notifications {
 public:
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned number1, unsigned number2,
                       void* payload) {
    auto* self = static_cast<Notifications*>(context);
    Notification n{id, code, 0, 0, std::this_thread::get_id(), number1, number2, "", {}};
    if (id == Dovra_SServerInfo && payload) n.text = static_cast<const char*>(payload);
    if (id == Dovra_UpdateParticipant && payload) {
      const Dovra_ParticipantInfo* first = *static_cast<Dovra_ParticipantInfo**>(payload);
      n.roster.assign(first, first + number1);
    }
    self->session->GetVideoParam(Dovra_GetMeetingStatus, &n.status);
    self->session->GetVideoParam(Dovra_GetErrorCodeWithStatus, &n.status_code);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->list.push_back(n);
    self->changed.notify_all();
  }
  std::vector<Notification> List() {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
  }
  bool WaitForCount(size_t count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return list.size() >= count; });
  }
  bool WaitForStatus(int status, int code, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Notification& n : list) {
        if (n.id == Dovra_StatusChange && n.status == status && n.status_code == code) return true;
      }
      return false;
    });
  }
  bool WaitForId(int id, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Notification& n : list) {
        if (n.id == id) return true;
      }
      return false;
    });
  }

  IDovraNetwork* session = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Notification> list;
};

// libDovra.so opened with dlopen, one session made from it.
class Library {
 public:
  explicit Library(const std::string& directory) : directory_(directory) {
    handle_ = dlopen((directory + "/libDovra.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << dlerror();
      return;
    }
    set_sink_ = reinterpret_cast<void (*)(void*)>(dlsym(handle_, "_Z13DbgSetLogSinkPv"));
    auto create = reinterpret_cast<IDovraNetwork* (*)()>(dlsym(handle_, "CreateDovraNetworkObject"));
    release_ = reinterpret_cast<void (*)(IDovraNetwork**)>(dlsym(handle_, "ReleaseDovraNetworkObject"));
    if (!set_sink_ || !create || !release_) {
      ADD_FAILURE() << "missing exports";
      return;
    }
    set_sink_(&log);
    session = create();
    notifications.session = session;
    if (session) session->SetDovraNetworkCallback(&Notifications::Callback, &notifications);
  }
  ~Library() {
    if (session) release_(&session);
    if (set_sink_) set_sink_(nullptr);
    if (engine_) {
      auto engine_sink = reinterpret_cast<bool (*)(void*)>(dlsym(engine_, "SetLogSink"));
      if (engine_sink) engine_sink(nullptr);
      dlclose(engine_);
    }
    // Like the shell, the library is never unloaded.
  }
  // The engine libDovra opened from its folder, logging into engine_log.
  bool WatchEngine() {
    engine_ = dlopen((directory_ + "/libVXRTC.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!engine_) return false;
    auto engine_sink = reinterpret_cast<bool (*)(void*)>(dlsym(engine_, "SetLogSink"));
    return engine_sink && engine_sink(&engine_log);
  }

  TimedLog log;
  TimedLog engine_log;
  Notifications notifications;
  IDovraNetwork* session = nullptr;

 private:
  std::string directory_;
  void* handle_ = nullptr;
  void* engine_ = nullptr;
  void (*set_sink_)(void*) = nullptr;
  void (*release_)(IDovraNetwork**) = nullptr;
};

// A session with the test devices and the engine's log watched; Own() is
// its notifications without the engine's speech reports, which come whenever
// it hears the test audio.
struct Session {
  explicit Session(const std::string& directory) : library(directory) {
    ok = library.session && library.session->SetMediaFactory(&video, &audio) && library.WatchEngine();
  }
  bool Prejoin(const std::string& url) {
    return library.session->PreJoinEvent(url.c_str(), "t", "", "event-1", "Ada", "", 0, Dovra_VoiceCall, 0,
                                         nullptr);
  }
  bool Join(const std::string& url, int type = Dovra_Meeting) {
    return library.session->JoinEvent(url.c_str(), "t", "", "event-1", "Ada", "", 0,
                                      static_cast<Dovra_Event_Type>(type), 0, nullptr);
  }
  std::vector<Notification> Own() {
    std::vector<Notification> list;
    for (const Notification& n : library.notifications.List()) {
      if (n.id != Dovra_SpeechStatusChange) list.push_back(n);
    }
    return list;
  }

  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  Library library;
  bool ok = false;
};

}  // namespace session_test

#endif  // DOVRA_SESSION_TESTS_SESSION_LIBRARY_H_
