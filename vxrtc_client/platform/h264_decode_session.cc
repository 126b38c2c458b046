/*
 * Decodes H.264 samples into I420 pixel buffers with FFmpeg. Create opens the decoder with the
 * stream's avcC record. Decode sends it one sample, takes out the finished frames, turns them into
 * pictures through ToPixelBuffer and passes them to the output callback before it returns. The
 * context, frame, packet and scaler are reused from call to call without a lock, so calls on one
 * session must not overlap.
 */
#include "vxrtc_client/platform/h264_decode_session.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {
namespace {

// Given to Wrap along with a cloned frame, to drop the clone's hold on the decoder's memory.
void FreeFrame(void* context) {
  AVFrame* frame = static_cast<AVFrame*>(context);
  av_frame_free(&frame);
}

}  // namespace

// Also runs when Open failed and Create gives the session up. FFmpeg's free calls accept null, and
// freeing the context frees its extradata as well.
H264DecodeSession::~H264DecodeSession() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  sws_freeContext(m_scaler);
}

std::unique_ptr<H264DecodeSession> H264DecodeSession::Create(const std::vector<uint8_t>& avcC) {
  std::unique_ptr<H264DecodeSession> session(new H264DecodeSession());
  if (!session->Open(avcC)) return nullptr;
  return session;
}

bool H264DecodeSession::Open(const std::vector<uint8_t>& avcC) {
  const AVCodec* codec = avcodec_find_decoder_by_name("h264");
  if (!codec) {
    dprintError("%s, the h264 decoder is not available\n", "H264DecodeSession::Open");
    return false;
  }
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  // FFmpeg may read a little past the end of the data, so zeroed padding follows it. The padding
  // is not counted in extradata_size.
  m_context->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!m_context->extradata) return false;
  std::memcpy(m_context->extradata, avcC.data(), avcC.size());
  m_context->extradata_size = static_cast<int>(avcC.size());
  // Each picture comes out of the call that decodes it.
  m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Frame threading would hold pictures back by some calls.
  m_context->thread_count = 1;
  // Milliseconds, matching the times Decode puts on the packets.
  m_context->pkt_timebase = AVRational{1, 1000};
  const int status = avcodec_open2(m_context, codec, nullptr);
  if (status < 0) {
    dprintError("%s, avcodec_open2 failed (%d)\n", "H264DecodeSession::Open", status);
    return false;
  }
  return true;
}

vxrtc::PlatformPixelBuffer* H264DecodeSession::ToPixelBuffer(AVFrame* frame) {
  const bool planar420 = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
  // Frames stored bottom-up have negative line sizes and take the converting path below.
  if (planar420 && frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0) {
    // The clone shares the pixels instead of copying them and keeps them alive after Decode clears
    // m_frame. If Wrap fails, the clone is still ours to free.
    AVFrame* held = av_frame_clone(frame);
    if (!held) return nullptr;
    const int strides[3] = {held->linesize[0], held->linesize[1], held->linesize[2]};
    vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Wrap(
        vxrtc::kPixelFormatI420, held->width, held->height, held->data, strides, FreeFrame, held);
    if (!picture) av_frame_free(&held);
    return picture;
  }
  vxrtc::PlatformPixelBuffer* picture =
      vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, frame->width, frame->height);
  if (!picture) return nullptr;
  // Reuses the scaler while size and format stay the same. Otherwise it frees the old one and
  // makes another, so the result must replace m_scaler.
  m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                  nullptr);
  uint8_t* planes[4] = {picture->PlaneData(0), picture->PlaneData(1), picture->PlaneData(2), nullptr};
  const int strides[4] = {picture->PlaneStride(0), picture->PlaneStride(1), picture->PlaneStride(2), 0};
  if (!m_scaler || sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
    picture->Release();
    return nullptr;
  }
  return picture;
}

H264DecodeSession::Status H264DecodeSession::Decode(const std::vector<uint8_t>& sample, int64_t timeMs,
                                                    const Output& output, int* status) {
  // Parameter sets alone: no picture to decode.
  if (sample.empty()) {
    *status = 0;
    return kOk;
  }
  *status = av_new_packet(m_packet, static_cast<int>(sample.size()));
  if (*status < 0) return kInvalidSession;
  std::memcpy(m_packet->data, sample.data(), sample.size());
  m_packet->pts = timeMs;
  *status = avcodec_send_packet(m_context, m_packet);
  // Dropped before the status is looked at, so no return path leaves the packet filled.
  av_packet_unref(m_packet);
  if (*status == AVERROR_INVALIDDATA) return kBadData;
  if (*status < 0) return kInvalidSession;
  for (;;) {
    *status = avcodec_receive_frame(m_context, m_frame);
    // EAGAIN is the normal end: the decoder wants more input. One sample may therefore give no
    // picture at all, or several.
    if (*status == AVERROR(EAGAIN) || *status == AVERROR_EOF) break;
    if (*status == AVERROR_INVALIDDATA) return kBadData;
    if (*status < 0) return kInvalidSession;
    vxrtc::PlatformPixelBuffer* picture = ToPixelBuffer(m_frame);
    // A frame without a time of its own takes that of the current sample.
    const int64_t time = m_frame->pts == AV_NOPTS_VALUE ? timeMs : m_frame->pts;
    av_frame_unref(m_frame);
    // The picture is null when the frame could not be wrapped or converted, so the callback has to
    // expect that; the call still returns kOk. A callback that keeps a picture needs its own
    // reference, as ours is released next.
    output(picture, time);
    if (picture) picture->Release();
  }
  *status = 0;
  return kOk;
}

}  // namespace vxrtc_client
