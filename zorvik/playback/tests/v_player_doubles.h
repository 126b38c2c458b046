// Stand-ins for the recording-set player's tests: a decoder whose playing
// clock the test runs (or holds), and a publisher that records what it gets.
#ifndef ZORVIK_PLAYBACK_TESTS_V_PLAYER_DOUBLES_H_
#define ZORVIK_PLAYBACK_TESTS_V_PLAYER_DOUBLES_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "zorvik/playback/tests/wishow_double.h"
#include "zorvik/playback/wishow.h"
#include "zorvik/rtmp/tarn_rtmp.h"

namespace zorvik_vplayer_test {

// One accepted unit with its own copy of the bytes. pts counts from the last seek while position
// includes the seek target, so add that target to pts before comparing them.
struct Unit {
  std::vector<uint8_t> data;
  long long pts;
  // The decoder's playing position when the unit arrived.
  long long position;
  // Seeks the decoder had been given by then, and the arrival time.
  size_t seeks;
  std::chrono::steady_clock::time_point at;
};

// The clock runs at `speed` times real time from the last start or seek
// (0: held). A unit more than `lead` ahead of the clock waits for it, at
// most 20 ms, as a decoder's back-pressure would.
class ClockedDecoder final : public zorvik_playback_test::WiShowDouble {
 public:
  using zorvik_playback_test::WiShowDouble::FeedAudioData;
  using Refuse = std::function<bool(const uint8_t*, unsigned)>;

  // Time run so far is folded into base_ at the old speed before the speed changes, so the clock
  // never jumps: 2 s at speed 3 leave base_ at 60000000, and one more second at speed 1 reads
  // 70000000.
  void SetSpeed(double speed) {
    std::lock_guard<std::mutex> lock(mutex_);
    base_ = PositionLocked();
    since_ = Clock::now();
    speed_ = speed;
  }
  // Feed calls the predicate with mutex_ held, so it must not call the decoder's locking methods.
  void SetRefuse(Refuse refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = std::move(refuse);
  }
  // Takes no lock, so it belongs before the first feed; the tests' factories call it before they
  // hand the decoder over.
  void SetEventCallback(zorvik::PlayerEventCallback callback, void* context) {
    event_ = callback;
    context_ = context;
  }

  bool StartStreaming() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++starts_;
    base_ = 0;
    since_ = Clock::now();
    return true;
  }
  int FlushData(long long) override { return 0; }
  // The decoder frees itself, so it must come from new, and a test's pointer to it is dead after
  // this call.
  void CloseWiShow() override { delete this; }
  // The furthest point fed on either stream: after a seek to 20000000, a unit with pts 5000000
  // gives 25000000.
  long long GetDemuxPosition() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return seekBase_ + highest_;
  }
  long long GetPlayingPosition() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return PositionLocked();
  }
  bool FeedVideoData(unsigned char* data, unsigned int size, long long pts) override {
    return Feed(&video_, &videoEnds_, data, size, pts);
  }
  // Null data marks the end of the stream. The event is sent on the feeding thread after Feed has
  // released mutex_, so the callback may ask the decoder for its position.
  bool FeedAudioData(unsigned char* data, unsigned int size, long long pts) override {
    const bool ok = Feed(&audio_, &audioEnds_, data, size, pts);
    // The end of the audio is the end of the output.
    if (!data && event_) event_(context_, zorvik::vPlayer_Notify_End, 1, 0, nullptr);
    return ok;
  }
  bool GetDShowEvent(long*) override { return true; }
  // Later units carry pts from zero again, so highest_ restarts while seekBase_ and the clock move
  // to the target. The speed is kept.
  bool SeekToPosition(long long position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seeks_.push_back(position);
    seekBase_ = position;
    highest_ = 0;
    base_ = position;
    since_ = Clock::now();
    return true;
  }

  // These accessors take no lock: read them once feeding has stopped and before CloseWiShow.
  const std::vector<Unit>& video() const { return video_; }
  const std::vector<Unit>& audio() const { return audio_; }
  const std::vector<long long>& seeks() const { return seeks_; }
  int videoEnds() const { return videoEnds_; }
  int audioEnds() const { return audioEnds_; }
  int refused() const { return refused_; }

 private:
  using Clock = std::chrono::steady_clock;
  // One second, as positions count 10000000 to the second.
  static constexpr long long kLead = 10000000;

  // Call with mutex_ held. With base_ at 20000000, half a second at speed 3 reads 35000000.
  long long PositionLocked() const {
    const double seconds = std::chrono::duration<double>(Clock::now() - since_).count();
    return base_ + static_cast<long long>(seconds * speed_ * 1e7);
  }

  bool Feed(std::vector<Unit>* units, int* ends, unsigned char* data, unsigned size, long long pts) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!data) {
      ++*ends;
      cond_.notify_all();
      return true;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(20);
    // With the clock at 0 and no seek, pts 10000000 passes at once. At speed 1, pts 10400000 would
    // need 40 ms, so it waits out the 20 ms and is taken anyway. The wait releases mutex_, so
    // seeks and position reads go on meanwhile.
    while (seekBase_ + pts > PositionLocked() + kLead && Clock::now() < deadline) {
      cond_.wait_until(lock, deadline);
    }
    // A refused unit is neither recorded nor counted in highest_, so the demux position stays
    // where it was.
    if (refuse_ && refuse_(data, size)) {
      ++refused_;
      cond_.notify_all();
      return false;
    }
    if (pts > highest_) highest_ = pts;
    // Position, seek count and time are sampled after the wait above, not on entry to Feed.
    units->push_back({std::vector<uint8_t>(data, data + size), pts, PositionLocked(), seeks_.size(), Clock::now()});
    cond_.notify_all();
    return true;
  }

  std::vector<Unit> video_;
  std::vector<Unit> audio_;
  std::vector<long long> seeks_;
  Refuse refuse_;
  zorvik::PlayerEventCallback event_ = nullptr;
  void* context_ = nullptr;
  int starts_ = 0;
  int videoEnds_ = 0;
  int audioEnds_ = 0;
  int refused_ = 0;
  long long seekBase_ = 0;
  long long highest_ = 0;
  // The clock's origin, moved by starts, seeks and speed changes; seekBase_ moves only on a seek.
  long long base_ = 0;
  double speed_ = 0;
  Clock::time_point since_ = Clock::now();
};

struct Sent {
  bool video;
  std::vector<uint8_t> data;
  long long pts;
  // The decoder's playing position, on the fed time line, when it was sent.
  long long position;
};

class RecordingPublisher final : public zorvik::ITarnRtmp {
 public:
  // Runs on whichever thread feeds the publisher, so what it captures must outlive the feeding.
  explicit RecordingPublisher(std::function<long long()> position) : position_(std::move(position)) {}

  void ReleaseTarnRtmp() override {}
  void SetCallbackFunc(void*, zorvik::TarnRtmpCallback) override {}
  bool StartLive(char*) override { return true; }
  bool StopLive(bool) override { return true; }
  void ReleaseRtmp() override {}
  double GetStreamingFPS() override { return 0; }
  float GetStreamingBitrate() override { return 0; }
  void setConnectionFlag(bool) override {}
  bool StartSpeedTest(char*, uint32_t) override { return false; }
  uint32_t GetTestSpeed() override { return 0; }
  void StopSpeedTest() override {}
  void SetVideoFormat(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void SetAudioFormat(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  bool FeedVideo(uint8_t* frame, uint32_t size, int64_t pts) override { return Record(true, frame, size, pts); }
  bool FeedAudio(uint8_t* frame, uint32_t size, int64_t pts) override { return Record(false, frame, size, pts); }
  void SetNoAudio() override {}
  // Stores an index into sent_: after 7 items it records 7, and sent()[7] is the first item that
  // follows the resynchronisation.
  void ResyncBaseTime() override {
    std::lock_guard<std::mutex> lock(mutex_);
    resyncs_.push_back(sent_.size());
    cond_.notify_all();
  }
  zorvik::IQuality* GetQualityInterface() override { return nullptr; }
  int64_t GetLatestPTS(int) override { return 0; }
  bool SetProxy(char*, uint32_t, char*, char*) override { return false; }

  // done runs with mutex_ held, so it may read sent() and resyncs() directly but must not lock
  // mutex(). False means it still did not hold after the given seconds.
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(seconds), done);
  }
  // Hold this while reading sent() or resyncs() if the player may still be feeding.
  std::mutex& mutex() { return mutex_; }
  const std::vector<Sent>& sent() const { return sent_; }
  // The number of items sent before each resynchronisation.
  const std::vector<size_t>& resyncs() const { return resyncs_; }

 private:
  bool Record(bool video, uint8_t* frame, uint32_t size, int64_t pts) {
    // Taken before mutex_ is locked, because the callback may lock the decoder's mutex; the two
    // locks are never nested here.
    const long long position = position_();
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({video, std::vector<uint8_t>(frame, frame + size), pts, position});
    cond_.notify_all();
    return true;
  }

  std::function<long long()> position_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Sent> sent_;
  std::vector<size_t> resyncs_;
};

}  // namespace zorvik_vplayer_test

#endif  // ZORVIK_PLAYBACK_TESTS_V_PLAYER_DOUBLES_H_
