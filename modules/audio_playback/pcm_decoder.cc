#include "modules/audio_playback/pcm_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "modules/audio_playback/log_line.h"

namespace audio_playback {
namespace {

// A frame longer than this is refused rather than allocated.
constexpr int kMaxFrameSamples = 1 << 20;

}  // namespace

std::unique_ptr<PcmDecoder> PcmDecoder::Create(const AVCodecParameters* parameters,
                                               const std::vector<uint8_t>& cookie,
                                               std::string* error) {
  std::unique_ptr<PcmDecoder> decoder(new PcmDecoder);
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) {
    *error = "no decoder for the format";
    return nullptr;
  }
  decoder->codec_ = avcodec_alloc_context3(codec);
  decoder->frame_ = av_frame_alloc();
  decoder->packet_ = av_packet_alloc();
  if (!decoder->codec_ || !decoder->frame_ || !decoder->packet_ ||
      avcodec_parameters_to_context(decoder->codec_, parameters) < 0) {
    *error = "cannot set up the decoder";
    return nullptr;
  }
  if (!cookie.empty()) {
    av_freep(&decoder->codec_->extradata);
    decoder->codec_->extradata =
        static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->codec_->extradata) {
      *error = "out of memory";
      return nullptr;
    }
    std::memcpy(decoder->codec_->extradata, cookie.data(), cookie.size());
    decoder->codec_->extradata_size = static_cast<int>(cookie.size());
  }
  if (avcodec_open2(decoder->codec_, codec, nullptr) < 0) {
    *error = "cannot open the decoder";
    return nullptr;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
  decoder->joins_packets_ = descriptor && std::strncmp(descriptor->name, "pcm_", 4) == 0;
  decoder->channels_ = decoder->codec_->ch_layout.nb_channels;
  decoder->sample_rate_ = decoder->codec_->sample_rate;
  if (decoder->channels_ < 1 || decoder->sample_rate_ < 1) {
    *error = "the decoder reports no channels or rate";
    return nullptr;
  }
  return decoder;
}

PcmDecoder::~PcmDecoder() {
  swr_free(&resampler_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
}

bool PcmDecoder::Decode(const uint8_t* data, size_t size, std::vector<uint8_t>* pcm) {
  if (size == 0 || size > (1u << 24)) return false;
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  int rc = avcodec_send_packet(codec_, packet_);
  av_packet_unref(packet_);
  if (rc < 0) {
    LogLine("[PcmDecoder] a packet of %zu bytes was refused\n", size);
    return false;
  }
  return Drain(pcm);
}

void PcmDecoder::DecodePackets(const uint8_t* data, size_t size, const PacketDescription* packets,
                               uint32_t count, std::vector<uint8_t>* pcm) {
  uint64_t run_start = 0;
  uint64_t run_end = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PacketDescription& packet = packets[i];
    if (packet.start_offset < 0 || packet.data_byte_size == 0 ||
        uint64_t(packet.start_offset) + packet.data_byte_size > size) {
      continue;
    }
    uint64_t start = uint64_t(packet.start_offset);
    if (joins_packets_ && run_end > run_start && start == run_end) {
      run_end += packet.data_byte_size;
      continue;
    }
    if (run_end > run_start) Decode(data + run_start, size_t(run_end - run_start), pcm);
    run_start = start;
    run_end = start + packet.data_byte_size;
  }
  if (run_end > run_start) Decode(data + run_start, size_t(run_end - run_start), pcm);
}

bool PcmDecoder::Drain(std::vector<uint8_t>* pcm) {
  while (avcodec_receive_frame(codec_, frame_) >= 0) {
    // Mid-stream layout changes are not followed: the output keeps the
    // stream's first layout, so frames of another shape are dropped.
    if (frame_->ch_layout.nb_channels != channels_ || frame_->sample_rate != sample_rate_ ||
        frame_->nb_samples <= 0 || frame_->nb_samples > kMaxFrameSamples ||
        (resampler_ && frame_->format != input_format_)) {
      av_frame_unref(frame_);
      continue;
    }
    if (!resampler_) {
      AVChannelLayout layout;
      av_channel_layout_default(&layout, channels_);
      if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, sample_rate_,
                              &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format),
                              sample_rate_, 0, nullptr) < 0 ||
          swr_init(resampler_) < 0) {
        swr_free(&resampler_);
        av_frame_unref(frame_);
        return false;
      }
      input_format_ = frame_->format;
    }
    size_t old = pcm->size();
    pcm->resize(old + size_t(frame_->nb_samples) * size_t(bytes_per_frame()));
    uint8_t* out = pcm->data() + old;
    int done = swr_convert(resampler_, &out, frame_->nb_samples,
                           const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    pcm->resize(old + size_t(done > 0 ? done : 0) * size_t(bytes_per_frame()));
    av_frame_unref(frame_);
  }
  return true;
}

}  // namespace audio_playback
