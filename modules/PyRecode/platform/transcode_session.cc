#include "modules/PyRecode/platform/transcode_session.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace pyrecode {

namespace {

constexpr int kAudioRate = 44100;
constexpr int kAudioBitRate = 128000;

}  // namespace

TranscodeSession::~TranscodeSession() { CloseOutput(); }

void TranscodeSession::CloseOutput() {
  if (!m_output) return;
  if (m_output->pb) avio_closep(&m_output->pb);
  avformat_free_context(m_output);
  m_output = nullptr;
}

bool TranscodeSession::Setup(const TranscodeSettings& settings, std::string* error) {
  if (!m_source.Open(settings.source, error)) return false;
  m_decoded.reset(av_frame_alloc());
  m_packet.reset(av_packet_alloc());
  if (!m_decoded || !m_packet) {
    *error = "out of memory";
    return false;
  }
  int rc = avformat_alloc_output_context2(&m_output, nullptr, "mp4", settings.output.c_str());
  if (rc < 0 || !m_output) {
    *error = AvErrorText(rc);
    return false;
  }
  if (m_source.AudioIndex() >= 0 && !SetupAudio(error)) return false;
  if (m_source.VideoIndex() >= 0 && !SetupVideo(settings, error)) return false;
  rc = avio_open(&m_output->pb, settings.output.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  return true;
}

bool TranscodeSession::OpenOutputStream(AVCodecContext* enc, AVStream** stream,
                                        std::string* error) {
  *stream = avformat_new_stream(m_output, nullptr);
  if (!*stream) {
    *error = "cannot add an output stream";
    return false;
  }
  int rc = avcodec_parameters_from_context((*stream)->codecpar, enc);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  (*stream)->time_base = enc->time_base;
  return true;
}

bool TranscodeSession::SetupVideo(const TranscodeSettings& settings, std::string* error) {
  m_inVideo = m_source.Format()->streams[m_source.VideoIndex()];
  m_videoDec = OpenDecoder(m_inVideo);
  if (!m_videoDec) {
    *error = "cannot decode the video track";
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) {
    *error = "no H.264 encoder";
    return false;
  }
  m_videoEnc.reset(avcodec_alloc_context3(codec));
  if (!m_videoEnc) {
    *error = "out of memory";
    return false;
  }
  AVCodecContext* enc = m_videoEnc.get();
  enc->width = settings.width;
  enc->height = settings.height;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = m_inVideo->time_base;
  if (m_inVideo->avg_frame_rate.num > 0 && m_inVideo->avg_frame_rate.den > 0)
    enc->framerate = m_inVideo->avg_frame_rate;
  if (settings.videoBitRate > 0) enc->bit_rate = settings.videoBitRate;
  if (enc->framerate.num > 0)
    m_frameDuration = av_rescale_q(1, av_inv_q(enc->framerate), enc->time_base);
  // The encoder this replaces is a hardware one: favour speed.
  av_opt_set(enc->priv_data, "preset", "veryfast", 0);
  if (m_output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(enc, codec, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  m_scaled.reset(av_frame_alloc());
  if (!m_scaled) {
    *error = "out of memory";
    return false;
  }
  m_scaled->format = enc->pix_fmt;
  m_scaled->width = enc->width;
  m_scaled->height = enc->height;
  rc = av_frame_get_buffer(m_scaled.get(), 0);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  return OpenOutputStream(enc, &m_outVideo, error);
}

bool TranscodeSession::SetupAudio(std::string* error) {
  m_inAudio = m_source.Format()->streams[m_source.AudioIndex()];
  m_audioDec = OpenDecoder(m_inAudio);
  if (!m_audioDec) {
    *error = "cannot decode the audio track";
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    *error = "no AAC encoder";
    return false;
  }
  m_audioEnc.reset(avcodec_alloc_context3(codec));
  if (!m_audioEnc) {
    *error = "out of memory";
    return false;
  }
  AVCodecContext* enc = m_audioEnc.get();
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  enc->sample_rate = kAudioRate;
  enc->bit_rate = kAudioBitRate;
  av_channel_layout_default(&enc->ch_layout, 2);
  enc->time_base = AVRational{1, kAudioRate};
  if (m_output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(enc, codec, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  m_fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, 2, enc->frame_size));
  if (!m_fifo) {
    *error = "out of memory";
    return false;
  }
  return OpenOutputStream(enc, &m_outAudio, error);
}

bool TranscodeSession::Start(std::string* error) {
  int rc = avformat_write_header(m_output, nullptr);
  if (rc < 0) {
    *error = AvErrorText(rc);
    return false;
  }
  m_headerWritten = true;
  return true;
}

void TranscodeSession::Encode(AVCodecContext* enc, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(enc, frame) < 0) return;
  while (true) {
    int rc = avcodec_receive_packet(enc, m_packet.get());
    if (rc < 0) return;
    // The encoder leaves video durations out; without them the muxer cuts
    // the last frame.
    if (m_packet->duration <= 0 && enc == m_videoEnc.get()) m_packet->duration = m_frameDuration;
    av_packet_rescale_ts(m_packet.get(), enc->time_base, stream->time_base);
    m_packet->stream_index = stream->index;
    if (!m_writeFailed && av_interleaved_write_frame(m_output, m_packet.get()) < 0)
      m_writeFailed = true;
    av_packet_unref(m_packet.get());
  }
}

void TranscodeSession::EncodeVideoFrame(const AVFrame* frame, const TranscodeEvents& events) {
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) {
    if (m_lastVideoPts == INT64_MAX) return;
    pts = m_lastVideoPts == AV_NOPTS_VALUE ? 0 : m_lastVideoPts + 1;
  }
  // The muxer needs rising times; a repeated time is a duplicate frame.
  if (m_lastVideoPts != AV_NOPTS_VALUE && pts <= m_lastVideoPts) return;
  m_lastVideoPts = pts;
  m_sws.reset(sws_getCachedContext(m_sws.release(), frame->width, frame->height,
                                   static_cast<AVPixelFormat>(frame->format), m_scaled->width,
                                   m_scaled->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr));
  if (!m_sws || av_frame_make_writable(m_scaled.get()) < 0) return;
  sws_scale(m_sws.get(), frame->data, frame->linesize, 0, frame->height, m_scaled->data,
            m_scaled->linesize);
  m_scaled->pts = pts;
  Encode(m_videoEnc.get(), m_outVideo, m_scaled.get());
  if (events.videoTime) {
    int64_t duration = frame->pkt_duration > 0 ? frame->pkt_duration : m_frameDuration;
    int64_t start = m_inVideo->start_time == AV_NOPTS_VALUE ? 0 : m_inVideo->start_time;
    double end = static_cast<double>(pts) - static_cast<double>(start) + static_cast<double>(duration);
    events.videoTime(end * av_q2d(m_inVideo->time_base));
  }
}

void TranscodeSession::DecodeVideo(const AVPacket* packet, const TranscodeEvents& events) {
  if (avcodec_send_packet(m_videoDec.get(), packet) < 0 && packet) return;
  while (avcodec_receive_frame(m_videoDec.get(), m_decoded.get()) >= 0) {
    EncodeVideoFrame(m_decoded.get(), events);
    av_frame_unref(m_decoded.get());
  }
}

bool TranscodeSession::QueueAudio(const AVFrame* frame) {
  if (!m_swr) {
    AVChannelLayout in = {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
      return false;
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &m_audioEnc->ch_layout, m_audioEnc->sample_fmt, kAudioRate,
                                 &in, static_cast<AVSampleFormat>(frame->format),
                                 frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    m_swr.reset(swr);
    if (rc < 0 || swr_init(m_swr.get()) < 0) {
      m_swr.reset();
      return false;
    }
  }
  int room = swr_get_out_samples(m_swr.get(), frame ? frame->nb_samples : 0);
  if (room <= 0) return true;
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, 2, room, m_audioEnc->sample_fmt, 0) < 0)
    return false;
  int got = swr_convert(m_swr.get(), planes, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        frame ? frame->nb_samples : 0);
  if (got > 0) av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), got);
  av_freep(&planes[0]);
  av_freep(&planes);
  return got >= 0;
}

void TranscodeSession::EncodeAudioFromFifo(bool flush) {
  const int frameSize = m_audioEnc->frame_size;
  while (av_audio_fifo_size(m_fifo.get()) >= frameSize ||
         (flush && av_audio_fifo_size(m_fifo.get()) > 0)) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return;
    frame->nb_samples = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
    frame->format = m_audioEnc->sample_fmt;
    frame->sample_rate = kAudioRate;
    if (av_channel_layout_copy(&frame->ch_layout, &m_audioEnc->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
      return;
    av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples);
    frame->pts = m_audioPts;
    m_audioPts += frame->nb_samples;
    Encode(m_audioEnc.get(), m_outAudio, frame.get());
  }
}

void TranscodeSession::DecodeAudio(const AVPacket* packet) {
  if (avcodec_send_packet(m_audioDec.get(), packet) < 0 && packet) return;
  while (avcodec_receive_frame(m_audioDec.get(), m_decoded.get()) >= 0) {
    QueueAudio(m_decoded.get());
    av_frame_unref(m_decoded.get());
    EncodeAudioFromFifo(false);
  }
}

TranscodeSession::PumpEnd TranscodeSession::Pump(const std::atomic<bool>& cancel,
                                                 const TranscodeEvents& events) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return PumpEnd::kReaderFailed;
  while (true) {
    if (cancel.load()) return PumpEnd::kCancelled;
    int rc = av_read_frame(m_source.Format(), packet.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return PumpEnd::kReaderFailed;
    if (m_inVideo && packet->stream_index == m_inVideo->index)
      DecodeVideo(packet.get(), events);
    else if (m_inAudio && packet->stream_index == m_inAudio->index)
      DecodeAudio(packet.get());
    av_packet_unref(packet.get());
  }
  if (m_inAudio) {
    DecodeAudio(nullptr);
    if (m_swr) QueueAudio(nullptr);
    EncodeAudioFromFifo(true);
    Encode(m_audioEnc.get(), m_outAudio, nullptr);
    if (events.trackFinished) events.trackFinished(false);
  }
  if (m_inVideo) {
    DecodeVideo(nullptr, events);
    Encode(m_videoEnc.get(), m_outVideo, nullptr);
    if (events.trackFinished) events.trackFinished(true);
  }
  return PumpEnd::kFinished;
}

void TranscodeSession::Cancel() { CloseOutput(); }

bool TranscodeSession::Finish(std::string* error) {
  if (!m_output || !m_headerWritten) {
    *error = "the writer was not started";
    return false;
  }
  int rc = av_write_trailer(m_output);
  if (rc < 0) *error = AvErrorText(rc);
  int closed = avio_closep(&m_output->pb);
  if (rc >= 0 && closed < 0) *error = AvErrorText(closed);
  if (rc >= 0 && closed >= 0 && m_writeFailed) *error = "writing a sample failed";
  return rc >= 0 && closed >= 0 && !m_writeFailed;
}

}  // namespace pyrecode
