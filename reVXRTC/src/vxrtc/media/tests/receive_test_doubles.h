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
#include <string>
#include <thread>
#include <vector>

#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc/network/rtp_rtcp/remote_track.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace test {

// Polls `done` every 5 ms until it holds or timeout_ms passed.
inline bool PollUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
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
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 60000) {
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


// A gate a device call waits at while it is closed.
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Counts the callers that arrived, then waits until the gate is open.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitForArrivals(int count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int arrived_ = 0;
};

class RecordingVideoTrackObserver : public VideoRemoteTrackObserver, public Waitable {
 public:
  void OnRecvEncodedVideoFrame(uint32_t, const EncodedImage&, int64_t interval_ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    intervals.push_back(interval_ms);
    Notify();
  }
  std::vector<int64_t> Intervals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return intervals;
  }
  void OnMuteRecvedVideoFrame(uint32_t) override {}
  void OnIFrameOnlyFrame(uint32_t) override { Bump(&iframe_only); }
  void OnDropEncodedVideoFrame(uint32_t) override { Bump(&dropped); }
  void OnDecodeEncodedVideoFrame(uint32_t) override { Bump(&decode_calls); }
  void OnDecodedVideoFrame(uint32_t) override { Bump(&decoded); }
  void OnUserChanged(uint32_t) override { Bump(&user_changes); }
  int Read(const int& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  std::vector<int64_t> intervals;
  int iframe_only = 0;
  int dropped = 0;
  int decode_calls = 0;
  int decoded = 0;
  int user_changes = 0;

 private:
  void Bump(int* counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++*counter;
    Notify();
  }
};

class RecordingAudioTrackObserver : public AudioRemoteTrackObserver, public Waitable {
 public:
  void OnRecvAudioFrame(uint32_t, uint32_t, bool, int64_t) override { Bump(&received); }
  void OnDropRecvedAudioFrame(uint32_t) override { Bump(&dropped); }
  void OnPlayAudioFrame(uint32_t, uint32_t) override { Bump(&played); }
  void OnFlushAudioTrack(uint32_t) override {}
  int Read(const int& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  int received = 0;
  int dropped = 0;
  int played = 0;

 private:
  void Bump(int* counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++*counter;
    Notify();
  }
};

// Records every Decode call (its timestamp and bytes) and passes a gate first.
class GatedDecoder : public VideoDecoder, public Waitable {
 public:
  struct Call {
    uint32_t timestamp;
    std::vector<uint8_t> bytes;
  };

  int32_t InitDecode(const VideoCodec* settings, int32_t cores) override {
    std::lock_guard<std::mutex> lock(mutex_);
    init_settings = *settings;
    init_cores = cores;
    return init_result;
  }
  int32_t Decode(const EncodedImage* image, bool, const RTPFragmentationHeader*, const CodecSpecificInfo* info,
                 int64_t) override {
    gate.Pass();
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back({image->_timeStamp, std::vector<uint8_t>(image->_buffer, image->_buffer + image->_length)});
    codec_name = info && info->codec_name ? info->codec_name : "";
    Notify();
    return 0;
  }
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  bool PrefersLateDecoding() const override { return false; }
  const char* ImplementationName() const override { return "gated"; }
  bool Flush() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flushes;
    Notify();
    return true;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls;
  }

  Gate gate;
  int32_t init_result = 0;
  VideoCodec init_settings;
  int32_t init_cores = 0;
  std::vector<Call> calls;
  std::string codec_name;
  int flushes = 0;
};

// Takes frames behind a gate and answers `accept`.
class GatedSpeaker : public AudioSpeaker, public Waitable {
 public:
  bool Configure(const char*, uint32_t id) override {
    stream_id = id;
    return configure_result;
  }
  bool OnEncodedData(EncodedAudioFrame* frame) override {
    gate.Pass();
    std::lock_guard<std::mutex> lock(mutex_);
    sizes.push_back(frame->GetFrameSize());
    Notify();
    return accept;
  }
  bool SetSpeakerMute(bool) override { return true; }
  bool IsSpeakerMute() override { return false; }
  size_t Played() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes.size();
  }

  Gate gate;
  std::atomic<bool> accept{true};
  bool configure_result = true;
  uint32_t stream_id = 0xFFFFFFFF;
  std::vector<uint32_t> sizes;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_MEDIA_TESTS_RECEIVE_TEST_DOUBLES_H_
