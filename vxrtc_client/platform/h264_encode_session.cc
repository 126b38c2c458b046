/*
 * Turns pixel buffers into H.264 pictures with libx264. Create checks the settings, and Open sets
 * up the encoder and picks the parameter sets out of its extradata. Encode converts into one
 * reused frame and sends it, and Drain hands over what comes out; a pending mark tells
 * CompleteFrames whether there is anything to flush. The context, frame and packet are shared
 * between calls, so calls must not overlap.
 */
#include "vxrtc_client/platform/h264_encode_session.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "vxrtc_client/base/dprint.h"
#include "zorvik/capture/h264_access_unit.h"

namespace vxrtc_client {
namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

void ApplyBitrates(AVCodecContext* context, uint32_t targetKbps, uint32_t maxKbps) {
  context->bit_rate = static_cast<int64_t>(targetKbps) * 1024;
  // The cap holds over any one second: maxKbps x 1024 x 0.125 bytes.
  context->rc_max_rate = static_cast<int64_t>(maxKbps) * 1024;
  // The buffer holds one second at the cap, in bits: 2000 kbit/s gives 2,048,000. The product is
  // formed in 64 bits and held to INT32_MAX because the field is an int.
  context->rc_buffer_size = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(maxKbps) * 1024, INT32_MAX));
}

}  // namespace

H264EncodeSession::H264EncodeSession(const H264EncodeSettings& settings) : m_settings(settings) {}

H264EncodeSession::~H264EncodeSession() {
  // The free functions accept null pointers, so a session whose Open stopped halfway is released
  // here too.
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

std::unique_ptr<H264EncodeSession> H264EncodeSession::Create(const H264EncodeSettings& settings) {
  // 4:2:0 chroma has half the width and height, hence the even sizes. A maxKbps of 0 passes, since
  // it means no cap.
  if (settings.width < 16 || settings.height < 16 || settings.width % 2 || settings.height % 2 ||
      settings.width > vxrtc::PlatformPixelBuffer::kMaxDimension ||
      settings.height > vxrtc::PlatformPixelBuffer::kMaxDimension || settings.fps <= 0 || settings.targetKbps == 0) {
    dprintError("%s, settings refused: %dx%d, %d fps, %u kbit/s\n", "H264EncodeSession::Create", settings.width,
                 settings.height, settings.fps, settings.targetKbps);
    return nullptr;
  }
  std::unique_ptr<H264EncodeSession> session(new H264EncodeSession(settings));
  if (!session->Open()) return nullptr;
  return session;
}

bool H264EncodeSession::Open() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    dprintError("%s, libx264 is not available\n", "H264EncodeSession::Open");
    return false;
  }
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  m_context->width = m_settings.width;
  m_context->height = m_settings.height;
  m_context->pix_fmt = AV_PIX_FMT_YUV420P;
  m_context->time_base = AVRational{1, m_settings.fps};
  m_context->framerate = AVRational{m_settings.fps, 1};
  // Two seconds of frames at the expected rate, and never more.
  m_context->gop_size = 2 * m_settings.fps;
  m_context->max_b_frames = 0;
  // SPS and PPS stay in the format description, not in the pictures.
  m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  ApplyBitrates(m_context, m_settings.targetKbps, m_settings.maxKbps);
  av_opt_set(m_context->priv_data, "profile", "high", 0);
  av_opt_set(m_context->priv_data, "preset", "veryfast", 0);
  av_opt_set(m_context->priv_data, "tune", "zerolatency", 0);
  av_opt_set_int(m_context->priv_data, "forced-idr", 1, 0);
  // Key frames come from the interval and from requests only.
  av_opt_set(m_context->priv_data, "x264-params", "scenecut=0", 0);
  int status = avcodec_open2(m_context, codec, nullptr);
  if (status < 0) {
    dprintError("%s, avcodec_open2 failed (%d)\n", "H264EncodeSession::Open", status);
    return false;
  }
  // With the global header flag the parameter sets are in extadata once the encoder is open. The
  // low five bits of a unit's first byte are its type: 0x67 & 0x1F is 7, an SPS. Of several sets
  // of one type the last stays.
  for (const zorvik::NalUnit& nal : zorvik::SplitAnnexB(m_context->extradata, m_context->extradata_size)) {
    const int type = nal.data[0] & 0x1F;
    if (type == kNalSps) m_sps.assign(nal.data, nal.data + nal.size);
    if (type == kNalPps) m_pps.assign(nal.data, nal.data + nal.size);
  }
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = m_settings.width;
  m_frame->height = m_settings.height;
  status = av_frame_get_buffer(m_frame, 64);
  if (status < 0) {
    dprintError("%s, av_frame_get_buffer failed (%d)\n", "H264EncodeSession::Open", status);
    return false;
  }
  return true;
}

int H264EncodeSession::Drain(const Output& output) {
  for (;;) {
    const int status = avcodec_receive_packet(m_context, m_packet);
    // EAGAIN means the encoder wants another picture, EOF that a flush has finished; neither is an
    // error to the caller.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
    if (status < 0) return status;
    // The data belongs to the packet and goes with the unref below, so output must copy what it
    // keeps.
    output(m_packet->data, m_packet->size);
    av_packet_unref(m_packet);
  }
}

int H264EncodeSession::Encode(const vxrtc::PlatformPixelBuffer& picture, bool keyFrame, const Output& output) {
  // The encoder may still hold a reference to the last picture's planes, so the frame needs
  // buffers of its own before they are overwritten.
  int status = av_frame_make_writable(m_frame);
  if (status < 0) return status;
  const zorvik::I420Picture target = {m_frame->data[0],     m_frame->data[1],     m_frame->data[2],
                                      m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2],
                                      m_frame->width,       m_frame->height};
  if (!m_converter.Convert(picture, target)) {
    dprintError("%s, cannot read pixel format 0x%08x (%dx%d)\n", "H264EncodeSession::Encode", picture.format(),
                picture.width(), picture.height());
    return -1;
  }
  // Timestamps count pictures in units of 1/fps, not clock time. An unreadable picture has
  // returned by now and uses up no number.
  m_frame->pts = m_nextIndex++;
  m_frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  status = avcodec_send_frame(m_context, m_frame);
  if (status < 0) return status;
  m_pending = true;
  return Drain(output);
}

void H264EncodeSession::SetBitrates(uint32_t targetKbps, uint32_t maxKbps) {
  m_settings.targetKbps = targetKbps;
  m_settings.maxKbps = maxKbps;
  // libavcodec hands the new rates to libx264 before its next picture.
  ApplyBitrates(m_context, targetKbps, maxKbps);
}

void H264EncodeSession::CompleteFrames(const Output& output) {
  if (!m_pending) return;
  m_pending = false;
  // A null frame starts libavcodec's draining, and Drain then reads until EOF. The context takes
  // no further pictures afterwards.
  avcodec_send_frame(m_context, nullptr);
  Drain(output);
}

}  // namespace vxrtc_client
