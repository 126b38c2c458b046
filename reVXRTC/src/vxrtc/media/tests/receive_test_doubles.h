// Recording stand-ins for what the receiver and the remote tracks call:
// statistics observers, a remote track, a decoder and a speaker.
#ifndef VXRTC_MEDIA_TESTS_RECEIVE_TEST_DOUBLES_H_
#define VXRTC_MEDIA_TESTS_RECEIVE_TEST_DOUBLES_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace test {

// Polls `done` every 5 ms until it holds or timeout_ms passed.
inline bool PollUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits on a condition of guarded state, with a generous bound.
class Waitable {
 public:
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }

 protected:
  void Notify() { changed_.notify_all(); }
  std::mutex mutex_;

 private:
  std::condition_variable changed_;
};

class RecordingInboundObserver : public InBoundRtpObserver, public Waitable {
 public:
  void OnRecvRtpPacket(uint32_t, uint32_t, uint32_t, uint32_t) override { Bump(&received); }
  void OnLostRtpPacket(uint32_t, uint32_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lost.push_back(count);
    Notify();
  }
  void OnDropRtpPacket(uint32_t, uint32_t) override { Bump(&dropped); }
  void OnRecvDropDummyAudioPacket(uint32_t, uint32_t) override { Bump(&dummy_dropped); }
  void OnMaxDelay(uint32_t, uint32_t) override { Bump(&max_delay_reports); }

  template <typename T>
  T Get(const T& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }
  uint32_t TotalLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t total = 0;
    for (uint32_t count : lost) total += count;
    return total;
  }

  int received = 0;
  int dropped = 0;
  int dummy_dropped = 0;
  int max_delay_reports = 0;
  std::vector<uint32_t> lost;

 private:
  void Bump(int* counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++*counter;
    Notify();
  }
};

class CountingMediaObserver : public InBoundRtpMediaObserver {
 public:
  bool OnRecvRtpAudioPacket() override { return ++audio, true; }
  bool OnRecvRtpVideoPacket() override { return ++video, true; }
  std::atomic<int> audio{0};
  std::atomic<int> video{0};
};

// Keeps what the receiver hands over.
class FakeRemoteTrack : public RemoteTrack, public Waitable {
 public:
  struct VideoRecord {
    FrameType type;
    uint32_t timestamp;
    std::vector<uint8_t> bytes;
    uint32_t user_id;
    uint32_t stream_kind;
    bool discontinuity;
    bool user_changed;
    bool iframe_only;
  };
  struct AudioRecord {
    std::vector<uint8_t> payload;
    int64_t timestamp_ms;
    uint8_t level;
    bool voice;
    bool discontinuity;
  };

  FakeRemoteTrack(uint32_t ssrc, bool audio, uint8_t payload_type)
      : ssrc_(ssrc), audio_(audio), payload_type_(payload_type) {}

  bool OnVideoFrame(std::unique_ptr<RtpVideoFrame> frame) override {
    const EncodedImage* image = frame->GetEncodedImage();
    std::lock_guard<std::mutex> lock(mutex_);
    video.push_back({image->_frameType, image->_timeStamp,
                     std::vector<uint8_t>(image->_buffer, image->_buffer + image->_length), image->user_id_,
                     image->stream_kind_, image->discontinuity_, frame->IsUserChanged(), frame->IsIFrameOnly()});
    Notify();
    return true;
  }
  bool OnAudioFrame(std::unique_ptr<RtpAudioFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    audio.push_back({std::vector<uint8_t>(frame->GetFrameBuffer(), frame->GetFrameBuffer() + frame->GetFrameSize()),
                     frame->GetTimestampMs(), frame->GetVolume(), frame->IsVoiceActive(), frame->IsDiscontinuity()});
    Notify();
    return true;
  }
  bool IsAudio() override { return audio_; }
  uint32_t GetSsrc() override { return ssrc_; }
  bool IsValidPayloadType(uint8_t payload_type) override { return payload_type == payload_type_; }
  bool OnUserChanged() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++user_changes;
    return true;
  }
  bool EnableTrack(bool) override { return true; }

  size_t VideoCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video.size();
  }
  size_t AudioCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio.size();
  }
  std::vector<VideoRecord> Video() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video;
  }
  std::vector<AudioRecord> Audio() {
    std::lock_guard<std::mutex> lock(mutex_);
    return audio;
  }

  int UserChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_changes;
  }

  std::vector<VideoRecord> video;
  std::vector<AudioRecord> audio;
  int user_changes = 0;

 private:
  uint32_t ssrc_;
  bool audio_;
  uint8_t payload_type_;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_MEDIA_TESTS_RECEIVE_TEST_DOUBLES_H_
