#include "testing/mp4_sink/video_reencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "vx_utility/logging.h"

namespace vx_testing {
namespace {

constexpr int kFrameRate = 24;

// One plane rotated clockwise by 90, 180 or 270 degrees.
void RotatePlane(const uint8_t* src, int src_stride, int width, int height, uint8_t* dst,
                 int dst_stride, int degrees) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int dx = x, dy = y;
      if (degrees == 90) {
        dx = height - 1 - y;
        dy = x;
      } else if (degrees == 180) {
        dx = width - 1 - x;
        dy = height - 1 - y;
      } else if (degrees == 270) {
        dx = y;
        dy = width - 1 - x;
      }
      dst[dy * dst_stride + dx] = src[y * src_stride + x];
    }
  }
}

}  // namespace

VideoReencoder::~VideoReencoder() { Close(); }

bool VideoReencoder::Open(uint32_t width, uint32_t height, uint32_t bitrate_kbps) {
  Close();
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (decoder == nullptr || encoder == nullptr || width == 0 || height == 0 || width % 2 || height % 2) {
    VX_LOG(LS_ERROR) << "no H.264 decoder or libx264 encoder, or a bad size " << width << "x" << height;
    return false;
  }
  decoder_ = avcodec_alloc_context3(decoder);
  encoder_ = avcodec_alloc_context3(encoder);
  decoded_ = av_frame_alloc();
  rotated_ = av_frame_alloc();
  scaled_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!decoder_ || !encoder_ || !decoded_ || !rotated_ || !scaled_ || !packet_) {
    Close();
    return false;
  }
  decoder_->thread_count = 1;
  decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  decoder_->pkt_timebase = AVRational{1, 1000000};

  encoder_->width = static_cast<int>(width);
  encoder_->height = static_cast<int>(height);
  encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder_->time_base = AVRational{1, 1000000};
  encoder_->framerate = AVRational{kFrameRate, 1};
  encoder_->bit_rate = static_cast<int64_t>(bitrate_kbps) * 1000;
  encoder_->gop_size = kFrameRate * 2;
  encoder_->max_b_frames = 0;
  encoder_->thread_count = 2;
  // The MP4 track carries the parameter sets in its sample description.
  encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(encoder_->priv_data, "preset", "veryfast", 0);
  av_opt_set(encoder_->priv_data, "profile", "high", 0);
  av_opt_set(encoder_->priv_data, "x264-params", "log=-1", 0);

  scaled_->format = AV_PIX_FMT_YUV420P;
  scaled_->width = encoder_->width;
  scaled_->height = encoder_->height;
  if (avcodec_open2(decoder_, decoder, nullptr) < 0 || avcodec_open2(encoder_, encoder, nullptr) < 0 ||
      av_frame_get_buffer(scaled_, 0) < 0) {
    VX_LOG(LS_ERROR) << "failed to open the H.264 codecs";
    Close();
    return false;
  }
  rotation_ = 0;
  last_frame_ = INT64_MIN;
  held_ = false;
  return true;
}

void VideoReencoder::Close() {
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  av_frame_free(&decoded_);
  av_frame_free(&rotated_);
  av_frame_free(&scaled_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
}

bool VideoReencoder::Push(int64_t timestamp_us, const uint8_t* data, uint32_t size,
                          const PacketSink& sink) {
  if (decoder_ == nullptr || data == nullptr || size == 0 || size > INT32_MAX / 2) return false;
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  packet_->pts = packet_->dts = timestamp_us;
  const int sent = avcodec_send_packet(decoder_, packet_);
  av_packet_unref(packet_);
  if (sent < 0) {
    VX_LOG(LS_WARNING) << "the decoder refused the access unit at " << timestamp_us << " us";
  }
  return DrainDecoder(sink);
}

bool VideoReencoder::Flush(const PacketSink& sink) {
  if (decoder_ == nullptr) return false;
  avcodec_send_packet(decoder_, nullptr);
  if (!DrainDecoder(sink) || !EncodeHeldPicture(sink)) return false;
  avcodec_send_frame(encoder_, nullptr);
  return DrainEncoder(sink);
}

bool VideoReencoder::DrainDecoder(const PacketSink& sink) {
  while (avcodec_receive_frame(decoder_, decoded_) == 0) {
    const bool ok = TakePicture(decoded_, sink);
    av_frame_unref(decoded_);
    if (!ok) return false;
  }
  return true;
}

const AVFrame* VideoReencoder::Rotated(const AVFrame* picture) {
  if (rotation_ != 90 && rotation_ != 180 && rotation_ != 270) return picture;
  if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) return picture;
  const bool sideways = rotation_ != 180;
  const int width = sideways ? picture->height : picture->width;
  const int height = sideways ? picture->width : picture->height;
  if (rotated_->width != width || rotated_->height != height || rotated_->format != picture->format) {
    av_frame_unref(rotated_);
    rotated_->format = picture->format;
    rotated_->width = width;
    rotated_->height = height;
    if (av_frame_get_buffer(rotated_, 0) < 0) return picture;
  }
  if (av_frame_make_writable(rotated_) < 0) return picture;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    RotatePlane(picture->data[plane], picture->linesize[plane], picture->width >> shift,
                picture->height >> shift, rotated_->data[plane], rotated_->linesize[plane], rotation_);
  }
  return rotated_;
}

bool VideoReencoder::TakePicture(const AVFrame* decoded, const PacketSink& sink) {
  const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp
                                                                       : decoded->pts;
  if (pts == AV_NOPTS_VALUE) {
    VX_LOG(LS_WARNING) << "dropped a picture without a timestamp";
    return true;
  }
  const int64_t frame = av_rescale(pts, kFrameRate, 1000000);
  // The encoder needs increasing timestamps; a picture that would go back
  // is dropped, as a live encoder would.
  if (frame < last_frame_ || (frame == last_frame_ && !held_)) {
    VX_LOG(LS_WARNING) << "dropped a picture whose timestamp does not increase: " << pts;
    return true;
  }
  if (frame > last_frame_ && !EncodeHeldPicture(sink)) return false;
  const AVFrame* picture = Rotated(decoded);
  scaler_ = sws_getCachedContext(scaler_, picture->width, picture->height,
                                 static_cast<AVPixelFormat>(picture->format), scaled_->width,
                                 scaled_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr || av_frame_make_writable(scaled_) < 0) return false;
  sws_scale(scaler_, picture->data, picture->linesize, 0, picture->height, scaled_->data, scaled_->linesize);
  last_frame_ = frame;
  held_ = true;
  return true;
}

bool VideoReencoder::EncodeHeldPicture(const PacketSink& sink) {
  if (!held_) return true;
  held_ = false;
  scaled_->pts = av_rescale(last_frame_, 1000000, kFrameRate);
  if (avcodec_send_frame(encoder_, scaled_) < 0) {
    VX_LOG(LS_ERROR) << "the encoder refused a picture";
    return false;
  }
  return DrainEncoder(sink);
}

bool VideoReencoder::DrainEncoder(const PacketSink& sink) {
  for (;;) {
    const int received = avcodec_receive_packet(encoder_, packet_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    const bool ok = sink(packet_);
    av_packet_unref(packet_);
    if (!ok) return false;
  }
}

}  // namespace vx_testing
