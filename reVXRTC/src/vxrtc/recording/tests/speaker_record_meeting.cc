// Records a scripted 60-second meeting into a speaker-record set, as fast as
// the recorder takes it: two remote camera users and a desktop share encoded
// by libx264, a user without video, the local user, the mixed audio taken
// frame by frame from an ADTS file, and voice activity once a media second.
//
// Usage: speaker_record_meeting FOLDER/ AUDIO.aac [paced]
// "paced" hands the frames over at the meeting's own pace, so the recorded
// time line is the meeting's 60 s.
// Prints "failures=N" (write failures the observer saw) and exits 0 once the
// recorder is finalised.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_devices/i420_frame.h"
#include "testing/media_devices/x264_encoder.h"
#include "vxrtc/recording/speaker_recorder.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_recorder_test_doubles.h"

namespace {

using vxrtc::StreamMediaType;

constexpr int kFps = 15;
constexpr int kSeconds = 60;
constexpr uint32_t kLocalUser = 100;
constexpr uint32_t kUserA = 201;
constexpr uint32_t kUserB = 202;
constexpr uint32_t kUserC = 203;  // audio only
constexpr uint32_t kSsrcA = 1230000000;
constexpr uint32_t kSsrcB = 1230000001;
constexpr uint32_t kSsrcShare = 1230000002;  // B's desktop share

// One participant's encoder: hands each access unit straight to the
// recorder under the participant's SSRC.
class Participant : public vxrtc::VideoEncoder::EncodedImageCallback {
 public:
  Participant(vxrtc::SpeakerRecorder* recorder, uint32_t ssrc, int width, int height, uint8_t shade)
      : recorder_(recorder), ssrc_(ssrc), width_(width), height_(height), shade_(shade) {
    vxrtc::VideoCodec codec;
    codec.codecType = vxrtc::kVideoCodecH264;
    codec.width = static_cast<uint16_t>(width);
    codec.height = static_cast<uint16_t>(height);
    codec.maxFramerate = kFps;
    codec.targetBitrate = 300;
    ok_ = encoder_.InitEncode(&codec, 1, 1200) == 0 && encoder_.RegisterEncodeCompleteCallback(this) == 0;
  }

  bool ok() const { return ok_; }

  void EncodeFrame() {
    std::vector<uint8_t> y(width_ * height_), uv((width_ / 2) * (height_ / 2), 128);
    // A moving gradient under fine noise, so the set outgrows a small disk.
    uint32_t noise = 2463534242u + static_cast<uint32_t>(count_) * 7919u + shade_;
    for (int row = 0; row < height_; ++row) {
      for (int col = 0; col < width_; ++col) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        y[row * width_ + col] = static_cast<uint8_t>(shade_ + col + row + 3 * count_ + (noise & 0x1F));
      }
    }
    vx_testing::I420Buffer* buffer =
        vx_testing::I420Buffer::Copy(width_, height_, y.data(), width_, uv.data(), width_ / 2, uv.data(), width_ / 2);
    vx_testing::I420VideoFrame frame(buffer, static_cast<uint32_t>(count_ * 90000 / kFps), 0,
                                     vxrtc::kFrameDeviceCamera);
    ++count_;
    encoder_.Encode(&frame, nullptr, nullptr, 0);
  }

  Result OnEncodedImage(const vxrtc::EncodedImage* image, const vxrtc::CodecSpecificInfo*,
                        const vxrtc::RTPFragmentationHeader*) override {
    recorder_->OnEncodedFrame(image, ssrc_);
    return Result();
  }
  void OnDroppedFrame() override {}

 private:
  vxrtc::SpeakerRecorder* recorder_;
  uint32_t ssrc_;
  int width_;
  int height_;
  uint8_t shade_;
  int count_ = 0;
  bool ok_ = false;
  vx_testing::X264Encoder encoder_;
};

std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> frames;
  size_t pos = 0;
  while (pos + 7 <= bytes.size() && bytes[pos] == 0xFF && (bytes[pos + 1] & 0xF0) == 0xF0) {
    const size_t length = ((bytes[pos + 3] & 0x03u) << 11) | (bytes[pos + 4] << 3) | (bytes[pos + 5] >> 5);
    if (length < 7 || pos + length > bytes.size()) break;
    frames.emplace_back(bytes.begin() + pos, bytes.begin() + pos + length);
    pos += length;
  }
  return frames;
}

// Who has an open microphone and who speaks during media second s.
void VoiceAt(int s, std::vector<uint32_t>* users, std::vector<uint8_t>* speaking) {
  const bool a = s < 10 || (s >= 20 && s < 26) || (s >= 28 && s < 34) || s >= 50;
  const bool b = s >= 10 && s < 18;
  const bool c = s >= 18 && s < 20;
  const bool local = s >= 42 && s < 50;
  *users = {kUserA, kUserB};
  *speaking = {a, b};
  if (s < 20) {  // C's microphone closes at 20
    users->push_back(kUserC);
    speaking->push_back(c);
  }
  users->push_back(kLocalUser);  // the conductor lists the local user last
  speaking->push_back(local);
}

void RemoteTable(vxrtc::SpeakerRecorder* recorder, bool a_camera, bool share) {
  std::vector<uint32_t> ssrcs, users;
  std::vector<StreamMediaType> types;
  if (a_camera) {
    ssrcs.push_back(kSsrcA);
    users.push_back(kUserA);
    types.push_back(vxrtc::kMediaTypeCameraVideo);
  }
  ssrcs.push_back(kSsrcB);
  users.push_back(kUserB);
  types.push_back(vxrtc::kMediaTypeCameraVideo);
  if (share) {
    ssrcs.push_back(kSsrcShare);
    users.push_back(kUserB);
    types.push_back(vxrtc::kMediaTypeDesktopVideo);
  }
  recorder->UpdateVideoSsrcMapping(false, ssrcs.data(), users.data(), types.data(),
                                   static_cast<uint32_t>(ssrcs.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const bool paced = argc == 4 && std::strcmp(argv[3], "paced") == 0;
  if (argc != 3 && !paced) {
    std::fprintf(stderr, "usage: %s FOLDER/ AUDIO.aac [paced]\n", argv[0]);
    return 2;
  }
  const std::vector<std::vector<uint8_t>> audio = SplitAdts(vxrtc::test::ReadFile(argv[2]));
  if (audio.size() < static_cast<size_t>(kSeconds * 46)) {
    std::fprintf(stderr, "only %zu ADTS frames in %s\n", audio.size(), argv[2]);
    return 1;
  }
  vxrtc::test::MixerAudioFactory factory;
  vxrtc::test::CountingRecorderObserver observer;
  vxrtc::SpeakerRecorder recorder;
  if (!recorder.Initialize(argv[1], &factory, &observer)) {
    std::fprintf(stderr, "recorder did not initialise in %s\n", argv[1]);
    return 1;
  }
  Participant a(&recorder, kSsrcA, 320, 240, 0);
  Participant b(&recorder, kSsrcB, 320, 240, 80);
  std::unique_ptr<Participant> share;
  if (!a.ok() || !b.ok()) {
    std::fprintf(stderr, "no libx264 encoder\n");
    return 1;
  }
  const uint32_t local_ssrcs[] = {20000000, 20000001};
  const uint32_t local_users[] = {kLocalUser, kLocalUser};
  const StreamMediaType local_types[] = {vxrtc::kMediaTypeNoVideo, vxrtc::kMediaTypeNoVideo};
  recorder.UpdateVideoSsrcMapping(true, local_ssrcs, local_users, local_types, 2);
  RemoteTable(&recorder, true, false);

  size_t next_audio = 0;
  bool muted = false;
  const auto start = std::chrono::steady_clock::now();
  for (int tick = 0; tick < kSeconds * kFps; ++tick) {
    const int ms = tick * 1000 / kFps;
    if (paced) std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
    if (tick % kFps == 0) {
      const int s = tick / kFps;
      // After a reported write failure the host leaves recording off.
      if (s == 0 || (s == 42 && observer.failures == 0)) {
        if (!vxrtc::test::StartSessionAndWait(&recorder, &factory.mixer, muted)) {
          std::fprintf(stderr, "session did not start at %d s\n", s);
          return 1;
        }
      }
      if (s == 40) {
        // Once the mixer is stopped every earlier frame has been handled, by
        // this stop or by the one a failed write made: the failure count is
        // final for the first session.
        recorder.StopRecording();
        for (int i = 0; i < 60000 && factory.mixer.stops() == 0; ++i) usleep(1000);
      }
      if (s == 45 || s == 50) recorder.MuteLocalMicrophone(muted = (s == 45));
      if (s == 20) {
        RemoteTable(&recorder, true, true);
        share.reset(new Participant(&recorder, kSsrcShare, 480, 272, 40));
      }
      if (s == 26) {
        RemoteTable(&recorder, true, false);
        share.reset();
      }
      if (s == 55) RemoteTable(&recorder, false, false);  // A's camera goes off
      if (s == 57) RemoteTable(&recorder, true, false);
      std::vector<uint32_t> users;
      std::vector<uint8_t> speaking;
      VoiceAt(s, &users, &speaking);
      recorder.UpdateVoiceActivity(users.data(), speaking.data(), static_cast<uint32_t>(users.size()));
    }
    a.EncodeFrame();
    if (ms >= 1000) b.EncodeFrame();  // B joins a second later: its key frames fall on odd seconds
    if (share) share->EncodeFrame();
    // 1024 samples at 48 kHz per frame.
    while (next_audio < audio.size() && static_cast<int64_t>(next_audio) * 1024 * 1000 / 48000 <= ms + 1000 / kFps)
      factory.mixer.Deliver(audio[next_audio++]);
  }
  recorder.StopRecording();
  recorder.Finalize();
  std::printf("failures=%d\n", observer.failures.load());
  return 0;
}
