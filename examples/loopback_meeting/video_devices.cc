/*
 * Carries one participant's pictures between the engine and the test devices: painted frames are
 * scaled and encoded on the way out, and decoded remote frames end up in files. VideoDevices
 * creates the devices and passes them its ReceivedVideo and ThreadOwners as plain pointers, so
 * both must outlive the devices that use them. The encoder, decoder and file renderer claim the
 * thread they are called on, which lets SplitCpu charge its time to the participant. File
 * renderers feed ReceivedVideo::Add, which opens writers as new senders and sizes appear, until
 * Close ends all writing.
 */
#include "examples/loopback_meeting/video_devices.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "examples/loopback_meeting/device_name.h"
#include "examples/loopback_meeting/scaler.h"
#include "examples/loopback_meeting/test_pattern.h"
#include "testing/media_devices/ffmpeg_h264_decoder.h"
#include "testing/media_devices/i420_frame.h"
#include "testing/media_devices/local_video_factory.h"
#include "testing/media_devices/synthetic_capturer.h"

namespace loopback_meeting {

namespace {

constexpr char kCameraName[] = "test-pattern";
// Goes into the file header only. Frames are appended as they arrive, so 300 frames play for 10
// seconds however long they took to come in.
constexpr int kFileFps = 30;

// A scaled picture keeps the times of the frame it came from.
class ScaledFrame : public vx_testing::I420VideoFrame {
 public:
  // The three times that the base constructor is not given are copied here and served by the
  // overrides below.
  ScaledFrame(vx_testing::I420Buffer* buffer, const vxrtc::VideoFrame& from)
      : I420VideoFrame(buffer, from.timestamp(), from.userId(), from.frameDeviceType()),
        render_ms_(from.render_time_ms()),
        ntp_ms_(from.ntp_time_ms()),
        timestamp_us_(from.timestamp_us()) {}
  int64_t render_time_ms() const override { return render_ms_; }
  int64_t ntp_time_ms() const override { return ntp_ms_; }
  int64_t timestamp_us() const override { return timestamp_us_; }

 private:
  int64_t render_ms_;
  int64_t ntp_ms_;
  int64_t timestamp_us_;
};

class FileRenderer : public vxrtc::VideoRenderer {
 public:
  FileRenderer(ReceivedVideo* received, ThreadOwners* owners, int participant)
      : received_(received), owners_(owners), participant_(participant) {}
  void OnFrame(const vxrtc::VideoFrame* frame) override {
    // Claimed before the frame is looked at, so the thread is charged to the participant even
    // while the renderer is disabled.
    owners_->Claim(participant_);
    if (frame != nullptr && enabled_) received_->Add(frame);
  }
  bool Flush() override { return true; }
  void Enable(bool enable) override { enabled_ = enable; }

 private:
  ReceivedVideo* received_;
  ThreadOwners* owners_;
  const int participant_;
  // Atomic so that Enable may run on another thread than OnFrame.
  std::atomic<bool> enabled_{true};
};

// The engine decodes on a thread of its own; it is named the participant's
// decoder thread.
class NamingDecoder : public vx_testing::FfmpegH264Decoder {
 public:
  NamingDecoder(ThreadOwners* owners, int participant) : owners_(owners), participant_(participant) {}
  int32_t Decode(const vxrtc::EncodedImage* image, bool missing_frames,
                 const vxrtc::RTPFragmentationHeader* fragmentation, const vxrtc::CodecSpecificInfo* info,
                 int64_t render_time_ms) override {
    // SplitCpu needs both calls: the name puts the time under decoder instead of engine, and the
    // claim says whose it is. They are repeated on every frame because the thread is known only
    // here, and both return early once done.
    NameThisThread(kDecoderThread);
    owners_->Claim(participant_);
    return FfmpegH264Decoder::Decode(image, missing_frames, fragmentation, info, render_time_ms);
  }

 private:
  ThreadOwners* owners_;
  const int participant_;
};

// A camera with one picture size, the test pattern at 30 frames a second
// unless the engine asks for another rate; the encoder scales to the size
// the engine sends.
class PatternCamera : public vx_testing::SyntheticCapturer {
 public:
  PatternCamera(int width, int height) : SyntheticCapturer(true, Paint), width_(width), height_(height) {}
  // The base class settles the format first, then the size is replaced by the camera's own,
  // whatever `desired` asks for. An interval that is missing or negative becomes 33333333 ns,
  // about 30 frames a second.
  bool GetBestCaptureFormat(const vxrtc::VideoFormat* desired, vxrtc::VideoFormat* best) override {
    if (!SyntheticCapturer::GetBestCaptureFormat(desired, best)) return false;
    best->width = width_;
    best->height = height_;
    if (best->interval <= 0) best->interval = kFrameIntervalNs;
    return true;
  }

 private:
  static constexpr int64_t kFrameIntervalNs = 1000000000 / 30;
  static vx_testing::I420Buffer* Paint(int width, int height, uint32_t n);

  const int width_;
  const int height_;
};

// Static because the constructor passes it to the base class as a plain function. It names its
// thread but claims nothing, since camera time is counted under devices and not per participant.
vx_testing::I420Buffer* PatternCamera::Paint(int width, int height, uint32_t n) {
  NameThisThread(kCameraThread);
  const I420Picture p = PaintPattern(width, height, n);
  // Chroma planes have half the width, rounded up: 641 pixels of luma need 321 of chroma.
  const int cw = (width + 1) / 2;
  return vx_testing::I420Buffer::Copy(width, height, p.y.data(), width, p.u.data(), cw, p.v.data(), cw);
}

}  // namespace

void ReceivedVideo::Add(const vxrtc::VideoFrame* frame) {
  const int width = frame->width();
  const int height = frame->height();
  // A track shows pictures of user 0 before a sender is mapped to it.
  if (width <= 0 || height <= 0 || frame->userId() == 0) return;
  const auto key = std::make_tuple(frame->userId(), width, height);
  std::lock_guard<std::mutex> lock(mutex_);
  // Tested under the same lock that Close holds, so no file is opened or written after Close has
  // run.
  if (closed_) return;
  auto it = writers_.find(key);
  if (it == writers_.end()) {
    // A sender's first file carries no size in its name; later sizes do. With prefix "a", user 7
    // at 640x360 gets a_video_from_7.y4m, and a change to 320x180 opens
    // a_video_from_7_320x180.y4m. Going back to 640x360 finds the first writer again and appends
    // to it.
    const bool first = std::none_of(paths_.begin(), paths_.end(),
                                    [&](const auto& entry) { return std::get<0>(entry.first) == frame->userId(); });
    char name[160];
    if (first) {
      std::snprintf(name, sizeof name, "%s_video_from_%u.y4m", prefix_.c_str(), frame->userId());
    } else {
      std::snprintf(name, sizeof name, "%s_video_from_%u_%dx%d.y4m", prefix_.c_str(), frame->userId(), width,
                    height);
    }
    paths_[key] = folder_ + "/" + name;
    it = writers_.emplace(key, std::make_unique<Y4mWriter>(paths_[key], width, height, kFileFps)).first;
    // The failed writer stays in the map, so later frames of this key neither try to open the file
    // again nor report it again from here.
    if (!it->second->ok()) errors_->Report(paths_[key], it->second->error());
  }
  Y4mWriter& writer = *it->second;
  // Testing ok() first keeps a writer that has already failed from being reported on every frame.
  if (writer.ok() && !writer.Write(frame->DataY(), frame->StrideY(), frame->DataU(), frame->StrideU(),
                                   frame->DataV(), frame->StrideV()))
    errors_->Report(paths_[key], writer.error());
}

void ReceivedVideo::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (auto& entry : writers_) {
    if (!entry.second->Close()) errors_->Report(paths_[entry.first], entry.second->error());
  }
}

// Returns copies made under the lock, so the caller can read them while frames still arrive. A
// file that could not be opened is listed too, with 0 frames and its error text.
std::vector<ReceivedVideo::File> ReceivedVideo::files() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<File> out;
  for (const auto& entry : writers_) {
    out.push_back({paths_[entry.first], std::get<0>(entry.first), std::get<1>(entry.first),
                   std::get<2>(entry.first), entry.second->frames(), entry.second->error()});
  }
  return out;
}

// Adds up all sizes of one sender: 100 frames at 640x360 and 20 at 320x180 give 120. The lock is
// left to files(), because mutex_ is not recursive and taking it here as well would deadlock.
int ReceivedVideo::frames_from(uint32_t user_id) {
  int frames = 0;
  for (const File& file : files()) {
    if (file.user_id == user_id) frames += file.frames;
  }
  return frames;
}

int32_t ScalingEncoder::InitEncode(const vxrtc::VideoCodec* settings, int32_t cores, size_t max_payload_size) {
  if (settings != nullptr) {
    // Guards the size against an Encode on another thread; the lock is dropped before the inner
    // encoder is called.
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = settings->width;
    height_ = settings->height;
  }
  return inner_.InitEncode(settings, cores, max_payload_size);
}

// Lets the target size change in mid-stream; the next Encode scales to the new one. Null settings
// leave the size as it was.
int32_t ScalingEncoder::ConfigEncode(const vxrtc::VideoCodec* settings) {
  if (settings != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = settings->width;
    height_ = settings->height;
  }
  return inner_.ConfigEncode(settings);
}

int32_t ScalingEncoder::Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                               const vxrtc::FrameType* frame_types, int32_t frame_type_count) {
  NameThisThread(kEncoderThread);
  owners_->Claim(participant_);
  I420Picture scaled;
  {
    // Width and height are copied together, so a concurrent ConfigEncode cannot mix an old width
    // with a new height. Scaling and encoding then run without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    scaled.width = width_;
    scaled.height = height_;
  }
  // Frames go through untouched when they already fit or when no size has been set yet; a null
  // frame is left to the inner encoder.
  if (frame == nullptr || scaled.width <= 0 || (frame->width() == scaled.width && frame->height() == scaled.height))
    return inner_.Encode(frame, info, frame_types, frame_type_count);
  // The engine's frames hand out their pixels through the buffer only.
  vxrtc::VideoFrameBuffer* buffer = frame->GetVideoFrameBuffer();
  if (buffer == nullptr) return vx_testing::X264Encoder::kError;
  const bool ok = ScaleI420(buffer->DataY(), buffer->StrideY(), buffer->DataU(), buffer->StrideU(), buffer->DataV(),
                            buffer->StrideV(), buffer->width(), buffer->height(), &scaled);
  // Released before `ok` is tested, so the failure path gives up the buffer too; the result is
  // already in `scaled`.
  buffer->Release();
  if (!ok) return vx_testing::X264Encoder::kError;
  const int cw = (scaled.width + 1) / 2;
  // The planes in `scaled` have no row padding, so the strides equal the plane widths: 640, 320
  // and 320 for a 640x360 picture. The frame lives on this stack and is gone once Encode returns.
  ScaledFrame out(vx_testing::I420Buffer::Copy(scaled.width, scaled.height, scaled.y.data(), scaled.width,
                                               scaled.u.data(), cw, scaled.v.data(), cw),
                  *frame);
  return inner_.Encode(&out, info, frame_types, frame_type_count);
}

// All remote renderers share one ReceivedVideo, which sorts the pictures by sender; other renderer
// types discard theirs.
bool VideoDevices::CreateVideoRenderer(vxrtc::VideoRenderer** out, const char*, VideoRendererType type) {
  return type == kRemoteRenderer ? MakeDevice<FileRenderer>(out, received_, owners_, participant_)
                                 : MakeDevice<vx_testing::NullRenderer>(out);
}

bool VideoDevices::ReleaseVideoRenderer(vxrtc::VideoRenderer* renderer) { return ReleaseDevice(renderer); }

bool VideoDevices::GetVideoCapturerCount(VideoCapturerType type, uint32_t* count) {
  // Every type but desktop has exactly one camera, which matches the single index that
  // GetVideoCapturerInfo accepts.
  if (count == nullptr) return false;
  *count = type == kDesktop ? 0 : 1;
  return true;
}

bool VideoDevices::GetVideoCapturerInfo(VideoCapturerType type, uint32_t index, char* friendly_name,
                                        char* unique_name, uint32_t* friendly_name_length,
                                        uint32_t* unique_name_length) {
  if (type == kDesktop || index != 0) return false;
  return CopyDeviceName(kCameraName, friendly_name, friendly_name_length) &&
         CopyDeviceName(kCameraName, unique_name, unique_name_length);
}

// The requested width and height are ignored: the camera keeps the size given to VideoDevices, and
// ScalingEncoder makes the size that is sent.
bool VideoDevices::CreateVideoCapture(vxrtc::VideoCapture** out, const char*, VideoCapturerType type, const char*,
                                      void*, uint32_t, uint32_t) {
  return type != kDesktop && MakeDevice<PatternCamera>(out, camera_width_, camera_height_);
}

bool VideoDevices::ReleaseVideoCapture(vxrtc::VideoCapture* capture) { return ReleaseDevice(capture); }

// Each encoder has its own target size and inner encoder, so several streams can run at different
// sizes.
bool VideoDevices::CreateVideoEncoder(vxrtc::VideoEncoder** out, const char*, VideoEncoderType) {
  return MakeDevice<ScalingEncoder>(out, owners_, participant_);
}

bool VideoDevices::ReleaseVideoEncoder(vxrtc::VideoEncoder* encoder) { return ReleaseDevice(encoder); }

bool VideoDevices::CreateVideoDecoder(vxrtc::VideoDecoder** out, const char*, VideoDecoderType) {
  return MakeDevice<NamingDecoder>(out, owners_, participant_);
}

bool VideoDevices::ReleaseVideoDecoder(vxrtc::VideoDecoder* decoder) { return ReleaseDevice(decoder); }

}  // namespace loopback_meeting
