#include "zorvik/playback/platform/aac_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace zorvik {
namespace {

constexpr unsigned kSampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

int SamplingIndex(unsigned rate) {
  for (unsigned i = 0; i < sizeof(kSampleRates) / sizeof(kSampleRates[0]); ++i) {
    if (kSampleRates[i] == rate) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::unique_ptr<AacDecoder> AacDecoder::Create(unsigned objectType, unsigned rate, unsigned channels) {
  const int index = SamplingIndex(rate);
  if (index < 0 || channels < 1 || channels > 7 || objectType < 1 || objectType > 31) return nullptr;
  const AVCodec* codec = avcodec_find_decoder_by_name("aac");
  if (!codec) return nullptr;
  std::unique_ptr<AacDecoder> decoder(new AacDecoder(channels));
  decoder->m_context = avcodec_alloc_context3(codec);
  decoder->m_frame = av_frame_alloc();
  decoder->m_packet = av_packet_alloc();
  if (!decoder->m_context || !decoder->m_frame || !decoder->m_packet) return nullptr;
  // AudioSpecificConfig: object type, sampling index, channel configuration.
  const uint16_t config = static_cast<uint16_t>((objectType << 11) | (static_cast<unsigned>(index) << 7) |
                                                (channels << 3));
  auto* extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!extradata) return nullptr;
  extradata[0] = static_cast<uint8_t>(config >> 8);
  extradata[1] = static_cast<uint8_t>(config & 0xFF);
  decoder->m_context->extradata = extradata;
  decoder->m_context->extradata_size = 2;
  decoder->m_context->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&decoder->m_context->ch_layout, static_cast<int>(channels));
  decoder->m_context->thread_count = 1;
  if (avcodec_open2(decoder->m_context, codec, nullptr) < 0) return nullptr;
  return decoder;
}

AacDecoder::~AacDecoder() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

bool AacDecoder::Decode(const uint8_t* frame, size_t size, std::vector<float>* samples) {
  samples->clear();
  if (av_new_packet(m_packet, static_cast<int>(size)) < 0) return false;
  memcpy(m_packet->data, frame, size);
  const int sent = avcodec_send_packet(m_context, m_packet);
  av_packet_unref(m_packet);
  if (sent < 0) return false;
  while (avcodec_receive_frame(m_context, m_frame) == 0) {
    const int channels = m_frame->ch_layout.nb_channels;
    const int count = m_frame->nb_samples;
    // The sound stream is opened with the header's channel count; a frame
    // that disagrees is passed over rather than played at the wrong rate.
    if (channels != static_cast<int>(m_uChannels) || m_frame->format != AV_SAMPLE_FMT_FLTP) {
      av_frame_unref(m_frame);
      return false;
    }
    const size_t base = samples->size();
    samples->resize(base + static_cast<size_t>(count) * channels);
    float* out = samples->data() + base;
    for (int c = 0; c < channels; ++c) {
      const auto* in = reinterpret_cast<const float*>(m_frame->extended_data[c]);
      for (int i = 0; i < count; ++i) out[static_cast<size_t>(i) * channels + c] = in[i];
    }
    av_frame_unref(m_frame);
  }
  return true;
}

}  // namespace zorvik
