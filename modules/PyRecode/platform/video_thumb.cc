#include "modules/PyRecode/platform/video_thumb.h"

#include "modules/PyRecode/recode_rules.h"

namespace pyrecode {

namespace {

// The first frame at or after |target| (stream time base), or the last one
// decoded before the end.
FramePtr DecodeFrameAt(AVFormatContext* fmt, AVStream* stream, AVCodecContext* dec,
                       int64_t target) {
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  FramePtr last;
  if (!packet || !frame) return nullptr;
  bool draining = false;
  while (true) {
    if (!draining) {
      int rc = av_read_frame(fmt, packet.get());
      if (rc < 0) {
        draining = true;
        avcodec_send_packet(dec, nullptr);
      } else {
        if (packet->stream_index == stream->index) avcodec_send_packet(dec, packet.get());
        av_packet_unref(packet.get());
      }
    }
    while (true) {
      int rc = avcodec_receive_frame(dec, frame.get());
      if (rc == AVERROR(EAGAIN)) break;
      if (rc < 0) return last;  // end of stream or a decoder failure
      int64_t pts = frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE || pts >= target) return frame;
      last = std::move(frame);
      frame.reset(av_frame_alloc());
      if (!frame) return last;
    }
  }
}

}  // namespace

bool GrabThumbnail(MediaSource& source, BgraPicture* picture, std::string* error) {
  if (source.VideoIndex() < 0) {
    *error = "no video track";
    return false;
  }
  AVFormatContext* fmt = source.Format();
  AVStream* stream = fmt->streams[source.VideoIndex()];
  CodecContextPtr dec = OpenDecoder(stream);
  if (!dec) {
    *error = "no decoder";
    return false;
  }
  // Half the duration on a 1/600 s time scale.
  int64_t half600 = static_cast<int64_t>(static_cast<double>(source.Duration100ns()) / 1e7 / 2 * 600);
  int64_t target = av_rescale_q(half600, AVRational{1, 600}, stream->time_base);
  // A damaged file's start time must not overflow the target.
  if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0 &&
      target <= INT64_MAX - stream->start_time)
    target += stream->start_time;
  if (half600 > 0) av_seek_frame(fmt, stream->index, target, AVSEEK_FLAG_BACKWARD);
  FramePtr frame = DecodeFrameAt(fmt, stream, dec.get(), target);
  if (!frame || frame->width <= 0 || frame->height <= 0) {
    *error = "no picture";
    return false;
  }
  int width = 0, height = 0;
  ThumbnailSize(frame->width, frame->height, &width, &height);
  if (width <= 0 || height <= 0) {
    *error = "picture too small";
    return false;
  }
  SwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                            width, height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                            nullptr));
  if (!sws) {
    *error = "no scaler";
    return false;
  }
  picture->width = width;
  picture->height = height;
  // The scaler's vector code writes whole blocks: aligned rows and slack.
  picture->stride = FFALIGN(width * 4, 64);
  picture->pixels.assign(static_cast<size_t>(picture->stride) * (height + 2), 0);
  uint8_t* dst[4] = {picture->pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {picture->stride, 0, 0, 0};
  if (sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) !=
      height) {
    *error = "scaling failed";
    return false;
  }
  return true;
}

}  // namespace pyrecode
