#include "zorvik/capture/platform/aac_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

// Input beyond this many whole frames is dropped, oldest first: a caller
// feeding blocks larger than a frame gets one frame per block.
constexpr size_t kMaxPendingFrames = 8;

}  // namespace

AacConverter::AacConverter(unsigned channels) : m_uChannels(channels) {}

AacConverter::~AacConverter() {
  avcodec_free_context(&m_context);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

std::unique_ptr<AacConverter> AacConverter::Create(unsigned rate, unsigned channels, unsigned bits,
                                                   unsigned bitrate) {
  if (bits != 16 || channels < 1 || channels > 2 || rate == 0) return nullptr;
  std::unique_ptr<AacConverter> converter(new AacConverter(channels));
  if (!converter->Open(rate, bitrate)) return nullptr;
  return converter;
}

bool AacConverter::Open(unsigned rate, unsigned bitrate) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return false;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) return false;
  m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_context->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&m_context->ch_layout, static_cast<int>(m_uChannels));
  m_context->bit_rate = bitrate;
  m_context->profile = FF_PROFILE_AAC_LOW;
  const int status = avcodec_open2(m_context, codec, nullptr);
  if (status < 0) {
    dprintf("[AacConverter] avcodec_open2 failed (%d)\n", status);
    return false;
  }
  m_frame->format = AV_SAMPLE_FMT_FLTP;
  m_frame->nb_samples = kFrameSamples;
  m_frame->sample_rate = m_context->sample_rate;
  if (av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout) < 0) return false;
  return av_frame_get_buffer(m_frame, 0) >= 0;
}

size_t AacConverter::PrimingBytes() const {
  return static_cast<size_t>(m_context->initial_padding) * m_uChannels * 2;
}

int64_t AacConverter::BitRate() const { return m_context->bit_rate; }

bool AacConverter::Convert(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* packet, size_t* dropped) {
  packet->clear();
  *dropped = 0;
  const size_t frameBytes = static_cast<size_t>(kFrameSamples) * m_uChannels * 2;
  m_pending.insert(m_pending.end(), pcm, pcm + bytes);
  if (m_pending.size() > kMaxPendingFrames * frameBytes) {
    *dropped = m_pending.size() - kMaxPendingFrames * frameBytes;
    dprintf("[AacConverter] dropping %u bytes of input the encoder cannot keep up with\n",
            static_cast<unsigned>(*dropped));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(*dropped));
  }
  if (m_pending.size() >= frameBytes) {
    if (av_frame_make_writable(m_frame) < 0) return false;
    for (unsigned c = 0; c < m_uChannels; ++c) {
      float* out = reinterpret_cast<float*>(m_frame->data[c]);
      for (int i = 0; i < kFrameSamples; ++i) {
        const size_t at = (static_cast<size_t>(i) * m_uChannels + c) * 2;
        const int16_t sample = static_cast<int16_t>(m_pending[at] | (m_pending[at + 1] << 8));
        out[i] = sample / 32768.0f;
      }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + frameBytes);
    const int status = avcodec_send_frame(m_context, m_frame);
    if (status < 0) {
      dprintf("[AacConverter] avcodec_send_frame failed (%d)\n", status);
      return false;
    }
  }
  const int status = avcodec_receive_packet(m_context, m_packet);
  if (status == AVERROR(EAGAIN)) return true;
  if (status < 0) {
    dprintf("[AacConverter] avcodec_receive_packet failed (%d)\n", status);
    return false;
  }
  packet->assign(m_packet->data, m_packet->data + m_packet->size);
  av_packet_unref(m_packet);
  return true;
}

}  // namespace zorvik
