#include "vxrtc_client/platform/aac_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

#include "vxrtc_client/base/dprint.h"

namespace vxrtc_client {

std::unique_ptr<AacConverter> AacConverter::Create() {
  std::unique_ptr<AacConverter> converter(new AacConverter());
  if (!converter->Open()) return nullptr;
  return converter;
}

AacConverter::~AacConverter() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

bool AacConverter::Open() {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) {
    dprintError("%s, no AAC encoder\n", "bool AacConverter::Open()");
    return false;
  }
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_context->sample_rate = kSampleRate;
  av_channel_layout_default(&m_context->ch_layout, 1);
  m_context->bit_rate = kBitRate;
  m_context->profile = FF_PROFILE_AAC_LOW;
  const int status = avcodec_open2(m_context, codec, nullptr);
  if (status < 0) {
    dprintError("%s, avcodec_open2 failed (%d)\n", "bool AacConverter::Open()", status);
    return false;
  }
  m_frame->format = AV_SAMPLE_FMT_FLTP;
  m_frame->nb_samples = kFrameSamples;
  m_frame->sample_rate = kSampleRate;
  if (av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout) < 0) return false;
  return av_frame_get_buffer(m_frame, 0) >= 0;
}

int AacConverter::PrimingSamples() const { return m_context->initial_padding; }

int64_t AacConverter::BitRate() const { return m_context->bit_rate; }

void AacConverter::Feed(const int16_t* stereo, size_t frames) {
  m_pending.reserve(m_pending.size() + frames);
  for (size_t i = 0; i < frames; ++i)
    m_pending.push_back((static_cast<float>(stereo[2 * i]) + static_cast<float>(stereo[2 * i + 1])) / 65536.0f);
}

bool AacConverter::Convert(std::vector<uint8_t>* packet) {
  packet->clear();
  if (HasFrame()) {
    if (av_frame_make_writable(m_frame) < 0) return false;
    memcpy(m_frame->data[0], m_pending.data(), kFrameSamples * sizeof(float));
    m_pending.erase(m_pending.begin(), m_pending.begin() + kFrameSamples);
    const int status = avcodec_send_frame(m_context, m_frame);
    if (status < 0) {
      dprintError("%s, avcodec_send_frame failed (%d)\n", "bool AacConverter::Convert()", status);
      return false;
    }
  }
  const int status = avcodec_receive_packet(m_context, m_packet);
  if (status == AVERROR(EAGAIN)) return true;
  if (status < 0) {
    dprintError("%s, avcodec_receive_packet failed (%d)\n", "bool AacConverter::Convert()", status);
    return false;
  }
  packet->assign(m_packet->data, m_packet->data + m_packet->size);
  av_packet_unref(m_packet);
  return true;
}

}  // namespace vxrtc_client
