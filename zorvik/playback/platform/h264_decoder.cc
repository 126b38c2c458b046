#include "zorvik/playback/platform/h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace zorvik {
namespace {

using vxrtc::PlatformPixelBuffer;

void FreeFrame(void* context) {
  AVFrame* frame = static_cast<AVFrame*>(context);
  av_frame_free(&frame);
}

// Kept for replay at most this much; a longer run without an IDR picture
// is given up (a flush then loses its references as before).
constexpr size_t kMaxKeptBytes = 64u << 20;
constexpr size_t kMaxKeptSamples = 1200;

// Whether a sample of four-byte-length NAL units holds an IDR slice.
bool HasIdrSlice(const uint8_t* sample, size_t size) {
  size_t at = 0;
  while (size - at >= 5) {
    const size_t length = (static_cast<size_t>(sample[at]) << 24) | (static_cast<size_t>(sample[at + 1]) << 16) |
                          (static_cast<size_t>(sample[at + 2]) << 8) | sample[at + 3];
    at += 4;
    if (length == 0 || length > size - at) return false;
    if ((sample[at] & 0x1F) == 5) return true;
    at += length;
  }
  return false;
}

bool IsPlain420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

bool IsFullRange(const AVFrame* frame) {
  return frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P ||
         frame->format == AV_PIX_FMT_YUVJ422P || frame->format == AV_PIX_FMT_YUVJ444P;
}

// The scaler's own name for the full-range formats it reads.
AVPixelFormat ScalerInput(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    default:
      return static_cast<AVPixelFormat>(format);
  }
}

// Ranges are given before the scaler is set up: its same-size shortcuts
// would otherwise copy the samples without expanding them.
SwsContext* OpenScaler(const H264Decoder::ScalerKey& key, AVPixelFormat output) {
  SwsContext* scaler = sws_alloc_context();
  if (!scaler) return nullptr;
  av_opt_set_int(scaler, "srcw", key.width, 0);
  av_opt_set_int(scaler, "srch", key.height, 0);
  av_opt_set_int(scaler, "src_format", key.format, 0);
  av_opt_set_int(scaler, "dstw", key.width, 0);
  av_opt_set_int(scaler, "dsth", key.height, 0);
  av_opt_set_int(scaler, "dst_format", output, 0);
  av_opt_set_int(scaler, "src_range", key.inFull, 0);
  av_opt_set_int(scaler, "dst_range", key.outFull, 0);
  av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) {
    sws_freeContext(scaler);
    return nullptr;
  }
  return scaler;
}

}  // namespace

std::unique_ptr<H264Decoder> H264Decoder::Create(const AvcFormat& format, uint32_t outputFormat) {
  if (format.avcC.empty()) return nullptr;
  if (outputFormat != vxrtc::kPixelFormatI420 && outputFormat != vxrtc::kPixelFormat420f) return nullptr;
  const AVCodec* codec = avcodec_find_decoder_by_name("h264");
  if (!codec) return nullptr;
  std::unique_ptr<H264Decoder> decoder(new H264Decoder(outputFormat));
  decoder->m_context = avcodec_alloc_context3(codec);
  decoder->m_frame = av_frame_alloc();
  decoder->m_packet = av_packet_alloc();
  if (!decoder->m_context || !decoder->m_frame || !decoder->m_packet) return nullptr;
  const size_t size = format.avcC.size();
  auto* extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extradata) return nullptr;
  memcpy(extradata, format.avcC.data(), size);
  decoder->m_context->extradata = extradata;
  decoder->m_context->extradata_size = static_cast<int>(size);
  decoder->m_context->thread_count = 1;
  decoder->m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(decoder->m_context, codec, nullptr) < 0) return nullptr;
  return decoder;
}

H264Decoder::~H264Decoder() {
  sws_freeContext(m_scaler);
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

int H264Decoder::Decode(const uint8_t* sample, size_t size, int64_t pts, const Output& output) {
  if (size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return kBadData;
  const bool idr = HasIdrSlice(sample, size);
  if (idr) {
    m_sinceIdr.clear();
    m_keptBytes = 0;
    m_keptWhole = true;
    m_bReplayDue = false;
  } else if (m_bReplayDue) {
    Replay(output);
  }
  Keep(sample, size, pts);
  if (av_new_packet(m_packet, static_cast<int>(size)) < 0) return kDecoderFailed;
  memcpy(m_packet->data, sample, size);
  m_packet->pts = pts;
  const int sent = avcodec_send_packet(m_context, m_packet);
  av_packet_unref(m_packet);
  // Pictures decoded before a refusal still leave.
  Receive(output);
  // An IDR picture hands out every earlier one.
  if (idr) m_replayed.clear();
  if (sent == AVERROR_INVALIDDATA) return kBadData;
  if (sent < 0 && sent != AVERROR(EAGAIN)) return kDecoderFailed;
  return 0;
}

void H264Decoder::Flush(const Output& output) {
  Receive(output);
  // Without reordering every picture has left with its own sample.
  if (m_context->has_b_frames == 0) return;
  if (avcodec_send_packet(m_context, nullptr) == 0) Receive(output);
  avcodec_flush_buffers(m_context);
  m_bReplayDue = m_keptWhole && !m_sinceIdr.empty();
}

void H264Decoder::Keep(const uint8_t* sample, size_t size, int64_t pts) {
  if (!m_keptWhole) return;
  if (m_sinceIdr.size() >= kMaxKeptSamples || size > kMaxKeptBytes - m_keptBytes) {
    m_sinceIdr.clear();
    m_sinceIdr.shrink_to_fit();
    m_keptBytes = 0;
    m_keptWhole = false;
    return;
  }
  m_sinceIdr.push_back({std::vector<uint8_t>(sample, sample + size), pts});
  m_keptBytes += size;
}

void H264Decoder::Replay(const Output& output) {
  m_bReplayDue = false;
  for (const Kept& kept : m_sinceIdr) m_replayed.insert(kept.pts);
  for (const Kept& kept : m_sinceIdr) {
    if (av_new_packet(m_packet, static_cast<int>(kept.bytes.size())) < 0) break;
    memcpy(m_packet->data, kept.bytes.data(), kept.bytes.size());
    m_packet->pts = kept.pts;
    avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    Receive(output);
  }
}

void H264Decoder::Receive(const Output& output) {
  while (avcodec_receive_frame(m_context, m_frame) == 0) {
    const int64_t pts = m_frame->pts;
    auto replayed = m_replayed.find(pts);
    if (replayed != m_replayed.end()) {
      m_replayed.erase(replayed);
      av_frame_unref(m_frame);
      continue;
    }
    PlatformPixelBuffer* picture = Convert(m_frame);
    av_frame_unref(m_frame);
    output(picture ? 0 : kDecoderFailed, picture, pts);
  }
}

PlatformPixelBuffer* H264Decoder::Convert(AVFrame* frame) {
  if (m_outputFormat == vxrtc::kPixelFormatI420 && IsPlain420(frame->format)) {
    AVFrame* kept = av_frame_clone(frame);
    if (!kept) return nullptr;
    uint8_t* planes[3] = {kept->data[0], kept->data[1], kept->data[2]};
    const int strides[3] = {kept->linesize[0], kept->linesize[1], kept->linesize[2]};
    PlatformPixelBuffer* picture = PlatformPixelBuffer::Wrap(vxrtc::kPixelFormatI420, kept->width, kept->height,
                                                             planes, strides, &FreeFrame, kept);
    if (!picture) av_frame_free(&kept);
    return picture;
  }
  PlatformPixelBuffer* picture = PlatformPixelBuffer::Create(m_outputFormat, frame->width, frame->height);
  if (!picture) return nullptr;
  const bool nv12 = m_outputFormat == vxrtc::kPixelFormat420f;
  const int inFull = IsFullRange(frame) ? 1 : 0;
  // '420f' always holds full-range samples; I420 keeps the stream's range.
  const int outFull = nv12 ? 1 : inFull;
  const ScalerKey key{frame->width, frame->height, ScalerInput(frame->format), inFull, outFull};
  if (!m_scaler || !(key == m_scalerKey)) {
    sws_freeContext(m_scaler);
    m_scaler = OpenScaler(key, nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P);
    m_scalerKey = key;
  }
  if (!m_scaler) {
    picture->Release();
    return nullptr;
  }
  uint8_t* planes[3] = {picture->PlaneData(0), picture->PlaneData(1), picture->PlaneData(2)};
  const int strides[3] = {picture->PlaneStride(0), picture->PlaneStride(1), picture->PlaneStride(2)};
  sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  return picture;
}

}  // namespace zorvik
