// An MP4 writer and factory that remember every call, and a transcoder
// observer, for the speaker-record transcoder tests.
#ifndef VXRTC_RECORDING_TESTS_SPEAKER_TRANSCODER_TEST_DOUBLES_H_
#define VXRTC_RECORDING_TESTS_SPEAKER_TRANSCODER_TEST_DOUBLES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vxrtc/recording/media_component_factory.h"
#include "vxrtc/recording/speaker_record_transcoder.h"
#include "vxrtc/recording/tests/recording_test_doubles.h"

namespace vxrtc {
namespace test {

struct WriterCall {
  enum Kind { kStart, kEnd, kAttributes, kVideo, kAudio };
  explicit WriterCall(Kind call_kind, int64_t timestamp = 0, std::vector<uint8_t> data = {})
      : kind(call_kind), timestamp_us(timestamp), bytes(std::move(data)) {}

  Kind kind;
  int64_t timestamp_us;  // video and audio samples
  std::vector<uint8_t> bytes;  // video and audio samples
  uint32_t width = 0, height = 0;
  int32_t rotation = 0;
};

// What the writers of one factory saw; shared with the test, which may also
// hold a push in the writer until it lets it go.
struct WriterLog {
  Recorded recorded;
  std::vector<WriterCall> calls;
  VideoAttributes video = {};
  AudioAttributes audio = {};
  int released = 0;
  bool start_fails = false;
  // Runs inside each audio push with the push's ordinal (1-based), outside
  // the log's lock.
  std::function<void(int, Mp4SinkWriterObserver*)> on_audio;
  // Runs inside EndStreaming, outside the log's lock.
  std::function<void(Mp4SinkWriterObserver*)> on_end;

  int Count(WriterCall::Kind kind) {
    return recorded.Read([&] {
      int n = 0;
      for (const WriterCall& call : calls) n += call.kind == kind;
      return n;
    });
  }
  std::vector<int64_t> Timestamps(WriterCall::Kind kind) {
    return recorded.Read([&] {
      std::vector<int64_t> out;
      for (const WriterCall& call : calls) {
        if (call.kind == kind) out.push_back(call.timestamp_us);
      }
      return out;
    });
  }
};

class FakeMp4SinkWriter : public Mp4SinkWriter {
 public:
  explicit FakeMp4SinkWriter(WriterLog* log) : log_(log) {}
  bool StartStreaming(const char*, const VideoAttributes* video, const AudioAttributes* audio,
                      Mp4SinkWriterObserver* observer) override {
    observer_ = observer;
    log_->recorded.Update([&] {
      log_->video = *video;
      log_->audio = *audio;
      log_->calls.emplace_back(WriterCall::kStart);
    });
    return !log_->start_fails;
  }
  bool EndStreaming() override {
    if (log_->on_end) log_->on_end(observer_);
    log_->recorded.Update([&] { log_->calls.emplace_back(WriterCall::kEnd); });
    return true;
  }
  bool SetNewInputVideoAttributes(uint32_t width, uint32_t height, VideoRotationAngle rotation) override {
    WriterCall call(WriterCall::kAttributes);
    call.width = width;
    call.height = height;
    call.rotation = rotation;
    log_->recorded.Update([&] { log_->calls.push_back(call); });
    return true;
  }
  bool PushVideoSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override {
    WriterCall call(WriterCall::kVideo, timestamp_us, std::vector<uint8_t>(data, data + size));
    log_->recorded.Update([&] { log_->calls.push_back(call); });
    return true;
  }
  bool PushAudioSample(int64_t timestamp_us, const uint8_t* data, uint32_t size) override {
    ++audio_pushes_;
    if (log_->on_audio) log_->on_audio(audio_pushes_, observer_);
    WriterCall call(WriterCall::kAudio, timestamp_us, std::vector<uint8_t>(data, data + size));
    log_->recorded.Update([&] { log_->calls.push_back(call); });
    return true;
  }
  bool SetZorviklogPath(const char*) override { return true; }
  bool SetD3dManger(void*, void*) override { return true; }
  bool SetPreferHW(bool) override { return true; }
  bool SetDx9Caps(int) override { return true; }
  bool GetDx9Caps(int*) override { return true; }
  bool GetDx9CapsType(int* type) override {
    *type = -1;
    return true;
  }

 private:
  WriterLog* log_;
  Mp4SinkWriterObserver* observer_ = nullptr;
  int audio_pushes_ = 0;
};

class FakeMediaComponentFactory : public MediaComponentFactory {
 public:
  explicit FakeMediaComponentFactory(WriterLog* log) : log_(log) {}
  bool create_fails = false;

  bool CreateH264Decoder(MediaTransformComponent**) override { return false; }
  bool CreateH264Encoder(MediaTransformComponent**) override { return false; }
  bool CreateVideoConverter(MediaTransformComponent**) override { return false; }
  bool CreateMp4FileSink(const char*, MediaSinkComponent**) override { return false; }
  bool CreateMp4SinkWriter(Mp4SinkWriter** writer) override {
    if (create_fails) return false;
    *writer = new FakeMp4SinkWriter(log_);
    return true;
  }
  bool ReleaseMp4SinkWriter(Mp4SinkWriter* writer) override {
    delete writer;
    log_->recorded.Update([&] { ++log_->released; });
    return true;
  }
  bool ReleaseH264Decoder(MediaTransformComponent*) override { return false; }
  bool ReleaseH264Encoder(MediaTransformComponent*) override { return false; }
  bool ReleaseVideoConverter(MediaTransformComponent*) override { return false; }
  bool ReleaseMp4FileSink(MediaSinkComponent*) override { return false; }

 private:
  WriterLog* log_;
};

class TranscoderObserver : public SpeakerRecordTranscoderObserver {
 public:
  void OnProgressUpdate(uint32_t percent, uint32_t) override {
    recorded.Update([&] { progress.push_back(percent); });
  }
  void OnFinish() override {
    if (on_finish) on_finish();
    recorded.Update([&] { ++finished; });
  }
  void OnError(SpeakerRecordTranscoderErrorCode code) override {
    if (on_error) on_error(code);
    recorded.Update([&] { errors.push_back(code); });
  }
  // True once the transcoding thread reported its end (finish or error 4).
  bool WaitForEnd() {
    return recorded.WaitFor([&] {
      for (int code : errors) {
        if (code == kTranscodeFailed) return true;
      }
      return finished > 0;
    });
  }

  Recorded recorded;
  int finished = 0;
  std::vector<int> errors;
  std::vector<uint32_t> progress;
  std::function<void()> on_finish;
  std::function<void(SpeakerRecordTranscoderErrorCode)> on_error;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_RECORDING_TESTS_SPEAKER_TRANSCODER_TEST_DOUBLES_H_
