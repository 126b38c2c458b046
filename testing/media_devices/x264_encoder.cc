#include "testing/media_devices/x264_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

#include "vxrtc/media/video/h264/h264_common.h"

namespace vx_testing {

X264Encoder::~X264Encoder() { Release(); }

vxrtc::VideoCodec X264Encoder::settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

int32_t X264Encoder::InitEncode(const vxrtc::VideoCodec* settings, int32_t, size_t) {
  if (settings == nullptr || settings->codecType != vxrtc::kVideoCodecH264 || settings->width == 0 ||
      settings->height == 0 || settings->maxFramerate == 0)
    return kError;
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  settings_ = *settings;
  return OpenLocked();
}

int32_t X264Encoder::OpenLocked() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return kError;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    CloseLocked();
    return kError;
  }
  const int fps = settings_.maxFramerate;
  context_->width = settings_.width;
  context_->height = settings_.height;
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->time_base = AVRational{1, 90000};
  context_->framerate = AVRational{fps, 1};
  context_->bit_rate = static_cast<int64_t>(settings_.targetBitrate) * 1000;
  context_->rc_max_rate = context_->bit_rate;
  context_->rc_buffer_size = static_cast<int>(context_->bit_rate);  // one second
  context_->gop_size = fps * kKeyFrameIntervalMs / 1000;
  context_->keyint_min = context_->gop_size;
  context_->max_b_frames = 0;
  context_->thread_count = 1;
  av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
  av_opt_set(context_->priv_data, "x264-params", "scenecut=0:repeat-headers=1", 0);
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    CloseLocked();
    return kError;
  }
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = settings_.width;
  frame_->height = settings_.height;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    CloseLocked();
    return kError;
  }
  ++configs;
  return kOk;
}

void X264Encoder::CloseLocked() {
  if (context_) avcodec_free_context(&context_);
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
}

int32_t X264Encoder::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  callback_ = callback;
  return kOk;
}

int32_t X264Encoder::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
  callback_ = nullptr;
  return kOk;
}

int32_t X264Encoder::ConfigEncode(const vxrtc::VideoCodec* settings) {
  if (settings == nullptr || settings->maxFramerate == 0 || settings->width == 0 || settings->height == 0)
    return kError;
  std::lock_guard<std::mutex> lock(mutex_);
  // Reopened at the new rate and size; the next frame is a key frame.
  CloseLocked();
  settings_ = *settings;
  return OpenLocked();
}

int32_t X264Encoder::Encode(const vxrtc::VideoFrame* frame, const vxrtc::CodecSpecificInfo* info,
                            const vxrtc::FrameType*, int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_ == nullptr || callback_ == nullptr) return kError;
  if (frame == nullptr) return kError;
  vxrtc::VideoFrameBuffer* buffer = frame->GetVideoFrameBuffer();
  if (buffer == nullptr) return kError;
  if (av_frame_make_writable(frame_) < 0) {
    buffer->Release();
    return kError;
  }
  // Scaled by cropping or padding with black: the encoder's size wins.
  const int width = context_->width;
  const int height = context_->height;
  const int copy_w = std::min(width, buffer->width());
  const int copy_h = std::min(height, buffer->height());
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    const uint8_t* src = plane == 0 ? buffer->DataY() : plane == 1 ? buffer->DataU() : buffer->DataV();
    const int src_stride = plane == 0 ? buffer->StrideY() : plane == 1 ? buffer->StrideU() : buffer->StrideV();
    const int rows = (height + shift) >> shift;
    const int cols = (width + shift) >> shift;
    for (int r = 0; r < rows; ++r) {
      uint8_t* dst = frame_->data[plane] + r * frame_->linesize[plane];
      std::memset(dst, plane == 0 ? 16 : 128, cols);
      if (r < ((copy_h + shift) >> shift)) std::memcpy(dst, src + r * src_stride, (copy_w + shift) >> shift);
    }
  }
  buffer->Release();
  frame_->pts = frame->timestamp();
  if (avcodec_send_frame(context_, frame_) < 0) return kError;
  while (avcodec_receive_packet(context_, packet_) == 0) {
    output_.assign(packet_->data, packet_->data + packet_->size);
    const std::vector<vxrtc::H264::NaluIndex> nalus = 
        vxrtc::H264::FindNaluIndices(output_.data(), static_cast<uint32_t>(output_.size()));
    vxrtc::RTPFragmentationHeader fragmentation;
    fragmentation.VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(nalus.size()));
    for (size_t i = 0; i < nalus.size(); ++i) {
      fragmentation.fragmentationOffset[i] = nalus[i].payload_offset;
      fragmentation.fragmentationLength[i] = nalus[i].payload_size;
    }
    vxrtc::EncodedImage image;
    image._encodedWidth = static_cast<uint32_t>(width);
    image._encodedHeight = static_cast<uint32_t>(height);
    image._timeStamp = frame->timestamp();
    image.ntp_time_ms_ = frame->ntp_time_ms();
    image.capture_time_ms_ = frame->render_time_ms();
    image._frameType = (packet_->flags & AV_PKT_FLAG_KEY) ? vxrtc::kVideoFrameKey : vxrtc::kVideoFrameDelta;
    image._buffer = output_.data();
    image._length = output_.size();
    image._size = output_.size();
    image.rotation_ = frame->rotation();
    av_packet_unref(packet_);
    callback_->OnEncodedImage(&image, info, &fragmentation);
  }
  return kOk;
}

}  // namespace vx_testing
