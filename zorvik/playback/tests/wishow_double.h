// What every decoder stand-in of the players' tests answers alike: the calls
// the tests do not watch, as a quiet decoder would, and a bounded wait on the
// stand-in's own state.
#ifndef ZORVIK_PLAYBACK_TESTS_WISHOW_DOUBLE_H_
#define ZORVIK_PLAYBACK_TESTS_WISHOW_DOUBLE_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "zorvik/playback/wishow.h"

namespace zorvik_playback_test {

class WiShowDouble : public zorvik::IWiShow {
 public:
  void Run() override {}
  void Pause() override {}
  bool StopStreaming() override { return true; }
  bool FeedVideoDataEx(unsigned char*, int, int, unsigned int, long long) override { return false; }
  using zorvik::IWiShow::FeedAudioData;
  bool FeedAudioData(unsigned int, unsigned char*, unsigned int, long long) override { return false; }
  long AddAudioStream(unsigned int) override { return 0; }
  void UpdateDisplayRectangle() override {}
  long Snapshot(wchar_t*) override { return 0; }
  void Mute() override {}
  void Unmute() override {}
  bool IsMute() override { return false; }
  void RepaintVideo() override {}
  long ResetVideoRenderer(void*, void*, void*) override { return 0; }
  bool SetWiShowOption(zorvik::WiShowOptions, void*) override { return true; }

  // Waits (bounded) until `done` holds under the lock.
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(seconds), done);
  }
  std::mutex& mutex() { return mutex_; }

 protected:
  ~WiShowDouble() = default;

  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace zorvik_playback_test

#endif  // ZORVIK_PLAYBACK_TESTS_WISHOW_DOUBLE_H_
