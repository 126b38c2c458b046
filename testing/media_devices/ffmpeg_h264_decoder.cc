#include "testing/media_devices/ffmpeg_h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

#include "testing/media_devices/i420_frame.h"

namespace vx_testing {

FfmpegH264Decoder::~FfmpegH264Decoder() { Release(); }

int32_t FfmpegH264Decoder::InitDecode(const vxrtc::VideoCodec* settings, int32_t /*number_of_cores*/) {
  Release();
  if (settings == nullptr || settings->codecType != vxrtc::kVideoCodecH264) return kError;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return kError;
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
    Release();
    return kError;
  }
  context_->thread_count = 1;
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    Release();
    return kError;
  }
  return kOk;
}

int32_t FfmpegH264Decoder::Decode(const vxrtc::EncodedImage* image, bool /*missing_frames*/,
                                  const vxrtc::RTPFragmentationHeader* /*fragmentation*/,
                                  const vxrtc::CodecSpecificInfo* /*info*/, int64_t /*render_time_ms*/) {
  ++decode_calls_;
  if (context_ == nullptr || callback_ == nullptr) return kUninitialized;
  if (image == nullptr || image->_buffer == nullptr || image->_length == 0 || image->_length > INT32_MAX / 2) {
    return kError;
  }
  if (av_new_packet(packet_, static_cast<int>(image->_length)) < 0) return kError;
  std::memcpy(packet_->data, image->_buffer, image->_length);
  const int sent = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (sent < 0) return kError;
  while (avcodec_receive_frame(context_, frame_) == 0) {
    if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) {
      I420Buffer* buffer = I420Buffer::Copy(frame_->width, frame_->height, frame_->data[0], frame_->linesize[0],
                                            frame_->data[1], frame_->linesize[1], frame_->data[2], frame_->linesize[2]);
      I420VideoFrame picture(buffer, image->_timeStamp, image->user_id_,
                             static_cast<vxrtc::FrameDeviceType>(image->stream_kind_));
      callback_->Decoded(&picture);
    }
    av_frame_unref(frame_);
  }
  return kOk;
}

int32_t FfmpegH264Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return kOk;
}

int32_t FfmpegH264Decoder::Release() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  return kOk;
}

bool FfmpegH264Decoder::Flush() {
  ++flush_calls_;
  if (context_ == nullptr) return false;
  avcodec_flush_buffers(context_);
  return true;
}

}  // namespace vx_testing
