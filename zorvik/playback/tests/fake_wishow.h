// A decoder stand-in for the network player's tests: records what it is fed.
#ifndef ZORVIK_PLAYBACK_TESTS_FAKE_WISHOW_H_
#define ZORVIK_PLAYBACK_TESTS_FAKE_WISHOW_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "zorvik/playback/tests/wishow_double.h"
#include "zorvik/playback/wishow.h"

namespace zorvik_nplayer_test {

struct FedUnit {
  std::vector<uint8_t> data;
  long long pts;
  std::chrono::steady_clock::time_point fedAt = std::chrono::steady_clock::now();
};

class FakeWiShow final : public zorvik_playback_test::WiShowDouble {
 public:
  using zorvik_playback_test::WiShowDouble::FeedAudioData;
  bool StartStreaming() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    cond_.notify_all();
    return true;
  }
  int FlushData(long long) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flushes_;
    return 0;
  }
  void CloseWiShow() override { delete this; }
  long long GetDemuxPosition() override { return 0; }
  // The decoder's clock restarts at a seek's position.
  long long GetPlayingPosition() override { return position_; }
  bool FeedVideoData(unsigned char* data, unsigned int size, long long pts) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!data) {
      ++videoEnds_;
    } else {
      video_.push_back({std::vector<uint8_t>(data, data + size), pts});
    }
    cond_.notify_all();
    return true;
  }
  bool FeedAudioData(unsigned char* data, unsigned int size, long long pts) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!data) {
        ++audioEnds_;
      } else {
        audio_.push_back({std::vector<uint8_t>(data, data + size), pts});
      }
      cond_.notify_all();
    }
    // On the feeding thread, after the end mark is counted.
    if (!data && onAudioEnd) onAudioEnd();
    return true;
  }
  std::function<void()> onAudioEnd;
  bool SetWiShowOption(zorvik::WiShowOptions option, void* value) override {
    if (option == zorvik::kWiShowOptionLiveStream && value) live_ = *static_cast<const bool*>(value) ? 1 : 0;
    return true;
  }
  bool GetDShowEvent(long*) override { return false; }
  bool SeekToPosition(long long position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seeks_.push_back(position);
    position_ = position;
    return true;
  }

  const std::vector<FedUnit>& video() const { return video_; }
  const std::vector<FedUnit>& audio() const { return audio_; }
  int starts() const { return starts_; }
  int videoEnds() const { return videoEnds_; }
  int audioEnds() const { return audioEnds_; }
  const std::vector<long long>& seeks() const { return seeks_; }
  // The live-stream option as last set: -1 never, 0 off, 1 on.
  int live() const { return live_; }

 private:
  std::vector<FedUnit> video_;
  std::vector<FedUnit> audio_;
  std::vector<long long> seeks_;
  int starts_ = 0;
  int flushes_ = 0;
  int videoEnds_ = 0;
  int audioEnds_ = 0;
  std::atomic<long long> position_{0};
  std::atomic<int> live_{-1};
};

}  // namespace zorvik_nplayer_test

#endif  // ZORVIK_PLAYBACK_TESTS_FAKE_WISHOW_H_
