#include "zorvik/capture/platform/h264_compressor.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

constexpr int kKeyFrameInterval = 48;
constexpr int kOfflineThreads = 4;
constexpr int kOfflineLookahead = 8;
// Real time, two coding threads, and one more for each further 640x720 of
// picture: a core codes that at this preset in a fraction of a frame's time,
// and every slice thread more is woken, waited for and scheduled for every
// picture. Two keep a 1280x720 stream on time on a loaded machine, where a
// single thread falls behind.
constexpr int kRealtimePixelsPerThread = 640 * 720;
constexpr int kRealtimeMinThreads = 2;

int RealtimeThreads(int width, int height) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  const int64_t threads = (pixels + kRealtimePixelsPerThread - 1) / kRealtimePixelsPerThread;
  return static_cast<int>(std::max<int64_t>(kRealtimeMinThreads, threads));
}

void ApplyBitrate(AVCodecContext* context, unsigned kbps, bool realtime) {
  context->bit_rate = static_cast<int64_t>(kbps) * 1024;
  if (realtime) {
    // Rate plus buffer stay within kbps x 160 bytes, so no one-second
    // window carries more than 125 % of the average.
    context->rc_max_rate = static_cast<int64_t>(kbps) * 1024;
    context->rc_buffer_size = static_cast<int>(kbps) * 256;
  }
}

}  // namespace

H264Compressor::H264Compressor(const H264CompressorConfig& config) : m_config(config) {}

H264Compressor::~H264Compressor() { Free(); }

std::unique_ptr<H264Compressor> H264Compressor::Create(const H264CompressorConfig& config) {
  std::unique_ptr<H264Compressor> compressor(new H264Compressor(config));
  if (!compressor->Open()) return nullptr;
  return compressor;
}

bool H264Compressor::Open() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    dprintf("[H264Compressor] libx264 is not available\n");
    return false;
  }
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  m_context->width = EvenCodedSize(m_config.width);
  m_context->height = EvenCodedSize(m_config.height);
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  m_context->time_base = AVRational{1, m_config.fps};
  m_context->framerate = AVRational{m_config.fps, 1};
  m_context->gop_size = kKeyFrameInterval;
  m_context->max_b_frames = 0;
  m_context->sample_aspect_ratio = AVRational{m_config.aspectHorizontal, m_config.aspectVertical};
  ApplyBitrate(m_context, m_config.kbps, m_config.realtime);
  av_opt_set(m_context->priv_data, "profile", "high", 0);
  av_opt_set_int(m_context->priv_data, "forced-idr", 1, 0);
  if (m_config.realtime) {
    av_opt_set(m_context->priv_data, "preset", "veryfast", 0);
    av_opt_set(m_context->priv_data, "tune", "zerolatency", 0);
    m_context->thread_count = RealtimeThreads(m_context->width, m_context->height);
  } else {
    // Offline, pictures may wait in the encoder, but well under a second
    // (frame threads plus look-ahead): the live transcoder flushes an
    // encoder whose output lags its input by a second, and a flush here
    // ends the stream and starts a new one.
    m_context->thread_count = kOfflineThreads;
    av_opt_set_int(m_context->priv_data, "rc-lookahead", kOfflineLookahead, 0);
  }
  int status = avcodec_open2(m_context, codec, nullptr);
  if (status < 0) {
    dprintf("[H264Compressor] avcodec_open2 failed (%d)\n", status);
    return false;
  }
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = m_context->width;
  m_frame->height = m_context->height;
  status = av_frame_get_buffer(m_frame, 64);
  if (status < 0) {
    dprintf("[H264Compressor] av_frame_get_buffer failed (%d)\n", status);
    return false;
  }
  return true;
}

void H264Compressor::Free() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_times.clear();
}

bool H264Compressor::Drain(const Output& output) {
  for (;;) {
    const int status = avcodec_receive_packet(m_context, m_packet);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
    if (status < 0) {
      dprintf("[H264Compressor] avcodec_receive_packet failed (%d)\n", status);
      return false;
    }
    // No reordering: pictures leave in the order they came.
    int64_t time = 0;
    if (!m_times.empty()) {
      time = m_times.front();
      m_times.pop_front();
    }
    output(m_packet->data, m_packet->size, time);
    av_packet_unref(m_packet);
  }
}

bool H264Compressor::Encode(const vxrtc::PlatformPixelBuffer& picture, bool keyFrame, int64_t time,
                            const Output& output) {
  if (!m_context || av_frame_make_writable(m_frame) < 0) return false;
  const I420Picture target = {m_frame->data[0],     m_frame->data[1],     m_frame->data[2],
                              m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2],
                              m_frame->width,       m_frame->height};
  // A picture of the odd size asked for loses its last column or row; any
  // other size is scaled.
  const bool crop = picture.width() == m_config.width && picture.height() == m_config.height;
  if (!m_converter.Convert(picture, target, crop ? target.width : 0, crop ? target.height : 0)) {
    dprintf("[H264Compressor] cannot read pixel format 0x%08x (%dx%d)\n", picture.format(), picture.width(),
            picture.height());
    return false;
  }
  m_frame->pts = m_nextIndex++;
  m_frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  const int status = avcodec_send_frame(m_context, m_frame);
  if (status < 0) {
    dprintf("[H264Compressor] avcodec_send_frame failed (%d)\n", status);
    return false;
  }
  m_times.push_back(time);
  return Drain(output);
}

bool H264Compressor::Flush(const Output& output) {
  if (!m_context) return false;
  if (m_times.empty()) return true;
  // libx264 takes no frames after its end: drain it and start again.
  avcodec_send_frame(m_context, nullptr);
  const bool drained = Drain(output);
  Free();
  return Open() && drained;
}

void H264Compressor::Finish(const Output& output) {
  if (!m_context || m_times.empty()) return;
  avcodec_send_frame(m_context, nullptr);
  Drain(output);
}

void H264Compressor::SetBitrate(unsigned kbps) {
  m_config.kbps = kbps;
  if (!m_context) return;
  // libavcodec reconfigures libx264 before its next frame.
  ApplyBitrate(m_context, kbps, m_config.realtime);
}

}  // namespace zorvik
