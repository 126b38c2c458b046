#include "vxrtc/media/video/VideoLocalTrack.h"

#include <chrono>
#include <cstring>

#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

// Only a native Intel Mac keeps the camera's 640 x 360 at every level; no
// such host exists on this platform, so the answer starts false.
std::atomic<bool> g_native_intel{false};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t IntervalFor(unsigned int framerate) {
  return framerate == 0 ? VideoLocalTrack::kDefaultInterval : 1000000000LL / framerate;
}

bool ConfigSucceeded(int32_t result) { return result == 0 || result == VideoLocalTrack::kConfigOutOfRange; }

}  // namespace

struct VideoLocalTrack::TypeSettings {
  int32_t create_width;
  int32_t create_height;
  bool desired_from_table;
  int32_t desired_width;
  int32_t desired_height;
  VideoFactory::VideoEncoderType encoder;
  int32_t codec_width;
  int32_t codec_height;
  uint32_t bitrate_kbps;
  int32_t mode;
  RTPPacedSender::Priority priority;
  unsigned int queue_bound;
};

bool VideoLocalTrack::IsNativeIntelProcessor() { return g_native_intel.load(); }
void VideoLocalTrack::SetNativeIntelProcessor(bool native_intel) { g_native_intel.store(native_intel); }

VideoLocalTrack::TypeSettings VideoLocalTrack::SettingsFor(VideoFactory::VideoCapturerType type,
                                                           int32_t desktop_width, int32_t desktop_height) {
  switch (type) {
    case VideoFactory::kCamera:
      return {640, 360, true, 640, 360, VideoFactory::kEncoderCamera, 640, 360, 400, kRealtimeVideo,
              RTPPacedSender::kLowPriority, 300};
    case VideoFactory::kDesktop:
      return {desktop_width, desktop_height, true, desktop_width, desktop_height, VideoFactory::kEncoderDesktop,
              desktop_width, desktop_height, 1200, kScreensharing, RTPPacedSender::kNormalPriority, 600};
    case VideoFactory::kRemoteVideoSource:
      return {640, 360, true, 1280, 720, VideoFactory::kEncoderRemoteVideoSource, 1280, 720, 400, kRealtimeVideo,
              RTPPacedSender::kNormalPriority, 300};
  }
  return {640, 360, false, 0, 0, VideoFactory::kEncoderDefault, 1280, 720, 400, kRealtimeVideo,
          RTPPacedSender::kNormalPriority, 300};
}

unsigned int VideoLocalTrack::GetSendingQueueUpperBound(unsigned int ssrc) {
  if (ssrc == kWebcamSsrc) return 300;
  if (ssrc == kDesktopSsrc) return 600;
  return 0;
}

VideoLocalTrack::VideoLocalTrack() = default;

VideoLocalTrack::~VideoLocalTrack() { Finalize(); }

bool VideoLocalTrack::CheckInited() const {
  if (!inited_) {
    VX_LOG(LS_ERROR) << "Non-inited";
    return false;
  }
  return true;
}

void VideoLocalTrack::SetDesktopCaptureSize(int32_t width, int32_t height) {
  desktop_width_ = width;
  desktop_height_ = height;
}

void VideoLocalTrack::SetWebcamQualityTable(const WebcamQualityTable& table) { webcam_quality_table_ = table; }

bool VideoLocalTrack::GenerateCodecSetting(VideoCodec& codec) {
  const TypeSettings s = SettingsFor(type_, desktop_width_, desktop_height_);
  codec = VideoCodec();
  codec.codecType = kVideoCodecH264;
  std::strncpy(codec.plName, "H264", sizeof codec.plName - 1);
  codec.plType = kPayloadType;
  codec.width = static_cast<uint16_t>(s.codec_width);
  codec.height = static_cast<uint16_t>(s.codec_height);
  codec.startBitrate = codec.maxBitrate = codec.minBitrate = codec.targetBitrate = s.bitrate_kbps;
  codec.maxFramerate = 24;
  codec.qpMax = 56;
  codec.mode = s.mode;
  codec.expect_encode_from_texture = true;
  codec.h264.frame_dropping_on = true;
  codec.h264.key_frame_interval = 2000;
  return true;
}

bool VideoLocalTrack::Initailize(LocalTrackEventObserver* observer, VideoLocalTrackObserver* track_observer,
                                 VideoFrameRelayCallback* relay, VideoFactory* factory,
                                 VideoFactory::VideoCapturerType type, unsigned int ssrc, const char* device,
                                 void* window) {
  Finalize();
  if (factory == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  observer_ = observer;
  track_observer_ = track_observer;
  relay_ = relay;
  factory_ = factory;
  type_ = type;
  ssrc_ = ssrc;
  ntp_base_ms_ = NowMs() + kNtpOffsetMs;
  const TypeSettings s = SettingsFor(type, desktop_width_, desktop_height_);

  if (!factory_->CreateVideoCapture(&capturer_, "local_webcam_track", type, device, window,
                                    static_cast<uint32_t>(s.create_width), static_cast<uint32_t>(s.create_height)) ||
      capturer_ == nullptr) {
    capturer_ = nullptr;
    VX_LOG(LS_ERROR) << "failed in video_factory->CreateVideoCapture";
    return false;
  }
  if (IsCamera()) {
    if (!factory_->CreateVideoRenderer(&renderer_, "local_webcam_track", VideoFactory::kLocalRenderer) ||
        renderer_ == nullptr) {
      renderer_ = nullptr;
      VX_LOG(LS_ERROR) << "failed in video_factory->CreateVideoRenderer";
      return false;
    }
  }
  const VideoSinkWants wants;
  capturer_->AddOrUpdateSink(this, &wants);
  capturer_->RegisterCaptureDeviceConditionCallback(this);
  capturer_->RegisterCaptureStateChangeCallback(this);

  if (s.desired_from_table) {
    desired_format_.width = s.desired_width;
    desired_format_.height = s.desired_height;
  }
  desired_format_.interval = kDefaultInterval;
  desired_format_.fourcc = VideoFormat::kAnyFourcc;
  if (!capturer_->GetBestCaptureFormat(&desired_format_, &best_format_)) {
    VX_LOG(LS_ERROR) << "failed in video_capturer_->GetBestCaptureFormat";
    return false;
  }
  if (capturer_->Start(&best_format_, &desired_format_) == VideoCapture::CS_FAILED) {
    VX_LOG(LS_ERROR) << "failed in video_capturer_->Start";
    return false;
  }
  if (!factory_->CreateVideoEncoder(&encoder_, "", s.encoder) || encoder_ == nullptr) {
    encoder_ = nullptr;
    VX_LOG(LS_ERROR) << "failed in video_factory_->CreateVideoEncoder";
    return false;
  }
  GenerateCodecSetting(codec_);
  if (encoder_->InitEncode(&codec_, 1, 1400) < 0) {
    VX_LOG(LS_ERROR) << "failed in encoder_->InitEncode";
    return false;
  }
  if (encoder_->RegisterEncodeCompleteCallback(this) < 0) {
    VX_LOG(LS_ERROR) << "failed in RegisterEncodeCompleteCallback";
    return false;
  }
  bitrate_ = codec_.targetBitrate * 1000;
  framerate_ = 24;
  repeat_frames_ = false;
  key_frame_watch_.Restart();
  key_frame_gap_watch_.Restart();
  stop_ = false;
  thread_.SetName("VideoLocalTrack");
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    return false;
  }
  inited_ = true;
  return true;
}

bool VideoLocalTrack::Finalize() {
  inited_ = false;
  thread_.Stop();
  VX_LOG(LS_INFO) << "after thread_.Stop, for ssrc = " << ssrc_;
  if (encoder_ != nullptr) {
    encoder_->Release();
    VX_LOG(LS_INFO) << "after encoder_->Release, for ssrc = " << ssrc_;
  }
  if (capturer_ != nullptr) {
    capturer_->Stop();
    capturer_->RemoveSink(this);
    VX_LOG(LS_INFO) << "after video_capturer_->Stop, for ssrc = " << ssrc_;
  }
  {
    std::lock_guard<std::mutex> lock(frame_mutex_);
    frames_.clear();
  }
  if (factory_ != nullptr) {
    if (renderer_ != nullptr) {
      factory_->ReleaseVideoRenderer(renderer_);
      VX_LOG(LS_INFO) << "after video_factory_->ReleaseVideoRenderer, for ssrc = " << ssrc_;
    }
    if (encoder_ != nullptr) {
      factory_->ReleaseVideoEncoder(encoder_);
      VX_LOG(LS_INFO) << "after video_factory_->ReleaseVideoEncoder, for ssrc = " << ssrc_;
    }
    if (capturer_ != nullptr) {
      factory_->ReleaseVideoCapture(capturer_);
      VX_LOG(LS_INFO) << "after video_factory_->ReleaseVideoCapture, for ssrc = " << ssrc_;
    }
  }
  if (RTPPacedSender* pacer = pacer_.load()) pacer->DeregisterSendingInfo(ssrc_);
  muted_ = false;
  streaming_ = false;
  bitrate_ = 0;
  bitrate_given_ = 0;
  framerate_ = 0;
  ssrc_ = 0;
  ntp_base_ms_ = 0;
  last_ntp_time_ms_ = 0;
  observer_ = nullptr;
  track_observer_ = nullptr;
  relay_ = nullptr;
  factory_ = nullptr;
  capturer_ = nullptr;
  renderer_ = nullptr;
  encoder_ = nullptr;
  pacer_ = nullptr;
  type_ = VideoFactory::kCamera;
  key_frame_watch_.Stop();
  key_frame_gap_watch_.Stop();
  repeat_frames_ = false;
  encoder_configured_ = false;
  webcam_width_ = 640;
  webcam_height_ = 360;
  webcam_quality_index_ = 0;
  rotation_override_ = -1;
  return true;
}

bool VideoLocalTrack::StartStreaming(RTPPacedSender* pacer) {
  if (!CheckInited()) return false;
  if (pacer == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  pacer_ = pacer;
  const RTPPacedSender::Priority priority = IsCamera() ? RTPPacedSender::kLowPriority : RTPPacedSender::kNormalPriority;
  if (!pacer->RegisterSendingInfo(ssrc_, false, priority)) {
    VX_LOG(LS_ERROR) << "failed in rtp_paced_sender_->RegisterSendingInfo";
    return false;
  }
  const uint32_t bitrate = bitrate_;
  pacer->UpdateUpdateBandwidth(ssrc_, bitrate);
  bitrate_given_ = bitrate;
  streaming_ = true;
  return true;
}

bool VideoLocalTrack::SelectCapturer(const char* device, void* window) {
  if (!CheckInited()) return false;
  if (!capturer_->SelectCapturer(device, window)) {
    VX_LOG(LS_ERROR) << "failed in video_capturer_->SelectCapturer";
    return false;
  }
  return true;
}

bool VideoLocalTrack::Mute(bool mute) {
  if (!CheckInited()) return false;
  VX_LOGF(LS_INFO, "Mute is_mute = %u", static_cast<unsigned>(mute));
  if (mute == muted_) return true;
  std::lock_guard<std::mutex> lock(device_mutex_);
  if (mute) {
    muted_ = true;
    if (renderer_) renderer_->Enable(false);
    capturer_->Stop();
  } else {
    muted_ = false;
    capturer_->Start(&best_format_, &desired_format_);
    if (renderer_) renderer_->Enable(true);
  }
  return true;
}

int32_t VideoLocalTrack::ConfigEncodeAndReport() {
  const int32_t result = encoder_->ConfigEncode(&codec_);
  const bool configured = result == 0;
  if (configured != encoder_configured_) {
    encoder_configured_ = configured;
    bool is_desktop = type_ == VideoFactory::kDesktop;
    bool flag = configured;
    if (observer_) observer_->OnEvent(LocalTrackEventObserver::kEncoderConfigChanged, &is_desktop, &flag);
  }
  return result;
}

bool VideoLocalTrack::Reconfigure(int32_t width, int32_t height, unsigned int framerate, const uint32_t* bitrate_bps) {
  VideoFormat preferred;
  preferred.width = width;
  preferred.height = height;
  preferred.interval = IntervalFor(framerate);
  preferred.fourcc = VideoFormat::kAnyFourcc;
  if (!capturer_->ChangePrefer(&preferred)) {
    VX_LOG(LS_WARNING) << "failed in video_capturer_->ChangePrefer";
    return false;
  }
  desired_format_.interval = preferred.interval;
  if (bitrate_bps != nullptr) {
    const uint32_t kbps = *bitrate_bps / 1000;
    codec_.startBitrate = codec_.maxBitrate = codec_.minBitrate = codec_.targetBitrate = kbps;
    codec_.maxFramerate = static_cast<uint8_t>(framerate);
  }
  if (!ConfigSucceeded(ConfigEncodeAndReport())) {
    VX_LOG(LS_WARNING) << "failed in encoder_->ConfigEncode";
    return false;
  }
  return true;
}

bool VideoLocalTrack::ConfigureQuality(unsigned int bitrate_bps, unsigned int framerate) {
  if (!CheckInited()) return false;
  if (bitrate_bps == bitrate_ && framerate == framerate_) return true;
  VX_LOGF(LS_INFO, "bitrate = %u, framerate = %u", bitrate_bps, framerate);
  VideoFormat preferred;
  if (IsCamera()) {
    preferred.width = 640;
    preferred.height = 360;
    codec_.width = static_cast<uint16_t>(IsNativeIntelProcessor() ? 640 : webcam_width_.load());
    codec_.height = static_cast<uint16_t>(IsNativeIntelProcessor() ? 360 : webcam_height_.load());
  } else if (type_ == VideoFactory::kDesktop) {
    preferred.width = desktop_width_;
    preferred.height = desktop_height_;
  } else {
    preferred.width = 1280;
    preferred.height = 720;
  }
  if (!Reconfigure(preferred.width, preferred.height, framerate, &bitrate_bps)) return false;
  bitrate_ = bitrate_bps;
  framerate_ = framerate;
  return true;
}

bool VideoLocalTrack::SetWebcamResolution(unsigned int width, unsigned int height) {
  if (!CheckInited()) return false;
  if (!IsCamera()) {
    VX_LOG(LS_ERROR) << "Not webcam track";
    return false;
  }
  if (width == 0 || height == 0) {
    VX_LOG(LS_ERROR) << "width/height is wrong";
    return false;
  }
  if (static_cast<int32_t>(width) == webcam_width_ && static_cast<int32_t>(height) == webcam_height_) return true;

  QualityVideoIndex index = webcam_quality_index_;
  if (width == 640 && height == 360) index = 0;
  if (width == 320 && height == 180) index = 1;
  if (width == 192 && height == 108) index = 2;

  uint32_t bitrate = bitrate_;
  uint32_t framerate = framerate_;
  const auto entry = webcam_quality_table_.find(index);
  const bool from_table = entry != webcam_quality_table_.end();
  if (from_table) {
    bitrate = entry->second.first * 1000;
    framerate = entry->second.second;
    VX_LOGF(LS_INFO, "bitrate = %u, framerate = %u", bitrate, framerate);
  }
  key_frame_interval_ms_ = index.index == 0 ? 2000 : 3000;

  codec_.width = static_cast<uint16_t>(IsNativeIntelProcessor() ? 640 : width);
  codec_.height = static_cast<uint16_t>(IsNativeIntelProcessor() ? 360 : height);
  // The camera keeps capturing 640 x 360; the encoder scales.
  if (!Reconfigure(640, 360, framerate, from_table ? &bitrate : nullptr)) return false;
  webcam_quality_index_ = index;
  webcam_width_ = static_cast<int32_t>(width);
  webcam_height_ = static_cast<int32_t>(height);
  framerate_ = framerate;
  bitrate_ = bitrate;
  return true;
}

bool VideoLocalTrack::SetVideoRotationAngle(int angle) {
  if (!CheckInited()) return false;
  rotation_override_ = angle;
  return true;
}

bool VideoLocalTrack::SetVirtualBK(int mode, const char* image_path) {
  if (!CheckInited()) return false;
  if (!IsCamera()) {
    VX_LOG(LS_ERROR) << "Not webcam track";
    return false;
  }
  if (capturer_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  capturer_->SetVirtualBK(mode, image_path);
  return true;
}

bool VideoLocalTrack::SetPreferHWEnc(bool prefer) {
  if (!CheckInited()) return false;
  if (encoder_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  encoder_->SetPreferHWEnc(prefer);
  return true;
}

bool VideoLocalTrack::GetEncType(int* type) {
  if (!CheckInited()) return false;
  if (encoder_ == nullptr || type == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  encoder_->GetEncType(type);
  return true;
}

bool VideoLocalTrack::SetD3DManger(void*, void*) {
  if (!CheckInited()) return false;
  if (encoder_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  return true;
}

bool VideoLocalTrack::GetDx9CapsType(int, int*) {
  if (!CheckInited()) return false;
  if (encoder_ == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  return true;
}

void VideoLocalTrack::OnFrame(const VideoFrame* frame) {
  if (frame == nullptr) return;
  const uint32_t ssrc = ssrc_;
  if (track_observer_) track_observer_->OnCaptureVideoFrame(ssrc);
  if (muted_) {
    if (track_observer_) track_observer_->OnMuteCapturedVideoFrame(ssrc);
    return;
  }
  auto wrapper = std::make_unique<VideoFrameWrapper>(*frame);
  wrapper->set_capture_time_us(NowUs());
  int64_t ntp = frame->ntp_time_ms();
  if (ntp <= 0) {
    const int64_t render = frame->render_time_ms();
    ntp = (render != 0 ? render : NowMs()) + ntp_base_ms_;
  }
  wrapper->set_ntp_time_ms(ntp);
  wrapper->set_timestamp(static_cast<uint32_t>(ntp * 90));

  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (ntp <= last_ntp_time_ms_) {
    VX_LOG(LS_ERROR) << "Same/old NTP timestamp (" << ntp << " <= " << last_ntp_time_ms_
                     << ") for incoming frame. Dropping.";
    return;
  }
  last_ntp_time_ms_ = ntp;
  if (!frames_.empty()) {
    frames_.clear();
    if (track_observer_) track_observer_->OnDropByEncoderCapturedVideoFrame(ssrc);
  }
  const int32_t rotation = rotation_override_;
  if (rotation >= 0) wrapper->set_rotation(static_cast<VideoRotation>(rotation));
  frames_.push_back(std::move(wrapper));
  frame_arrived_.Set();
}

std::unique_ptr<VideoFrameWrapper> VideoLocalTrack::TakeQueuedFrame() {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (frames_.empty()) return nullptr;
  std::unique_ptr<VideoFrameWrapper> frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

void VideoLocalTrack::ShowInPreview(const VideoFrame* frame) {
  std::lock_guard<std::mutex> lock(device_mutex_);
  if (!muted_ && renderer_ != nullptr) renderer_->OnFrame(frame);
}

void VideoLocalTrack::Run(vx_utility::Thread*) {
  const unsigned int bound = SettingsFor(type_, desktop_width_, desktop_height_).queue_bound;
  std::unique_ptr<VideoFrameWrapper> held;
  while (!stop_) {
    RTPPacedSender* pacer = pacer_.load();
    if (!streaming_ || pacer == nullptr || !pacer->IsConnectionReady()) {
      held.reset();
      std::unique_ptr<VideoFrameWrapper> frame = TakeQueuedFrame();
      if (frame && !streaming_) ShowInPreview(frame.get());
      vx_utility::Thread::Sleep(10);
      continue;
    }
    if (muted_) {
      held.reset();
      vx_utility::Thread::Sleep(10);
    }
    const uint32_t bitrate = bitrate_;
    if (bitrate != bitrate_given_) {
      pacer->UpdateUpdateBandwidth(ssrc_, bitrate);
      bitrate_given_ = bitrate;
    }
    if (std::unique_ptr<VideoFrameWrapper> frame = TakeQueuedFrame()) {
      if (held && track_observer_) track_observer_->OnDropByNetworkCapturedVideoFrame(ssrc_);
      held = std::move(frame);
    }
    if (!held) {
      // Bounded so a change of the streaming or mute state is seen soon.
      frame_arrived_.Wait(kNoFrameWaitMs);
      continue;
    }
    unsigned int size = 0;
    uint64_t pushed = 0;
    uint64_t popped = 0;
    pacer->SendingQueueSizeStatistics(ssrc_, size, pushed, popped);
    if (track_observer_) track_observer_->OnTraceVideoQSize(ssrc_, size);
    if (size > bound) {
      vx_utility::Thread::Sleep(1);
      continue;
    }
    ShowInPreview(held.get());
    if (track_observer_) track_observer_->OnEncodeVideoFrame(ssrc_, false);
    {
      std::lock_guard<std::mutex> lock(device_mutex_);
      if (!muted_) {
        CodecSpecificInfo info;
        info.codecType = kVideoCodecH264;
        info.codec_name = "H264";
        info.H264.packetization_mode = 0;
        const FrameType types[1] = {kVideoFrameDelta};
        if (encoder_->Encode(held.get(), &info, types, 1) != 0)
          VX_LOGF(LS_WARNING, "failed in encoder_->Encode, for ssrc = %d", static_cast<int>(ssrc_));
      }
    }
    held.reset();
  }
}

VideoEncoder::EncodedImageCallback::Result VideoLocalTrack::OnEncodedImage(
    const EncodedImage* image, const CodecSpecificInfo* info, const RTPFragmentationHeader* fragmentation) {
  Result result;
  RTPPacedSender* pacer = pacer_.load();
  if (image == nullptr || pacer == nullptr) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    result.error = Result::ERROR_SEND_FAILED;
    return result;
  }
  RTPTypeHeader header;
  header.Video.rotation = image->rotation_;
  header.Video.playout_delay = image->playout_delay_;
  header.Video.width = static_cast<uint16_t>(image->_encodedWidth);
  header.Video.height = static_cast<uint16_t>(image->_encodedHeight);
  if (info != nullptr) {
    header.Video.codec_type = kRtpVideoH264;
    header.Video.h264.packetization_mode = static_cast<H264PacketizationMode>(info->H264.packetization_mode);
  }
  if (image->_frameType == kVideoFrameKey) {
    const int64_t gap = key_frame_gap_watch_.TimeInMilliseconds();
    if (gap > 2 * key_frame_interval_ms_.load())
      VX_LOG(LS_WARNING) << "ssrc = " << ssrc_ << " key frame gap is too long, gap = " << gap;
    key_frame_watch_.Restart();
    key_frame_gap_watch_.Restart();
  }
  if (!pacer->SendingOutgoingData(ssrc_, image->_frameType, kPayloadType, image->_timeStamp,
                                  image->capture_time_ms_, image->_buffer, static_cast<unsigned int>(image->_length),
                                  fragmentation, &header)) {
    VX_LOG(LS_ERROR) << "failed in rtp_sender_->ProcessOutgoingData";
    result.error = Result::ERROR_SEND_FAILED;
    return result;
  }
  if (relay_) relay_->OnEncodedFrame(image, ssrc_);
  if (track_observer_) track_observer_->OnSendEncodedVideoFrame(ssrc_, *image);
  return result;
}

void VideoLocalTrack::OnDeviceConditionChange(VideoCapture::CaptureDeviceCondition condition, void* data) {
  VX_LOGF(LS_INFO, "OnVideoCaptureNotify, capture_cond = %d", static_cast<int>(condition));
  const int32_t reported = condition < VideoCapture::CAPTURE_DEVICE_CONDITION_COUNT ? condition : 0;
  if (observer_) observer_->OnVideoCaptureNotify(reported, "", data);
}

}  // namespace vxrtc
